/*
 * Turns the numbered sections of a project file, such as "Group 1", "file0" and "data0", into
 * values for the caller. Numbers and flags come through the inherited GetInt; texts, and the in
 * and out points parsed from them, go through GetProfileText, which asks the reader for
 * m_strFilePath at each call. Callers take a count first and then ask by number, but the counts
 * are not checked against the sections, so a numbered read can still fail.
 */
#include "app/frame/vexo_proj_file.h"

#include <cwchar>

#include "platform/registry/privprofile.h"

namespace {

// The fixed part brings its own blank where the file has one: "Group " and 1 give "Group 1",
// "file" and 0 give "file0".
CString Numbered(LPCWSTR fixed, int number) {
    CString name;
    name.Format(L"%s%d", fixed, number);
    return name;
}

}  // namespace

BOOL CVexoProjFile::IsProjectFile() {
    int count = 0;
    if (GetGroupMax(count)) return TRUE;
    CString title;
    return GetMovies(count, title);
}

BOOL CVexoProjFile::GetGroupMax(int& count) {
    return GetInt(L"General", L"GRUOP_MAX", 0, count) && count != 0;
}

BOOL CVexoProjFile::IsProjectOverwriting() {
    int value = 0;
    GetInt(L"generic", L"projectoverwriting", 0, value);
    return value == 1;
}

BOOL CVexoProjFile::GetNumberOfData(int& count) {
    GetInt(L"generic", L"numberofdata", 0, count);
    return count != 0;
}

BOOL CVexoProjFile::GetProjectFolderName(CString& name) {
    return GetProfileText(L"generic", L"projectfoldername", name);
}

BOOL CVexoProjFile::GetMovies(int& count, CString& menuTitle) {
    GetInt(L"generic", L"movies", 0, count);
    if (count == 0) return FALSE;
    GetProfileText(L"generic", L"menutitle", menuTitle);
    return TRUE;
}

// The outputs are filled in turn, so a FALSE can leave some already changed, such as pictures when
// the title is missing. Use them only after TRUE.
BOOL CVexoProjFile::ReadGroup(int group, int& pictures, CString& title, int& time, CString& music,
                              int& thumbnail) {
    const CString section = Numbered(L"Group ", group);
    GetInt(section, L"Image_Max", 0, pictures);
    if (!GetProfileText(section, L"Title", title)) return FALSE;
    GetInt(section, L"Time", 1, time);
    GetInt(section, L"Thumbnail", 1, thumbnail);
    music.Empty();
    int audios = 0;
    GetInt(section, L"Audio_Max", 0, audios);
    if (audios >= 1 && !GetProfileText(section, Numbered(L"Audio_path", 1), music)) return FALSE;
    return TRUE;
}

BOOL CVexoProjFile::GetImagePath(int group, int picture, CString& path) {
    return GetProfileText(Numbered(L"Group ", group), Numbered(L"Image_path", picture), path);
}

BOOL CVexoProjFile::GetMovie(int movie, CString& path, CString& title) {
    const CString section = Numbered(L"file", movie);
    if (!GetProfileText(section, L"movie", path)) return FALSE;
    GetProfileText(section, L"title", title);
    return TRUE;
}

int CVexoProjFile::GetInPoint(int movie, ULONGLONG& value) { return GetPoint(movie, L"in", value); }

int CVexoProjFile::GetOutPoint(int movie, ULONGLONG& value) {
    return GetPoint(movie, L"out", value);
}

int CVexoProjFile::GetPoint(int movie, LPCWSTR key, ULONGLONG& value) {
    value = 0;
    CString text;
    if (!GetProfileText(Numbered(L"file", movie), key, text)) return 0;
    unsigned long long parsed = 0;
    const int fields = std::swscanf(text.GetString(), L"%llu", &parsed);
    // swscanf gives 0 for letters and EOF, a negative number, when the text runs out first; both
    // become 0 here.
    if (fields != 1) return 0;
    value = parsed;
    return 1;
}

BOOL CVexoProjFile::GetData(int data, CString& path) {
    return GetProfileText(Numbered(L"data", data), L"data", path);
}

BOOL CVexoProjFile::GetProfileText(LPCWSTR section, LPCWSTR key, CString& text, int size) {
    text.Empty();
    if (m_strFilePath.IsEmpty()) return FALSE;
    wchar_t buffer[520] = {};
    const DWORD length = ::GetPrivateProfileStringW(section, key, L"", buffer, 520, m_strFilePath);
    if (length == 0 || buffer[0] == 0) return FALSE;
    // The last character kept is followed by the terminator: size 10 keeps 9, size 520 or more
    // keeps 519. Size 0 gives -1, raised to 0 so that the index stays inside the buffer.
    int keep = size < 520 ? size - 1 : 519;
    if (keep < 0) keep = 0;
    buffer[keep] = 0;
    text = buffer;
    return TRUE;
}
