// The common file dialogs, the folder browser and the documents folder of windowutil.h.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "drivers/core/utility.h"
#include "drivers/core/windowutil.h"
#include "platform/base/codepage.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace drvcore {

namespace {

constexpr DWORD kChoiceChars = 32768;  // room for a multiple selection

bool CopyOutText(const std::string& text, LPSTR out, DWORD size) {
    if (!out || size == 0 || text.size() >= size) return false;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// True when the last character is "\\" or "/" (not the trail byte of a double-byte one).
bool EndsWithSeparator(const std::string& text) {
    bool separator = false;
    for (size_t i = 0; i < text.size(); ++i) {
        separator = false;
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) ++i;
        else separator = text[i] == '\\' || text[i] == '/';
    }
    return separator;
}

// The filter of a string resource: "|" between descriptions and patterns becomes the
// separator, and the list ends with two of them.
std::wstring LoadFilter(HMODULE module, UINT filterId) {
    std::wstring filter = plat::AnsiToWide(filterId ? LoadResString(module, filterId) : "");
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

enum class FileDialogKind { kOpen, kOpenMany, kSave, kSaveName };

BOOL RunFileDialog(FileDialogKind kind, HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path,
                   DWORD size, HMODULE module, BOOL startInDocuments) {
    if (!path || size == 0) return FALSE;
    const std::wstring title = plat::AnsiToWide(titleId ? LoadResString(module, titleId) : "");
    const std::wstring filter = LoadFilter(module, filterId);
    const std::wstring extension = plat::AnsiToWide(defaultExtension ? defaultExtension : "");
    std::wstring folder;
    if (startInDocuments) {
        char documents[MAX_PATH] = {};
        if (GetPersonalFolder(documents)) folder = plat::PathAnsiToWide(documents);
    }
    std::vector<wchar_t> choice(kChoiceChars, L'\0');
    const std::wstring initial = plat::PathAnsiToWide(path);
    if (initial.size() < choice.size()) std::copy(initial.begin(), initial.end(), choice.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.size() > 2 ? filter.c_str() : nullptr;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = choice.data();
    ofn.nMaxFile = static_cast<DWORD>(choice.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    switch (kind) {
        case FileDialogKind::kOpen: ofn.Flags |= OFN_FILEMUSTEXIST; break;
        case FileDialogKind::kOpenMany: ofn.Flags |= OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT; break;
        case FileDialogKind::kSave: ofn.Flags |= OFN_OVERWRITEPROMPT; break;
        case FileDialogKind::kSaveName: break;
    }
    const BOOL chosen = kind == FileDialogKind::kOpen || kind == FileDialogKind::kOpenMany ? GetOpenFileNameW(&ofn)
                                                                                          : GetSaveFileNameW(&ofn);
    if (!chosen) return FALSE;

    // The choice is one path, or (several files) the folder and the names, each ended by a
    // separator and the list by one more.
    std::vector<std::string> parts;
    for (const wchar_t* p = choice.data(); *p && p < choice.data() + choice.size(); p += std::wcslen(p) + 1) {
        parts.push_back(plat::PathWideToAnsi(p));
        if (kind != FileDialogKind::kOpenMany) break;
    }
    if (parts.empty()) return FALSE;
    std::string result = parts[0];
    if (kind == FileDialogKind::kOpenMany) {
        // Each part ends with a separator; the copy below adds the list's last one.
        result.clear();
        for (const std::string& part : parts) result += part + '\0';
    }
    if (kind == FileDialogKind::kSaveName) {
        // The name without its extension: from the last dot after the last separator on,
        // stepping over double-byte characters (whose trail byte may look like "\").
        size_t dot = std::string::npos;
        for (size_t i = 0; i < result.size(); ++i) {
            const char c = result[i];
            if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < result.size()) ++i;
            else if (c == '\\' || c == '/') dot = std::string::npos;
            else if (c == '.') dot = i;
        }
        if (dot != std::string::npos) result.resize(dot);
    }
    if (result.size() >= size) return FALSE;
    std::memcpy(path, result.data(), result.size());
    path[result.size()] = '\0';
    return TRUE;
}

// Opens the browser on the start folder once it is shown.
int CALLBACK BrowseStart(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED && data)
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, static_cast<LPARAM>(data));
    return 0;
}

}  // namespace

BOOL OpenFileDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                    HMODULE module, BOOL startInDocuments) {
    return RunFileDialog(FileDialogKind::kOpen, owner, titleId, filterId, defaultExtension, path, size, module,
                         startInDocuments);
}

BOOL OpenFilesDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                     HMODULE module, BOOL startInDocuments) {
    return RunFileDialog(FileDialogKind::kOpenMany, owner, titleId, filterId, defaultExtension, path, size, module,
                         startInDocuments);
}

BOOL SaveFileDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                    HMODULE module, BOOL startInDocuments) {
    return RunFileDialog(FileDialogKind::kSave, owner, titleId, filterId, defaultExtension, path, size, module,
                         startInDocuments);
}

BOOL SaveFileNameDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                        HMODULE module, BOOL startInDocuments) {
    return RunFileDialog(FileDialogKind::kSaveName, owner, titleId, filterId, defaultExtension, path, size, module,
                         startInDocuments);
}

BOOL BrowseForFolder(HWND owner, UINT titleId, LPSTR folder, HMODULE module) {
    if (!folder) return FALSE;
    std::string start = folder;
    if (start.size() == 2 && start[1] == ':') start += '\\';
    else if (start.size() > 3 && EndsWithSeparator(start)) start.pop_back();
    const std::wstring startWide = plat::PathAnsiToWide(start);
    const std::wstring title = plat::AnsiToWide(titleId ? LoadResString(module, titleId) : "");
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
    info.lpfn = &BrowseStart;
    info.lParam = startWide.empty() ? 0 : reinterpret_cast<LPARAM>(startWide.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return FALSE;
    wchar_t path[MAX_PATH] = {};
    const BOOL ok = SHGetPathFromIDListW(chosen, path);
    ILFree(chosen);
    if (!ok) return FALSE;
    std::string result = plat::PathWideToAnsi(path);
    // A drive root comes back as "X:".
    if (result.size() == 3 && result[1] == ':' && result[2] == '\\') result.resize(2);
    return CopyOutText(result, folder, MAX_PATH) ? TRUE : FALSE;
}

BOOL GetPersonalFolder(LPSTR path) {
    if (!path) return FALSE;
    path[0] = '\0';
    return SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, FALSE);
}

BOOL GetDocumentsSubfolder(LPSTR path, HMODULE module, UINT textId) {
    if (!path) return FALSE;
    char documents[MAX_PATH] = {};
    if (!GetPersonalFolder(documents) || !documents[0]) {
        GetModuleFolder(module, path, MAX_PATH);
        return FALSE;
    }
    std::string folder = documents;
    if (folder.size() > 3 && EndsWithSeparator(folder)) folder.pop_back();
    // Each level of the text is made in turn when missing; a double-byte character's
    // trail byte is never taken for a separator.
    const char* sub = textId ? LoadResString(module, textId) : "";
    std::string level;
    auto enter = [&]() {
        if (level.empty()) return true;
        folder += '\\' + level;
        level.clear();
        return PathExists(folder.c_str()) || CreateDirectoryA(folder.c_str(), nullptr);
    };
    bool made = true;
    for (const char* p = sub; *p && made; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) {
            level += p[0];
            level += *++p;
        } else if (*p == '\\' || *p == '/') {
            made = enter();
        } else {
            level += *p;
        }
    }
    if (made) made = enter();
    if (!made) {
        GetModuleFolder(module, path, MAX_PATH);
        return FALSE;
    }
    return CopyOutText(folder, path, MAX_PATH) ? TRUE : FALSE;
}

}  // namespace drvcore
