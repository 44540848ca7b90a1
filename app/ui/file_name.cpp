/*
 * Path, file, dialog and window helpers over the Win32 API that mostly report failure as FALSE.
 * CFileName splits a path into drive, folder, name and extension and builds new paths from these
 * pieces; free functions such as IsValidNewFile and BrowseFile rely on it. FileExtCheck keeps two
 * parallel lists, descriptions and extensions, which SetFilter fills and its extension test and
 * file dialog read. A folder given to SetTempFolder stays in module state and steers GetTempFolder
 * and GetTempFileInFolder from then on. Where a path goes out through a bare pointer without a
 * size, the caller has to provide room for a full path.
 */
#include "app/ui/file_name.h"

#include <cwchar>
#include <cwctype>
#include <vector>

#include "app/ui/shell_items.h"
#include "app/ui/ui_util.h"
#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/base/wintime.h"
#include "platform/gui/afx/afxdlgs.h"
#include "platform/kernel/afxfile.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/datefmt.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/globalmem.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"
#include "platform/kernel/process.h"

namespace {
// The temporary-folder override and the scratch buffers of the rename and program-folder
// functions (module state; those functions are not re-entrant).
WCHAR g_tempFolder[262];
WCHAR g_renameOld[MAX_PATH + 1];
WCHAR g_renameNew[MAX_PATH + 1];
WCHAR g_moduleBuffer[MAX_PATH + 1];

bool IsSeparator(WCHAR c) { return c == L'\\' || c == L'/'; }
}  // namespace

// ---- CFileName ----------------------------------------------------------------------------

CFileName::CFileName(const WCHAR* path)
{
    SetPath(path);
}

// A null path is stored as an empty string, so the other methods can use m_path without a null
// check.
void CFileName::SetPath(const WCHAR* path)
{
    m_path = path ? path : L"";
    Split();
}

// The pieces keep their punctuation: "C:\docs\a.txt" gives "C:", "\docs\", "a" and ".txt". Joined
// in that order they form the path again, which is what the path-building methods below rely on.
// The getters call this afresh, so the pieces follow the current m_path.
void CFileName::Split()
{
    WCHAR drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {}, name[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
    _wsplitpath(m_path, drive, dir, name, ext);
    // wcsncpy writes no terminator when the source fills the count, hence the explicit zero after
    // each copy.
    wcsncpy(m_drive, drive, 2);
    m_drive[2] = 0;
    wcsncpy(m_folder, dir, 255);
    m_folder[255] = 0;
    wcsncpy(m_name, name, 255);
    m_name[255] = 0;
    wcsncpy(m_ext, ext, 255);
    m_ext[255] = 0;
}

CString CFileName::GetFileName()
{
    Split();
    return CString(m_name) + m_ext;
}

CString CFileName::GetFolder()
{
    Split();
    return CString(m_drive) + m_folder;
}

CString CFileName::GetName()
{
    Split();
    return m_name;
}

// Returns the extension without its dot, as a pointer into m_ext: it is valid only while this
// object lives and changes with the next split. A name ending in a bare dot yields "." and a name
// without an extension yields an empty string, so callers test for both.
const WCHAR* CFileName::GetExtension()
{
    Split();
    return m_ext[0] == L'.' && m_ext[1] ? m_ext + 1 : m_ext;
}

// A failed lookup leaves the string empty; the failure itself is not reported.
CString CFileName::GetTypeName()
{
    CString type;
    ::GetTypeName(m_path, type);
    return type;
}

// Tries the path itself first, then numbers the name before the extension: if "a.txt" is taken,
// "a(1).txt" and "a(2).txt" follow, up to 65534. The result is only a name that was free at the
// moment of the test; no file is created to reserve it.
BOOL CFileName::GetUniquePath(CString& out)
{
    Split();
    if (!::FileExists(m_path)) {
        out = m_path;
        return TRUE;
    }
    CString stem = CString(m_drive) + m_folder + m_name;
    for (int n = 1; n < 65535; ++n) {
        CString candidate;
        candidate.Format(L"%s(%d)%s", stem.GetString(), n, m_ext);
        if (!::FileExists(candidate)) {
            out = candidate;
            return TRUE;
        }
    }
    return FALSE;
}

// Accepts the extension with or without its dot: "bak" and ".bak" both turn "a.txt" into "a.bak".
// A null extension removes the old one, while an empty string leaves the name ending in a dot. The
// object's own path stays as it was.
BOOL CFileName::ChangeExtension(CString& out, const WCHAR* extension)
{
    Split();
    out = CString(m_drive) + m_folder + m_name;
    if (extension) {
        if (extension[0] != L'.')
            out += L'.';
        out += extension;
    }
    return TRUE;
}

// The text lands between name and extension, so "_old" turns "a.txt" into "a_old.txt". Null text
// counts as empty and gives the path back unchanged.
BOOL CFileName::InsertBeforeExtension(CString& out, const WCHAR* text)
{
    Split();
    out = CString(m_drive) + m_folder + m_name + (text ? text : L"") + m_ext;
    return TRUE;
}

// Keeps name and extension but swaps drive and folder for the given folder.
BOOL CFileName::MakeInFolder(CString& out, const WCHAR* folder)
{
    if (!folder)
        return FALSE;
    Split();
    out = folder;
    return AppendPathPartString(out, CString(m_name) + m_ext);
}

// On failure the output is emptied, so a caller that ignores the result does not go on with the
// bare path as if the part had been added.
BOOL CFileName::Append(CString& out, const WCHAR* part)
{
    out = m_path;
    if (!AppendPathPartString(out, part)) {
        out.Empty();
        return FALSE;
    }
    return TRUE;
}

// Folders count as existing too, since only the presence of attributes is tested.
BOOL CFileName::Exists()
{
    return !m_path.IsEmpty() && ::GetFileAttributesW(m_path) != INVALID_FILE_ATTRIBUTES;
}

// ---- text and names -----------------------------------------------------------------------

BOOL TrimTrailingSpaces(WCHAR* text)
{
    if (!text)
        return FALSE;
    size_t n = wcslen(text);
    // iswspace also matches tabs and line ends, unlike TrimTrailingBlanks further down, which
    // removes nothing but the space character.
    while (n > 0 && iswspace(text[n - 1]))
        text[--n] = 0;
    return TRUE;
}

// Cuts at the first dot, not the last, so "*.txt" becomes "txt" and "*.tar.gz" becomes "tar.gz".
// Text without a dot is reported as failure, though its surrounding blanks are trimmed by then.
BOOL TakeExtension(CString& text)
{
    text.Trim();
    int dot = text.Find(L'.');
    if (dot < 0)
        return FALSE;
    text = text.Mid(dot + 1);
    return TRUE;
}

// Reads the patterns from the second field of a filter: "Text|*.txt;*.log" with separator '|' adds
// "txt" and "log". Further fields are ignored. The results are appended to what the array already
// holds; a pattern without a dot ends the call with FALSE.
BOOL SplitExtensionList(const WCHAR* filter, WCHAR separator, CStringArray& extensions)
{
    if (!filter)
        return FALSE;
    CStringArray parts;
    CStringSP(filter).Split(parts, separator);
    if (parts.GetSize() < 2)
        return FALSE;
    CStringArray patterns;
    CStringSP(parts[1]).Split(patterns, L';');
    for (INT_PTR i = 0; i < patterns.GetSize(); ++i) {
        CString piece = patterns[i];
        if (!TakeExtension(piece))
            return FALSE;
        extensions.Add(piece);
    }
    return TRUE;
}

// Companion of SplitExtensionList that takes the description, the first field. It asks for two
// fields as well, so text that lacks the separator is refused rather than returned whole.
BOOL SplitFirst(const WCHAR* filter, WCHAR separator, CString& out)
{
    if (!filter)
        return FALSE;
    CStringArray parts;
    CStringSP(filter).Split(parts, separator);
    if (parts.GetSize() < 2)
        return FALSE;
    out = parts[0];
    return TRUE;
}

// The comparison is case-sensitive, unlike that of ChangePathRoot. The text is changed only when
// the prefix matches.
BOOL StripPrefix(const WCHAR* prefix, CString& text)
{
    if (!prefix)
        return FALSE;
    int n = static_cast<int>(wcslen(prefix));
    if (text.Left(n) != prefix || text.GetLength() < n)
        return FALSE;
    text = text.Mid(n);
    return TRUE;
}

// Gives a folder path one form, without a closing separator except on a drive root: "C:" becomes
// "C:\", "C:\" stays and "C:\docs\" becomes "C:\docs". The root must keep its separator because
// "C:" alone means the current folder of that drive. The buffer needs MAX_PATH characters.
BOOL NormalizeFolderPath(const WCHAR* path, WCHAR* out)
{
    if (!path || !out)
        return FALSE;
    // Longer paths are cut to MAX_PATH - 2 characters, which leaves room for the terminator and
    // for the backslash that may be appended.
    wcsncpy(out, path, MAX_PATH - 2);
    out[MAX_PATH - 2] = 0;
    size_t n = wcslen(out);
    if (n == 2 && out[1] == L':') {
        wcscat(out, L"\\");
    } else if (n == 3 && out[1] == L':' && IsSeparator(out[2])) {
        // a drive root stays as it is
    } else if (n > 0 && IsSeparator(out[n - 1])) {
        out[n - 1] = 0;
    }
    return TRUE;
}

BOOL FormatShortDate(const SYSTEMTIME& time, CString& out)
{
    WCHAR text[80] = {};
    // The user's locale decides the order and separators of the date, so the text is meant for
    // display and not for parsing back.
    if (!::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, 80))
        return FALSE;
    out = text;
    return TRUE;
}

BOOL FormatShortTime(const SYSTEMTIME& time, CString& out)
{
    WCHAR text[80] = {};
    if (!::GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, text, 80))
        return FALSE;
    out = text;
    return TRUE;
}

// Both halves are formatted into locals first, so the output keeps its old value if either one
// fails.
BOOL FormatDateTime(const SYSTEMTIME& time, CString& out)
{
    CString date, clock;
    if (!FormatShortDate(time, date) || !FormatShortTime(time, clock))
        return FALSE;
    out.Format(L"%s %s", date.GetString(), clock.GetString());
    return TRUE;
}

// File times are kept in UTC, so the value is shifted to local time before it is split into date
// and clock fields. The shift uses the offset in force now, so a time stamped in the other half of
// the daylight-saving year can show an hour off.
BOOL FormatFileTime(const FILETIME& time, CString& out)
{
    FILETIME local{};
    SYSTEMTIME st{};
    if (!::FileTimeToLocalFileTime(&time, &local) || !::FileTimeToSystemTime(&local, &st))
        return FALSE;
    return FormatDateTime(st, out);
}

BOOL FormatNow(CString& out)
{
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    // GetLocalTime already delivers local time, so the UTC conversion of FormatFileTime must not
    // be applied here.
    return FormatDateTime(st, out);
}

// Rounds up, so a file of 1 byte counts as 1 KB and 1025 bytes as 2 KB, while an empty file stays
// 0. The halves are joined in 64 bits; the high part has to be widened before the shift or its
// bits would be lost.
ULONGLONG SizeToKB(DWORD sizeHigh, DWORD sizeLow)
{
    ULONGLONG size = (static_cast<ULONGLONG>(sizeHigh) << 32) | sizeLow;
    return (size + 1023) / 1024;
}

// Sizes come out as grouped kilobytes: 1234567 bytes round up to 1206 and read "1,206KB". The
// comma is fixed and does not follow the user's locale.
BOOL FormatSizeKB(DWORD sizeHigh, DWORD sizeLow, CString& out)
{
    CStringSP text;
    text.Format(L"%d", static_cast<int>(SizeToKB(sizeHigh, sizeLow)));
    text.InsertGroupSeparators(3, L',');
    // Removes a separator that would otherwise stand in front of the first digit.
    text.TrimLeft(L',');
    out = text + L"KB";
    return TRUE;
}

// Moves a path from one root folder to another: with old root "C:\a" and new root "D:\b", the rest
// "\x.txt" of "c:\A\x.txt" is appended to "D:\b". Case is ignored in the match, and the path is
// replaced only after the append has worked.
BOOL ChangePathRoot(const WCHAR* oldRoot, const WCHAR* newRoot, CString& path)
{
    if (!oldRoot || !newRoot)
        return FALSE;
    int n = static_cast<int>(wcslen(oldRoot));
    if (path.GetLength() < n || path.Left(n).CompareNoCase(oldRoot) != 0)
        return FALSE;
    CString result = newRoot;
    if (!AppendPathPartString(result, path.Mid(n)))
        return FALSE;
    path = result;
    return TRUE;
}

// The buffer must hold MAX_PATH characters, since that size is what the system is told.
BOOL GetCurrentFolder(WCHAR* out)
{
    if (!out)
        return FALSE;
    return ::GetCurrentDirectoryW(MAX_PATH, out) != 0;
}

// Rewrites a path in place with the names as the disk stores them, so "c:/progra~1" can become
// "C:\Program Files". The result may be longer than the input, so the buffer must hold MAX_PATH
// characters whatever the length of the text in it. On failure the input is left untouched.
BOOL GetLongPathCase(WCHAR* path)
{
    if (!path || !*path)
        return FALSE;
    std::wstring input = path;
    std::wstring result;
    size_t pos = 0;
    // The drive has no directory entry to look up, so it is copied over and only its letter is
    // raised to upper case.
    if (input.size() >= 2 && input[1] == L':') {
        result = input.substr(0, 2);
        result[0] = static_cast<WCHAR>(towupper(result[0]));
        pos = 2;
    }
    while (pos < input.size()) {
        if (IsSeparator(input[pos])) {
            result += L'\\';
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < input.size() && !IsSeparator(input[end]))
            ++end;
        std::wstring part = input.substr(pos, end - pos);
        // Looks up one component at a time under the part already rewritten, because a directory
        // search returns the stored name of the last component only. A component that does not
        // exist ends the whole conversion.
        WIN32_FIND_DATAW data{};
        if (!FindFile((result + part).c_str(), &data))
            return FALSE;
        result += data.cFileName;
        pos = end;
    }
    if (result.size() >= MAX_PATH)
        return FALSE;
    wcscpy(path, result.c_str());
    return TRUE;
}

// Checks a bare name, not a path, since separators and the drive colon are among the refused
// characters. An empty name passes, so callers that need a real name test for that themselves, as
// IsValidNewFile does.
BOOL IsValidFileName(const WCHAR* name)
{
    if (!name)
        return FALSE;
    return wcspbrk(name, L"\\/:*?\"<>|") == nullptr;
}

// Finds the first free "prefix + number + extension" in a folder, starting from *counter: prefix
// "img", counter 7 and extension ".png" try "img7.png", then "img8.png". The counter is left at
// the number used, so the next call carries on from there. The output buffer needs MAX_PATH
// characters.
BOOL MakeNumberedPath(const WCHAR* folder, const WCHAR* prefix, const WCHAR* extension, int* counter, WCHAR* out)
{
    if (!folder || !prefix || !extension || !counter || !out)
        return FALSE;
    // The format string supplies its own dot, so one given by the caller is skipped to avoid two
    // in a row.
    if (extension[0] == L'.')
        ++extension;
    for (int tries = 0; tries < 32766; ++tries, ++*counter) {
        CString name;
        name.Format(L"%s%d.%s", prefix, *counter, extension);
        CString path = folder;
        if (!AppendPathPartString(path, name) || path.GetLength() >= MAX_PATH)
            return FALSE;
        if (!FileExists(path)) {
            wcscpy(out, path);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL QuotePath(WCHAR* out, const WCHAR* path)
{
    if (!out || !path)
        return FALSE;
    WCHAR folder[MAX_PATH + 2];
    NormalizeFolderPath(path, folder);
    size_t n = wcslen(folder);
    // After normalising, a closing backslash remains only on a drive root. It is doubled because a
    // backslash right before a quote would escape that quote when the text is parsed as a
    // command-line argument: "C:\" is written with two backslashes inside the quotes.
    if (n > 0 && folder[n - 1] == L'\\')
        wcscat(folder, L"\\");
    CString quoted;
    quoted.Format(L"\"%s\"", folder);
    wcscpy(out, quoted);
    return TRUE;
}

// Tells whether a file could be named this way: the name must have legal characters and the folder
// must already exist. Whether the file itself exists is not examined.
BOOL IsValidNewFile(const WCHAR* path)
{
    if (!path || !*path)
        return FALSE;
    CFileName file(path);
    CString name = file.GetFileName();
    if (name.IsEmpty() || !IsValidFileName(name))
        return FALSE;
    // A path without drive and folder refers to the current folder, so there is nothing further to
    // look up.
    CString folder = file.GetFolder();
    if (folder.IsEmpty())
        return TRUE;
    DWORD attributes = ::GetFileAttributesW(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- files and folders ----------------------------------------------------------------------

BOOL GetFreeSpace(int driveNumber, ULONGLONG* bytes)
{
    // Drive 0 means the current drive, and 1 to 26 mean A to Z. Drive 3 gives 'A' + 3 - 1, which
    // is 'C'.
    if (!bytes || driveNumber < 0 || driveNumber > 26)
        return FALSE;
    WCHAR root[4] = L"C:\\";
    if (driveNumber == 0) {
        WCHAR current[MAX_PATH] = {};
        // A current folder on a network share has no drive letter, so the request is refused
        // there.
        if (!::GetCurrentDirectoryW(MAX_PATH, current) || current[1] != L':')
            return FALSE;
        root[0] = current[0];
    } else {
        root[0] = static_cast<WCHAR>(L'A' + driveNumber - 1);
    }
    // The product of these values is formed in 64 bits, because it soon outgrows a DWORD: 512
    // bytes per sector, 8 sectors per cluster and 10,000,000 free clusters make 40,960,000,000
    // bytes.
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!::GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return FALSE;
    *bytes = static_cast<ULONGLONG>(bytesPerSector) * sectorsPerCluster * freeClusters;
    return TRUE;
}

BOOL RenameFile(const WCHAR* oldPath, const WCHAR* newPath)
{
    if (!oldPath || !newPath)
        return FALSE;
    // The buffers are one longer than the count copied, so the terminator at index MAX_PATH always
    // has its place. Paths beyond that length are cut.
    wcsncpy(g_renameOld, oldPath, MAX_PATH);
    g_renameOld[MAX_PATH] = 0;
    wcsncpy(g_renameNew, newPath, MAX_PATH);
    g_renameNew[MAX_PATH] = 0;
    return ::MoveFileW(g_renameOld, g_renameNew);
}

// Returns the folder that holds a module, without a closing backslash. A null module stands for
// the program itself, which is how GetProgramFolder uses it. The size is in characters and
// includes the terminator; a folder that does not fit is refused instead of being cut.
BOOL GetModuleFolder(HMODULE module, WCHAR* out, int size)
{
    if (!out || size <= 0)
        return FALSE;
    DWORD n = ::GetModuleFileNameW(module, g_moduleBuffer, MAX_PATH);
    if (n == 0)
        return FALSE;
    g_moduleBuffer[MAX_PATH] = 0;
    WCHAR* slash = wcsrchr(g_moduleBuffer, L'\\');
    if (slash)
        *slash = 0;
    if (static_cast<int>(wcslen(g_moduleBuffer)) >= size)
        return FALSE;
    wcscpy(out, g_moduleBuffer);
    return TRUE;
}

BOOL GetProgramFolder(WCHAR* out, int size)
{
    return GetModuleFolder(nullptr, out, size);
}

// A write that stores fewer bytes than asked for counts as failure, so callers need not compare
// lengths.
BOOL WriteBytes(HANDLE file, const void* data, DWORD length)
{
    DWORD written = 0;
    return ::WriteFile(file, data, length, &written, nullptr) && written == length;
}

// A short read is a success here, unlike a short write in WriteBytes. At the end of the file the
// result is TRUE with a count of 0, so a caller that needs the full length has to pass `read` and
// compare, as CopyBlock does.
BOOL ReadBytes(HANDLE file, void* data, DWORD length, DWORD* read)
{
    DWORD got = 0;
    BOOL ok = ::ReadFile(file, data, length, &got, nullptr);
    if (read)
        *read = got;
    return ok;
}

BOOL SeekFile(HANDLE file, LONG distance, DWORD method)
{
    return ::SetFilePointer(file, distance, nullptr, method) != INVALID_SET_FILE_POINTER;
}

BOOL CopyFileTo(const WCHAR* source, const WCHAR* target)
{
    if (!source || !target)
        return FALSE;
    return ::CopyFileW(source, target, FALSE);
}

// Refuses a write that the volume cannot take before any byte is written, where WriteBytes alone
// might leave a partial block behind.
BOOL WriteChecked(HANDLE file, const void* data, DWORD length)
{
    // The free space that counts is that of the volume holding the file being written.
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = ::GetFinalPathNameByHandleW(file, path, MAX_PATH, 0);
    if (n == 0 || n > MAX_PATH)
        return FALSE;
    // The path is cut after its last backslash because the space query expects a folder. The
    // backslash stays, since a network share has to be given with it.
    WCHAR* slash = wcsrchr(path, L'\\');
    if (slash)
        slash[1] = 0;
    ULARGE_INTEGER available{}, total{}, totalFree{};
    // The first figure is what the calling user may still use, which can be less than the volume's
    // free space when quotas apply.
    if (!::GetDiskFreeSpaceExW(path, &available, &total, &totalFree) || available.QuadPart < length)
        return FALSE;
    return WriteBytes(file, data, length);
}

// Copies one block from the source's current position to the target's, and both positions move on.
// The block must be there in full: a source with fewer bytes left makes the call fail before
// anything is written.
BOOL CopyBlock(HANDLE target, DWORD length, HANDLE source)
{
    // A zero length still allocates one byte, so that an empty block passes through the same steps
    // and succeeds.
    HGLOBAL block = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, length ? length : 1);
    if (!block)
        return FALSE;
    void* memory = ::GlobalLock(block);
    DWORD read = 0;
    BOOL ok = memory && ReadBytes(source, memory, length, &read) && read == length &&
              WriteChecked(target, memory, length);
    ::GlobalUnlock(block);
    ::GlobalFree(block);
    return ok;
}

BOOL WriteNewLine(HANDLE file)
{
    return WriteBytes(file, "\r\n", 2);
}

namespace {
// Copies from the current positions in pieces of at most 500 bytes until the limit or the end of
// the source is reached. A limit of 1200 is read as 500, 500 and 200. A source that ends early is
// no error, so the caller does not learn that fewer bytes were copied.
BOOL CopyPieces(HANDLE target, HANDLE source, ULONGLONG limit)
{
    char piece[500];
    ULONGLONG copied = 0;
    while (copied < limit) {
        DWORD want = static_cast<DWORD>(limit - copied < sizeof(piece) ? limit - copied : sizeof(piece));
        DWORD got = 0;
        if (!::ReadFile(source, piece, want, &got, nullptr))
            return FALSE;
        if (got == 0)
            break;
        if (!WriteBytes(target, piece, got))
            return FALSE;
        copied += got;
    }
    return TRUE;
}
}  // namespace

// Adds the source's content to the end of the target and creates the target if it is missing. The
// source is opened first, so a missing source does not leave a new empty target behind.
BOOL AppendFile(const WCHAR* target, const WCHAR* source)
{
    if (!target || !source)
        return FALSE;
    HANDLE in = ::CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return FALSE;
    // With no sharing allowed, this open fails while anyone else has the target open, including
    // the handle above when source and target are the same file.
    HANDLE out = ::CreateFileW(target, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    BOOL ok = out != INVALID_HANDLE_VALUE && ::SetFilePointer(out, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
              CopyPieces(out, in, ~0ULL);
    if (out != INVALID_HANDLE_VALUE)
        ::CloseHandle(out);
    ::CloseHandle(in);
    return ok;
}

// Writes the first `length` bytes of the source to a new file, replacing an existing target. A
// shorter source is copied whole and still counts as success. As in AppendFile, the source is
// opened first, so a missing one leaves an existing target untouched.
BOOL CopyFileHead(const WCHAR* target, const WCHAR* source, DWORD length)
{
    if (!target || !source)
        return FALSE;
    HANDLE in = ::CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return FALSE;
    HANDLE out = ::CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    BOOL ok = out != INVALID_HANDLE_VALUE && CopyPieces(out, in, length);
    if (out != INVALID_HANDLE_VALUE)
        ::CloseHandle(out);
    ::CloseHandle(in);
    return ok;
}

BOOL SplitFolderAndName(const WCHAR* path, CString& name, CString& folder)
{
    if (!path)
        return FALSE;
    CFileName file(path);
    name = file.GetFileName();
    folder = file.GetFolder();
    return TRUE;
}

// The text is copied, so the caller's buffer need not outlive the call. An empty path lifts the
// override again, because GetTempFolder tests the first character.
BOOL SetTempFolder(const WCHAR* path)
{
    if (!path)
        return FALSE;
    wcsncpy(g_tempFolder, path, 261);
    g_tempFolder[261] = 0;
    return TRUE;
}

// The override may be up to 261 characters long, so the caller's buffer needs 262 with the
// terminator. Without an override the system's temporary folder is returned.
BOOL GetTempFolder(WCHAR* out)
{
    if (!out)
        return FALSE;
    if (g_tempFolder[0]) {
        wcscpy(out, g_tempFolder);
        return TRUE;
    }
    return ::GetTempPathW(MAX_PATH, out) != 0;
}

// Null and empty paths count as missing. A folder with this path counts as existing, so the name
// searches above step over folders as well as files.
BOOL FileExists(const WCHAR* path)
{
    return path && *path && ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Fetches the directory entry of the first match and closes the search at once. No file is opened,
// so this also works on files that others hold locked.
BOOL FindFile(const WCHAR* pattern, WIN32_FIND_DATAW* data)
{
    if (!pattern || !data)
        return FALSE;
    HANDLE find = ::FindFirstFileW(pattern, data);
    if (find == INVALID_HANDLE_VALUE)
        return FALSE;
    ::FindClose(find);
    return TRUE;
}

// An existing folder counts as success, but a file of the same name as failure. Only the last
// component is created; the parent must already exist.
BOOL CreateFolder(const WCHAR* path)
{
    if (!path || !*path)
        return FALSE;
    DWORD attributes = ::GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return ::CreateDirectoryW(path, nullptr);
}

// A folder that is already gone counts as success. Windows removes only empty folders, so the
// contents must be deleted beforehand.
BOOL RemoveFolder(const WCHAR* path)
{
    if (!path || !*path)
        return FALSE;
    if (::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return TRUE;
    return ::RemoveDirectoryW(path);
}

// Times the caller does not want may be passed as null. They are delivered in UTC, ready for
// FormatFileTime. The open call carries no backup flag, so this works for files but not for
// folders.
BOOL GetFileTimes(const WCHAR* path, FILETIME* creation, FILETIME* access, FILETIME* write)
{
    if (!path)
        return FALSE;
    HANDLE h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL ok = ::GetFileTime(h, creation, access, write);
    ::CloseHandle(h);
    return ok;
}

// A time passed as null keeps its stored value.
BOOL SetFileTimes(const WCHAR* path, const FILETIME* creation, const FILETIME* access, const FILETIME* write)
{
    if (!path)
        return FALSE;
    HANDLE h = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL ok = ::SetFileTime(h, creation, access, write);
    ::CloseHandle(h);
    return ok;
}

BOOL ShowProperties(HWND window, const WCHAR* path)
{
    if (!path)
        return FALSE;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The "properties" verb comes from the shell's context-menu handlers rather than from a file
    // association, and this flag is what lets ShellExecuteEx find it there.
    info.fMask = SEE_MASK_INVOKEIDLIST;
    info.hwnd = window;
    info.lpVerb = L"properties";
    info.lpFile = path;
    info.nShow = SW_SHOW;
    return ::ShellExecuteExW(&info);
}

BOOL ShowFind(HWND window, const WCHAR* folder)
{
    if (!folder)
        return FALSE;
    INT_PTR r = reinterpret_cast<INT_PTR>(::ShellExecuteW(window, L"find", folder, nullptr, nullptr, SW_HIDE));
    // ShellExecute returns a status number dressed as a handle; values above 32 mean success.
    return r > 32;
}

// Folds both parts into one number so that the major part outweighs the minor: 6.1 becomes 393217
// and 5.40 becomes 327720, so 6.1 is the newer one and the result is 1. This holds for minor parts
// below 65536. The 64-bit type keeps large major parts from overflowing.
int CompareVersion(DWORD majorA, DWORD minorA, DWORD majorB, DWORD minorB)
{
    ULONGLONG a = static_cast<ULONGLONG>(majorA) * 65536 + minorA;
    ULONGLONG b = static_cast<ULONGLONG>(majorB) * 65536 + minorB;
    return a < b ? -1 : a > b ? 1 : 0;
}

BOOL EqualQuad(ULONGLONG a, ULONGLONG b)
{
    return a == b;
}

// The size comes from the directory entry, so the file need not be opened, and it is rounded up by
// SizeToKB.
BOOL GetFileSizeKB(const WCHAR* path, ULONGLONG* kilobytes)
{
    WIN32_FIND_DATAW data{};
    if (!kilobytes || !FindFile(path, &data))
        return FALSE;
    *kilobytes = SizeToKB(data.nFileSizeHigh, data.nFileSizeLow);
    return TRUE;
}

BOOL Run(HWND window, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters, const WCHAR* folder, int show,
         INT_PTR* result)
{
    // The file and its parameters go to the shell unchanged; the shell starts handlers with
    // an argument vector, so no command line is ever put together from them here.
    INT_PTR r = reinterpret_cast<INT_PTR>(::ShellExecuteW(window, verb, file, parameters, folder, show));
    // The raw shell code is handed out in either case, so the caller can tell the reasons for a
    // failure apart.
    if (result)
        *result = r;
    return r >= 32;
}

// Reads one line without its line end and leaves the file position at the start of the next. It
// reads a chunk ahead, finds the end and then seeks back: "ab\r\ncd" gives "ab" and moves the
// position by 4. When no line end turns up in the chunk, the bytes read are returned as a line of
// their own. An empty line is TRUE with empty text, the end of the file FALSE.
BOOL ReadTextLine(char* buffer, int size, HANDLE file)
{
    if (!buffer || size <= 0)
        return FALSE;
    LONG high = 0;
    DWORD start = ::SetFilePointer(file, 0, &high, FILE_CURRENT);
    // 0xFFFFFFFF can also be the low half of a genuine position, so only the error code tells
    // whether the call failed.
    if (start == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR)
        return FALSE;
    char chunk[256];
    DWORD got = 0;
    if (!::ReadFile(file, chunk, 255, &got, nullptr) || got == 0)
        return FALSE;
    DWORD length = got, next = got;
    for (DWORD i = 0; i < got; ++i) {
        if (chunk[i] == 26) {   // end-of-file mark
            // Text before the mark is still returned as a line. The position then rests on the
            // mark itself, so the next call finds it first and reports the end.
            length = next = i;
            break;
        }
        if (chunk[i] == '\r' && i + 1 < got && chunk[i + 1] == '\n') {
            length = i;
            next = i + 2;
            break;
        }
    }
    // Tells the end mark at the very start from an empty line: both have length 0, but an empty
    // line moves `next` past its line end.
    bool endMark = length == 0 && next == 0;
    // Strictly less, because the terminator needs a place too. For a line that does not fit, the
    // position goes back to where it was, so the caller can try again with a larger buffer.
    bool fits = static_cast<int>(length) < size;
    LONG moveHigh = high;
    ::SetFilePointer(file, static_cast<LONG>(start + (fits && !endMark ? next : 0)), &moveHigh, FILE_BEGIN);
    if (endMark || !fits)
        return FALSE;
    memcpy(buffer, chunk, length);
    buffer[length] = 0;
    return TRUE;
}

// Afterwards no file stands at this path, and a missing one counts as success. A folder of that
// name is left alone and also reported as TRUE.
BOOL DeleteFileIfExists(const WCHAR* path)
{
    if (!path)
        return FALSE;
    DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TRUE;
    return ::DeleteFileW(path);
}

// Mode 0 asks whether the file can be read and mode 1 whether it can be written. Other values are
// passed on as CreateFile's creation disposition, so they decide whether a missing file is
// created.
BOOL TestOpen(const WCHAR* path, DWORD mode)
{
    if (!path)
        return FALSE;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode == 0) {
        h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    } else if (mode == 1) {
        // Writable? An existing file is opened for writing and kept; only a file this test
        // created is deleted again, so nothing stored is lost.
        h = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // Creation is tried only when nothing exists at the path. If the first open failed on an
        // existing file, that file is in use or protected, and the answer is no.
        if (h == INVALID_HANDLE_VALUE && ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
            h = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                ::CloseHandle(h);
                ::DeleteFileW(path);
                return TRUE;
            }
        }
    } else {
        h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, mode, 0, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE)
        return FALSE;
    ::CloseHandle(h);
    return TRUE;
}

// With `unique` 0 the system picks a free number and creates the empty file, which the caller then
// has to delete. With another value it only builds the name, without checking that it is free. The
// output needs MAX_PATH characters.
BOOL GetTempFileInFolder(WCHAR* out, const WCHAR* prefix, UINT unique)
{
    WCHAR folder[MAX_PATH + 2] = {};
    if (!out || !GetTempFolder(folder))
        return FALSE;
    return ::GetTempFileNameW(folder, prefix ? prefix : L"", unique, out) != 0;
}

// Lets the system create a unique temporary file, then derives a name with the wanted extension
// from it. With `keep` the file is renamed and exists on return; without it only the name is
// delivered and no file remains.
BOOL MakeTempFileWithExtension(const WCHAR* folder, const WCHAR* prefix, const WCHAR* extension, WCHAR* out,
                               BOOL keep)
{
    if (!folder || !extension || !out)
        return FALSE;
    for (int tries = 0; tries < 1000; ++tries) {
        WCHAR temp[MAX_PATH] = {};
        if (!::GetTempFileNameW(folder, prefix ? prefix : L"", 0, temp))
            return FALSE;
        CString candidate;
        CFileName(temp).ChangeExtension(candidate, extension);
        // The system vouches only for the name it made itself, so the one with the new extension
        // is tested separately. If it is taken, the temporary file is removed before the next try,
        // so that none are left behind.
        if (FileExists(candidate)) {
            ::DeleteFileW(temp);
            continue;
        }
        if (keep) {
            if (!::MoveFileW(temp, candidate)) {
                ::DeleteFileW(temp);
                return FALSE;
            }
        } else {
            ::DeleteFileW(temp);
        }
        wcscpy(out, candidate);
        return TRUE;
    }
    return FALSE;
}

// ---- dialogs and shell ----------------------------------------------------------------------

BOOL BrowseFile(HWND owner, CString& path, BOOL open, const WCHAR* filter, const WCHAR* defaultExtension, DWORD flags)
{
    // Zero means "use the defaults", so a caller cannot ask for a dialog without any flags through
    // this parameter.
    if (flags == 0)
        flags = open ? (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST) : (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    CFileName file(path);
    CString folder = file.GetFolder(), name = file.GetFileName();
    CFileDialog dialog(open, defaultExtension, name, flags, filter, CWnd::FromHandle(owner));
    // The dialog receives a pointer, not a copy, so `folder` has to stay alive until DoModal
    // returns. A null pointer leaves the choice of the start folder to the system.
    dialog.m_ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.GetString();
    if (dialog.DoModal() != IDOK)
        return FALSE;
    path = dialog.GetPathName();
    return TRUE;
}

// Builds the '|'-separated filter that CFileDialog expects, closed by "||". Description "Text",
// extension "txt" and all-files text "All " give "Text (*.txt)|*.txt|All (*.*)|*.*||". The
// extension must come without a dot, since the patterns add their own.
BOOL BrowseFileWithFilter(HWND owner, CString& path, BOOL open, const WCHAR* description, const WCHAR* extension,
                          const WCHAR* allFilesText, DWORD flags)
{
    if (!description || !extension)
        return FALSE;
    CString filter;
    filter.Format(L" (*.%s)|*.%s|%s(*.*)|*.*||", extension, extension, allFilesText ? allFilesText : L"");
    return BrowseFile(owner, path, open, CString(description) + filter, extension, flags);
}

// A path that is not a shortcut passes unchanged and counts as success. A shortcut is replaced by
// its target, and if it has none the path keeps its old value.
BOOL ResolveShortcutPath(CString& path)
{
    if (!IsShortcutFile(path))
        return TRUE;
    ShortCutKeyProc link;
    CString target;
    if (!link.Resolve(nullptr, path, target, FALSE, 0) || target.IsEmpty())
        return FALSE;
    path = target;
    return TRUE;
}

BOOL GetTypeName(const WCHAR* path, CString& out)
{
    if (!path)
        return FALSE;
    SHFILEINFOW info{};
    if (!::SHGetFileInfoW(path, 0, &info, sizeof(info), SHGFI_TYPENAME))
        return FALSE;
    out = info.szTypeName;
    return TRUE;
}

// Fills the record from the directory entry alone, with times in UTC. A missing type name is no
// failure and leaves that field empty.
BOOL GetFileInfo(const WCHAR* path, FileInfoRecord* record)
{
    WIN32_FIND_DATAW data{};
    if (!record || !FindFile(path, &data))
        return FALSE;
    record->attributes = data.dwFileAttributes;
    record->creation = data.ftCreationTime;
    record->access = data.ftLastAccessTime;
    record->write = data.ftLastWriteTime;
    record->size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    CString type;
    GetTypeName(path, type);
    wcsncpy(record->typeName, type, 79);
    record->typeName[79] = 0;
    return TRUE;
}

// Succeeds only if the final target exists. After a failure the output may already hold the path
// or the target, so it must not be used without checking the result.
BOOL ResolveAndCheck(const WCHAR* path, CString& out)
{
    if (!path)
        return FALSE;
    out = path;
    return ResolveShortcutPath(out) && FileExists(out);
}

// ---- windows and dialog items -----------------------------------------------------------------

BOOL GetWindowSize(HWND window, RECT* rect)
{
    RECT r{};
    if (!rect || !::GetWindowRect(window, &r))
        return FALSE;
    *rect = {0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

int GetCheck(HWND dialog, int item)
{
    return static_cast<int>(::SendMessageW(::GetDlgItem(dialog, item), BM_GETCHECK, 0, 0));
}

void SetCheck(HWND dialog, int item, int check)
{
    ::SendMessageW(::GetDlgItem(dialog, item), BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

BOOL EnableItem(HWND dialog, int item, BOOL enable)
{
    HWND control = ::GetDlgItem(dialog, item);
    if (!control)
        return FALSE;
    ::EnableWindow(control, enable);
    return TRUE;
}

BOOL ShowItem(HWND dialog, int item, BOOL show)
{
    HWND control = ::GetDlgItem(dialog, item);
    if (!control)
        return FALSE;
    ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

// The rectangle mixes two meanings: left and top are the position in the parent's client area, but
// right and bottom hold width and height. MoveOrResize depends on this, and passing the result to
// a function that expects edges would be wrong. With a null parent the position stays in screen
// coordinates.
BOOL GetChildRect(HWND parent, HWND window, RECT* rect)
{
    RECT r{};
    if (!rect || !::GetWindowRect(window, &r))
        return FALSE;
    POINT topLeft = {r.left, r.top};
    if (parent)
        ::ScreenToClient(parent, &topLeft);
    *rect = {topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL GetPlacementRect(HWND parent, HWND window, RECT* rect)
{
    // The normal placement is where the window stands restored, also while it is minimised or
    // maximised. It comes in its own parent's client coordinates (the screen's for a top-level
    // window) and is taken over into `parent`'s.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!rect || !::GetWindowPlacement(window, &placement))
        return FALSE;
    const RECT& normal = placement.rcNormalPosition;
    POINT topLeft = {normal.left, normal.top};
    // GetParent returns the owner for a top-level window, whose coordinates are not relative to
    // that owner. The style test keeps the two cases apart, and null stands for the screen.
    HWND from = (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? ::GetParent(window) : nullptr;
    if (from != parent)
        ::MapWindowPoints(from, parent, &topLeft, 1);
    *rect = {topLeft.x, topLeft.y, normal.right - normal.left, normal.bottom - normal.top};
    return TRUE;
}

BOOL ClientToScreenPoint(HWND window, int x, int y, POINT* out)
{
    if (!out)
        return FALSE;
    *out = {x, y};
    return ::ClientToScreen(window, out);
}

// UpdateWindow sends the paint message directly instead of waiting for the queue, so the window is
// repainted before this returns, even in the middle of a long task.
BOOL RedrawNow(HWND window)
{
    if (!::InvalidateRect(window, nullptr, TRUE))
        return FALSE;
    return ::UpdateWindow(window);
}

// Copies exactly `length` bytes and adds the terminator, so the buffer needs length + 1 bytes. The
// source need not be terminated but must have that many bytes.
BOOL CopyCounted(const char* source, char* buffer, int length)
{
    if (!source || !buffer || length < 0)
        return FALSE;
    memcpy(buffer, source, static_cast<size_t>(length));
    buffer[length] = 0;
    return TRUE;
}

BOOL TrimTrailingBlanks(WCHAR* text)
{
    if (!text)
        return FALSE;
    WCHAR* end = text + wcslen(text);
    while (end > text) {
        WCHAR* prev = ::CharPrevW(text, end);
        if (*prev != L' ')
            break;
        *prev = 0;
        end = prev;
    }
    return TRUE;
}

// Brings the text to exactly `width` characters in place: with width 4, "ab" gains two blanks and
// "abcdef" is cut to "abcd". The caller's own buffer is changed, so it needs width + 1 characters,
// and so does `out` if given.
BOOL PadRight(WCHAR* text, WCHAR* out, int width)
{
    if (!text || width < 0)
        return FALSE;
    int n = static_cast<int>(wcslen(text));
    for (int i = n; i < width; ++i)
        text[i] = L' ';
    text[width] = 0;
    if (out)
        wcscpy(out, text);
    return TRUE;
}

BOOL CopyMid(const WCHAR* source, WCHAR* out, int start, int count)
{
    if (!source || !out || start < 0 || count < 0)
        return FALSE;
    int n = static_cast<int>(wcslen(source));
    // Start is limited first, so that n - start cannot turn negative below. For "report", start 4
    // and count 10, the count shrinks to 2 and the result is "rt"; a start past the end gives an
    // empty string.
    if (start > n)
        start = n;
    if (count > n - start)
        count = n - start;
    wmemcpy(out, source + start, static_cast<size_t>(count));
    out[count] = 0;
    return TRUE;
}

// Draws a raised or sunken frame inside the rectangle, depending on which colour is passed as
// light. The dark sides are painted last and therefore own the corners they share with the light
// ones, at the top right and bottom left.
BOOL DrawEdgeRect(HDC dc, const RECT* rect, COLORREF light, COLORREF dark, int width)
{
    if (!dc || !rect || width <= 0)
        return FALSE;
    const RECT& r = *rect;
    HBRUSH lightBrush = ::CreateSolidBrush(light), darkBrush = ::CreateSolidBrush(dark);
    RECT top = {r.left, r.top, r.right, r.top + width};
    RECT left = {r.left, r.top, r.left + width, r.bottom};
    RECT bottom = {r.left, r.bottom - width, r.right, r.bottom};
    RECT right = {r.right - width, r.top, r.right, r.bottom};
    ::FillRect(dc, &top, lightBrush);
    ::FillRect(dc, &left, lightBrush);
    ::FillRect(dc, &bottom, darkBrush);
    ::FillRect(dc, &right, darkBrush);
    ::DeleteObject(lightBrush);
    ::DeleteObject(darkBrush);
    return TRUE;
}

// Tells whether a point lies in the border band inside the rectangle: `height` is the thickness at
// top and bottom, `width` at the sides. Right and bottom edges are exclusive, so with right 100
// and width 4 the band covers x from 96 to 99.
BOOL HitTestFrame(const RECT* rect, int height, POINT point, int width)
{
    if (!rect || !::PtInRect(rect, point))
        return FALSE;
    return point.y < rect->top + height || point.y >= rect->bottom - height || point.x < rect->left + width ||
           point.x >= rect->right - width;
}

// The low word is the part of the window under the point, 1 to 7, or 0 when another window lies
// there. The high word comes from that other window's handle and is carried over while the point
// stays on this one. The result thus depends on the previous call, and the stored value is shared
// by all callers.
DWORD HitTestWindowPart(HWND window, POINT screenPoint)
{
    static DWORD last = 0;
    HWND under = ::WindowFromPoint(screenPoint);
    DWORD result;
    if (under != window) {
        result = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(under)) & 0xFFFF0000;
    } else {
        LRESULT hit = ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screenPoint.x, screenPoint.y));
        WORD part = 7;
        if (hit == HTCLIENT)
            part = 1;
        else if (hit == HTCAPTION)
            part = 2;
        else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
            part = 3;
        else if (hit == HTBORDER)
            part = 4;
        else if (hit == HTHSCROLL)
            part = 5;
        else if (hit == HTVSCROLL)
            part = 6;
        result = (last & 0xFFFF0000) | part;
    }
    last = result;
    return result;
}

// Finds a single-byte character in code page 932 text. The second byte of a double-byte character
// can have the same value as an ASCII character such as the backslash, so a plain strchr could
// stop in the middle of a character.
const char* FindCharDbcs(const char* text, char c)
{
    if (!text || !*text)
        return nullptr;
    for (const char* p = text; *p; ++p) {
        // The test of p[1] keeps a lead byte at the very end of the text from carrying the loop
        // past the terminator.
        if (::IsDBCSLeadByteEx(932, static_cast<BYTE>(*p)) && p[1]) {
            ++p;
            continue;
        }
        if (*p == c)
            return p;
    }
    return nullptr;
}

void SetWaitCursor()
{
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
}

namespace {
// Shared body of ResizeBy and MoveBy. GetChildRect gives position and size: for {10, 20, 100, 30}
// and dx 5, resizing makes the window 105 wide and moving puts its left edge at 15. The parent's
// client coordinates are required because SetWindowPos expects them for a child window.
BOOL MoveOrResize(HWND window, int dx, int dy, bool resize)
{
    RECT r{};
    if (!GetChildRect(::GetParent(window), window, &r))
        return FALSE;
    if (resize)
        return ::SetWindowPos(window, nullptr, 0, 0, r.right + dx, r.bottom + dy,
                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return ::SetWindowPos(window, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

BOOL ResizeBy(HWND window, int dx, int dy) { return MoveOrResize(window, dx, dy, true); }

BOOL MoveBy(HWND window, int dx, int dy) { return MoveOrResize(window, dx, dy, false); }

// Takes up to 50 characters of the item's text. An empty field or text that does not start with a
// number gives 0, which cannot be told from a typed 0.
double GetItemDouble(HWND dialog, int item)
{
    WCHAR text[51] = {};
    ::GetDlgItemTextW(dialog, item, text, 51);
    return _wtof(text);
}

// Builds the format string first and then applies it: width 8 and 2 decimals give "%-8.2f". The
// minus sign aligns to the left, so the padding falls at the end, where it is trimmed again before
// the text is set.
BOOL SetItemNumber(HWND dialog, int item, double value, int width, int decimals)
{
    CString format, text;
    if (decimals > 0) {
        format.Format(L"%%-%d.%df", width, decimals);
        text.Format(format.GetString(), value);
    } else {
        format.Format(L"%%-%dd", width);
        // The cast cuts towards zero, so half a unit is added away from zero first: 2.5 becomes 3
        // and -2.5 becomes -3.
        text.Format(format.GetString(), static_cast<int>(value >= 0 ? value + 0.5 : value - 0.5));
    }
    text.TrimRight(L' ');
    return ::SetDlgItemTextW(dialog, item, text);
}

// Position and size have the meaning described at GetChildRect, relative to the dialog's client
// area.
BOOL GetDlgItemRect(HWND dialog, int item, RECT* rect)
{
    HWND control = ::GetDlgItem(dialog, item);
    return control && GetChildRect(dialog, control, rect);
}

BOOL ResizeItemBy(HWND dialog, int item, int dx, int dy)
{
    HWND control = ::GetDlgItem(dialog, item);
    return control && ResizeBy(control, dx, dy);
}

BOOL MoveItemBy(HWND dialog, int item, int dx, int dy)
{
    HWND control = ::GetDlgItem(dialog, item);
    return control && MoveBy(control, dx, dy);
}

// ---- FileExtCheck -------------------------------------------------------------------------

BOOL FileExtCheck::IsKnownExtension(const WCHAR* path)
{
    if (!path)
        return FALSE;
    CFileName file(path);
    // The pointer refers to memory inside `file`, which therefore has to stay in scope during the
    // loop.
    const WCHAR* ext = file.GetExtension();
    // GetExtension hands back a lone "." for a name that ends in a dot; like a missing extension,
    // it matches nothing.
    if (!*ext || *ext == L'.')
        return FALSE;
    for (INT_PTR i = 0; i < m_extensions.GetSize(); ++i)
        if (m_extensions[i].CompareNoCase(ext) == 0)
            return TRUE;
    return FALSE;
}

// Shows the system dialog with one filter line per known extension plus a last one for all files.
// `path` supplies the start folder and name and is changed only when the user confirms. The two
// lists must have the same length, since they are walked with one index.
BOOL FileExtCheck::ShowFileDialog(HWND owner, CString* path, const WCHAR* title, BOOL open, DWORD flags)
{
    if (!path || m_extensions.GetSize() != m_descriptions.GetSize())
        return FALSE;
    CFileName file(*path);
    CString folder = file.GetFolder();
    CString pathExt = file.GetExtension();
    // Filter numbers start at 1, so entry i is number i + 1. The first filter stays chosen if the
    // path's extension is not in the list.
    int filterIndex = 1;
    for (INT_PTR i = 0; i < m_extensions.GetSize(); ++i)
        if (m_extensions[i].CompareNoCase(pathExt) == 0)
            filterIndex = static_cast<int>(i) + 1;
    // The API wants pairs of zero-terminated strings, closed by an additional zero: "Text",
    // "*.txt", "All", "*.*", then an empty one. A vector is used because such text contains zeros
    // in the middle.
    std::vector<WCHAR> filter;
    auto add = [&filter](const CString& s) {
        filter.insert(filter.end(), s.GetString(), s.GetString() + s.GetLength());
        filter.push_back(0);
    };
    for (INT_PTR i = 0; i < m_extensions.GetSize(); ++i) {
        add(m_descriptions[i]);
        add(L"*." + m_extensions[i]);
    }
    add(m_strAllFilesText);
    add(L"*.*");
    filter.push_back(0);
    WCHAR fileBuffer[MAX_PATH] = {};
    wcsncpy(fileBuffer, *path, MAX_PATH - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    // The address is taken only now that the list is complete, because adding to a vector can move
    // its storage.
    ofn.lpstrFilter = filter.data();
    ofn.nFilterIndex = static_cast<DWORD>(filterIndex);
    ofn.lpstrFile = fileBuffer;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder.IsEmpty() ? nullptr : folder.GetString();
    // Kept in a named variable so that the pointer stored in the structure is still valid when the
    // dialog runs; the same goes for `folder` and `defaultExtension`.
    CString defaultTitle = open ? m_strOpenTitle : m_strSaveTitle;
    ofn.lpstrTitle = title ? title : (defaultTitle.IsEmpty() ? nullptr : defaultTitle.GetString());
    ofn.Flags = flags ? flags : (open ? 5126 : 1030);
    // The first listed extension is what the dialog appends when the user types a name without
    // one.
    CString defaultExtension = m_extensions.GetSize() > 0 ? m_extensions[0] : CString();
    ofn.lpstrDefExt = defaultExtension.IsEmpty() ? nullptr : defaultExtension.GetString();
    BOOL ok = open ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
    if (ok)
        *path = fileBuffer;
    return ok;
}

BOOL FileExtCheck::CheckFile(const WCHAR* path)
{
    if (!path)
        return FALSE;
    CString resolved = path;
    // Bit 0 of the options makes the check follow shortcuts, so the target's extension is judged.
    // Without it the shortcut's own extension is what counts.
    if ((m_nOptions & 1) && !ResolveShortcutPath(resolved))
        return FALSE;
    return IsKnownExtension(resolved);
}

// Takes two '|'-separated lists that belong together by position: "Text|Log" and ".txt|log" add
// the pairs Text/txt and Log/log. The counts are compared before anything is stored, so a mismatch
// leaves the lists as they were. Entries are added to the existing ones, not put in their place.
BOOL FileExtCheck::SetFilter(const WCHAR* descriptions, const WCHAR* extensions)
{
    if (!descriptions || !extensions)
        return FALSE;
    CStringArray names, exts;
    CStringSP(descriptions).Split(names, L'|');
    CStringSP(extensions).Split(exts, L'|');
    if (names.GetSize() != exts.GetSize())
        return FALSE;
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
        CString ext = exts[i];
        // Extensions are stored without a dot, because IsKnownExtension compares them with
        // GetExtension's result and the dialog puts "*." in front.
        if (ext.GetLength() > 0 && ext[0] == L'.')
            ext = ext.Mid(1);
        m_descriptions.Add(names[i]);
        m_extensions.Add(ext);
    }
    return TRUE;
}

BOOL FileExtCheck::SetExtensions(const WCHAR* extensions)
{
    // The list doubles as its own descriptions, which keeps both arrays equally long as
    // ShowFileDialog requires.
    return SetFilter(extensions, extensions);
}
