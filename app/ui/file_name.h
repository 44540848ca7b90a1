// The program's file-name toolbox: CFileName (a path split into drive, folder, name and
// extension with operations that vary it), free functions for everyday file work (existence,
// folders, times, copying with a free-space check, temporary files, quoting, names, date and
// time texts, file dialogs, shell verbs) and small window and dialog-item utilities, and
// FileExtCheck (a list of file types that tests names and runs the file dialogs).
// Paths are wide strings of at most MAX_PATH (260) characters.
#pragma once

#include "platform/gui/afx/afxwin.h"
#include "platform/kernel/fileapi.h"

// ---- CFileName --------------------------------------------------------------------------

class CFileName {
public:
    explicit CFileName(const WCHAR* path = nullptr);
    virtual ~CFileName() = default;

    void SetPath(const WCHAR* path);
    const CString& GetPath() const { return m_path; }
    CString GetFileName();
    CString GetFolder();
    CString GetName();
    const WCHAR* GetExtension();
    CString GetTypeName();
    BOOL GetUniquePath(CString& out);
    BOOL ChangeExtension(CString& out, const WCHAR* extension);
    BOOL InsertBeforeExtension(CString& out, const WCHAR* text);
    BOOL MakeInFolder(CString& out, const WCHAR* folder);
    BOOL Append(CString& out, const WCHAR* part);
    BOOL Exists();

    CString m_path;
    WCHAR m_drive[3] = {};
    WCHAR m_folder[256] = {};
    WCHAR m_name[256] = {};
    WCHAR m_ext[256] = {};

private:
    void Split();
};

// ---- text and names -----------------------------------------------------------------------

BOOL TrimTrailingSpaces(WCHAR* text);
BOOL TakeExtension(CString& text);
BOOL SplitExtensionList(const WCHAR* filter, WCHAR separator, CStringArray& extensions);
BOOL SplitFirst(const WCHAR* filter, WCHAR separator, CString& out);
BOOL StripPrefix(const WCHAR* prefix, CString& text);
BOOL NormalizeFolderPath(const WCHAR* path, WCHAR* out);
BOOL FormatShortDate(const SYSTEMTIME& time, CString& out);
BOOL FormatShortTime(const SYSTEMTIME& time, CString& out);
BOOL FormatDateTime(const SYSTEMTIME& time, CString& out);
BOOL FormatFileTime(const FILETIME& time, CString& out);
BOOL FormatNow(CString& out);
ULONGLONG SizeToKB(DWORD sizeHigh, DWORD sizeLow);
BOOL FormatSizeKB(DWORD sizeHigh, DWORD sizeLow, CString& out);
BOOL ChangePathRoot(const WCHAR* oldRoot, const WCHAR* newRoot, CString& path);
BOOL GetCurrentFolder(WCHAR* out);
BOOL GetLongPathCase(WCHAR* path);
BOOL IsValidFileName(const WCHAR* name);
BOOL MakeNumberedPath(const WCHAR* folder, const WCHAR* prefix, const WCHAR* extension, int* counter, WCHAR* out);
BOOL QuotePath(WCHAR* out, const WCHAR* path);
BOOL IsValidNewFile(const WCHAR* path);

// ---- files and folders ----------------------------------------------------------------------

// Drive number 0 is the current drive, 1 is A:, 3 is C: and so on.
BOOL GetFreeSpace(int driveNumber, ULONGLONG* bytes);
BOOL RenameFile(const WCHAR* oldPath, const WCHAR* newPath);
BOOL GetModuleFolder(HMODULE module, WCHAR* out, int size);
BOOL GetProgramFolder(WCHAR* out, int size);
BOOL WriteBytes(HANDLE file, const void* data, DWORD length);
BOOL ReadBytes(HANDLE file, void* data, DWORD length, DWORD* read = nullptr);
BOOL SeekFile(HANDLE file, LONG distance, DWORD method);
BOOL CopyFileTo(const WCHAR* source, const WCHAR* target);
// Writes only when the volume that holds the file has room for `length` more bytes.
BOOL WriteChecked(HANDLE file, const void* data, DWORD length);
BOOL CopyBlock(HANDLE target, DWORD length, HANDLE source);
BOOL WriteNewLine(HANDLE file);
BOOL AppendFile(const WCHAR* target, const WCHAR* source);
BOOL CopyFileHead(const WCHAR* target, const WCHAR* source, DWORD length);
BOOL SplitFolderAndName(const WCHAR* path, CString& name, CString& folder);
BOOL SetTempFolder(const WCHAR* path);
BOOL GetTempFolder(WCHAR* out);
BOOL FileExists(const WCHAR* path);
BOOL FindFile(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL CreateFolder(const WCHAR* path);
BOOL RemoveFolder(const WCHAR* path);
BOOL GetFileTimes(const WCHAR* path, FILETIME* creation, FILETIME* access, FILETIME* write);
BOOL SetFileTimes(const WCHAR* path, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
BOOL ShowProperties(HWND window, const WCHAR* path);
BOOL ShowFind(HWND window, const WCHAR* folder);
int CompareVersion(DWORD majorA, DWORD minorA, DWORD majorB, DWORD minorB);
BOOL EqualQuad(ULONGLONG a, ULONGLONG b);
BOOL GetFileSizeKB(const WCHAR* path, ULONGLONG* kilobytes);
// Hands the file and parameters to the shell as they are (no command line is built).
BOOL Run(HWND window, const WCHAR* verb, const WCHAR* file, const WCHAR* parameters, const WCHAR* folder, int show,
         INT_PTR* result);
BOOL ReadTextLine(char* buffer, int size, HANDLE file);
BOOL DeleteFileIfExists(const WCHAR* path);
BOOL TestOpen(const WCHAR* path, DWORD mode);
BOOL GetTempFileInFolder(WCHAR* out, const WCHAR* prefix, UINT unique);
BOOL MakeTempFileWithExtension(const WCHAR* folder, const WCHAR* prefix, const WCHAR* extension, WCHAR* out,
                               BOOL keep);

// ---- dialogs and shell ----------------------------------------------------------------------

BOOL BrowseFile(HWND owner, CString& path, BOOL open, const WCHAR* filter, const WCHAR* defaultExtension,
                DWORD flags);
BOOL BrowseFileWithFilter(HWND owner, CString& path, BOOL open, const WCHAR* description, const WCHAR* extension,
                          const WCHAR* allFilesText, DWORD flags);
BOOL ResolveShortcutPath(CString& path);
BOOL GetTypeName(const WCHAR* path, CString& out);

struct FileInfoRecord {
    DWORD attributes;
    FILETIME creation;
    FILETIME access;
    FILETIME write;
    ULONGLONG size;
    WCHAR typeName[80];
};
BOOL GetFileInfo(const WCHAR* path, FileInfoRecord* record);
BOOL ResolveAndCheck(const WCHAR* path, CString& out);

// ---- windows and dialog items -----------------------------------------------------------------

BOOL GetWindowSize(HWND window, RECT* rect);
int GetCheck(HWND dialog, int item);
void SetCheck(HWND dialog, int item, int check);
BOOL EnableItem(HWND dialog, int item, BOOL enable);
BOOL ShowItem(HWND dialog, int item, BOOL show);
BOOL GetPlacementRect(HWND parent, HWND window, RECT* rect);
BOOL GetChildRect(HWND parent, HWND window, RECT* rect);
BOOL ClientToScreenPoint(HWND window, int x, int y, POINT* out);
BOOL RedrawNow(HWND window);
BOOL CopyCounted(const char* source, char* buffer, int length);
BOOL TrimTrailingBlanks(WCHAR* text);
BOOL PadRight(WCHAR* text, WCHAR* out, int width);
BOOL CopyMid(const WCHAR* source, WCHAR* out, int start, int count);
BOOL DrawEdgeRect(HDC dc, const RECT* rect, COLORREF light, COLORREF dark, int width);
BOOL HitTestFrame(const RECT* rect, int height, POINT point, int width);
DWORD HitTestWindowPart(HWND window, POINT screenPoint);
// First occurrence of `c` in a code page 932 text, stepping over double-byte pairs.
const char* FindCharDbcs(const char* text, char c);
void SetWaitCursor();
BOOL ResizeBy(HWND window, int dx, int dy);
BOOL MoveBy(HWND window, int dx, int dy);
double GetItemDouble(HWND dialog, int item);
BOOL SetItemNumber(HWND dialog, int item, double value, int width, int decimals);
BOOL GetDlgItemRect(HWND dialog, int item, RECT* rect);
BOOL ResizeItemBy(HWND dialog, int item, int dx, int dy);
BOOL MoveItemBy(HWND dialog, int item, int dx, int dy);

// ---- FileExtCheck -------------------------------------------------------------------------

class FileExtCheck {
public:
    FileExtCheck() = default;
    virtual ~FileExtCheck() = default;

    virtual BOOL IsKnownExtension(const WCHAR* path);
    virtual BOOL ShowFileDialog(HWND owner, CString* path, const WCHAR* title, BOOL open, DWORD flags);
    virtual BOOL ReservedHook(void*, void*, void*, void*, void*) { return FALSE; }
    virtual BOOL CheckFile(const WCHAR* path);

    // "|"-separated descriptions and extensions of equal count; FALSE stores nothing.
    BOOL SetFilter(const WCHAR* descriptions, const WCHAR* extensions);
    // Only the extensions (each also its own description); ".wmv|.asf".
    BOOL SetExtensions(const WCHAR* extensions);

    int m_nOptions = 0;
    CStringArray m_extensions;
    CStringArray m_descriptions;
    CString m_strAllFilesText;
    CString m_strOpenTitle;
    CString m_strSaveTitle;
};
