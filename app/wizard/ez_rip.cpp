#include "app/wizard/ez_rip.h"

#include "platform/kernel/fileapi.h"

namespace {

// The replacement of one of the eleven characters, or 0 for any other character.
wchar_t Replacement(wchar_t c) {
    switch (c) {
        case L'\\': case L'/': case L',': case L'|': return L'_';
        case L':': return L'-';
        case L';': case L'*': case L'?': case L'"': case L'<': case L'>': return L' ';
        default: return 0;
    }
}

CString WithoutTrailingBlanks(CString text) {
    while (!text.IsEmpty() && text[text.GetLength() - 1] == L' ') text.Truncate(text.GetLength() - 1);
    return text;
}

CString WithoutForbidden(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i)
        if (!Replacement(text[i])) out += text[i];
    return out;
}

CString Key(CString path) {
    path.MakeUpper();
    return path;
}

}  // namespace

CString SanitizeFileName(const CString& name) {
    CString out = name;
    for (int i = 0; i < out.GetLength(); ++i)
        if (wchar_t r = Replacement(out[i])) out.SetAt(i, r);
    return out;
}

CString MakeRipFolderName(const CString& artist, const CString& album) {
    return WithoutForbidden(WithoutTrailingBlanks(artist)) + L"_" + WithoutForbidden(WithoutTrailingBlanks(album));
}

CString RipFileTitle(const CString& rowText, int trackNumber) {
    if (rowText.IsEmpty()) {
        CString title;
        title.Format(L"Track%02d", trackNumber);
        return title;
    }
    return SanitizeFileName(rowText);
}

CString PickRipFileName(const CString& folder, const CString& fileTitle, const CString& tempPath,
                        std::set<CString>* picked) {
    CString name;
    for (int n = 1;; ++n) {
        if (n == 1) name.Format(L"%s\\%s.wav", folder.GetString(), fileTitle.GetString());
        else name.Format(L"%s\\%s (%d).wav", folder.GetString(), fileTitle.GetString(), n);
        const bool taken = picked && picked->count(Key(name));
        if (!taken && Key(name) == Key(tempPath)) break;
        if (!taken && ::GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) break;
    }
    if (picked) picked->insert(Key(name));
    return name;
}
