// The drivers' small system layer: the sleep every wait loop of the drivers goes through,
// and thin C-style wrappers over the system (INI keys, paths, files, folder searches,
// drives, memory, ticks, dates), two system checks and the library entry points.
//
// Conventions: 0 is success and 1 failure unless a line says otherwise; a failed system
// call is the only failure they know (the system's last error tells more). Paths and open
// handles are passed by reference: the address of the variable that holds them.
#pragma once

#include "platform/base/types.h"
#include "platform/kernel/globalmem.h"

struct WIN32_FIND_DATAA;

namespace drvutil {

// Sleeps the calling thread; returns 0. The waits are what real drives need between and after
// their slow operations. A test run against the emulated recorder, which answers every command
// at once, may cap each wait with DVDSUITE_DRIVE_WAIT_MS (milliseconds, read once per process).
DWORD SleepMs(DWORD milliseconds);
// Tests: every SleepMs calls the hook instead of sleeping (null restores sleeping).
void SetSleepMsHook(void (*hook)(DWORD milliseconds));

// ---- Records -------------------------------------------------------------------------------

// The system's date-and-time record without its day of the week; `zero` stays 0.
struct DateTime {
    WORD year, month, day, hour, minute, second, milliseconds, zero;
};
static_assert(sizeof(DateTime) == 16);

// Library attribute bits.
enum : DWORD { kAttrReadOnly = 1, kAttrHidden = 2, kAttrArchive = 4, kAttrSystem = 8, kAttrFolder = 16 };

// File information, 404 bytes.
struct FileInfo {
    DWORD attributes;  // library bits
    DWORD size;        // low part
    DateTime created;
    DateTime written;
    DateTime accessed;
    char longName[257];
    char shortName[91];
};
static_assert(sizeof(FileInfo) == 404);

// A heap record holding the address of a heap copy of a path.
struct PathObject {
    char* text;
};

// A folder search: the heap copy of its pattern ("%s\*.*") and the system search handle.
struct FolderSearch {
    char* pattern;
    HANDLE handle;  // null when no search is open
};

// ---- INI files -----------------------------------------------------------------------------

DWORD WriteIniString(const char* const* iniPath, const char* section, const char* key, const char* value);
DWORD WriteIniInt(const char* const* iniPath, const char* section, const char* key, int value);
// At most 255 bytes and a zero, default empty; 1 when nothing was read.
DWORD ReadIniString(const char* const* iniPath, const char* section, const char* key, char* output);
// Default 0; always returns 0.
DWORD ReadIniInt(const char* const* iniPath, const char* section, const char* key, int* output);

// ---- Path objects --------------------------------------------------------------------------

PathObject* NewPathObject(const char* text);  // null when memory is short
PathObject* JoinPath(const PathObject* folder, const char* fileName);
// The folder part, without a trailing separator unless it is a drive root ("C:\"); null
// when the path has no file-name part.
PathObject* GetParentFolder(const PathObject* path);
// A new temporary file ("VL" prefix) in the folder.
PathObject* NewTempFilePath(const char* const* folder);
void FreePathObject(PathObject* path);
DWORD CopyPathText(const char* const* path, char* output);
DWORD GetFileNamePart(const PathObject* path, char* output);
// 0 when shorter than 3 bytes or not found, 1 drive root, 2 folder, 3 file.
DWORD GetPathKind(const char* const* path);

// ---- Files ---------------------------------------------------------------------------------

// Access flags: 1 read, 2 write, 4 read and write; 0x20 share reading, 0x40 share writing;
// 8 create always, else open an existing file.
DWORD OpenFileHandle(const char* const* path, DWORD flags, HANDLE* handle);
DWORD CloseFileHandle(HANDLE* handle);
// Origin 1 the start, 2 the end, 3 the current position.
DWORD SeekFileHandle(HANDLE* handle, LONG distance, DWORD origin);
DWORD ReadFileHandle(HANDLE* handle, void* buffer, DWORD count);
DWORD WriteFileHandle(HANDLE* handle, const void* buffer, DWORD count);
DWORD GetFileInfo(const char* const* path, FileInfo* info);
DWORD GetFileSizeOf(const char* const* path, DWORD* size);
DWORD GetFileAttributesOf(const char* const* path, DWORD* bits);
DWORD SetFileAttributesOf(const char* const* path, DWORD bits);
// The last-write time as the system keeps it (universal time). Setting sets creation,
// access and write time alike.
DWORD GetFileDate(const char* const* path, DateTime* date);
DWORD SetFileDate(const char* const* path, const DateTime* date);
DWORD DeletePath(const char* const* path);
// Renames within the file's folder; the new path, or null on failure.
PathObject* RenameFile(const PathObject* path, const char* newName);
DWORD CreateFolder(const char* const* path);
DWORD RemoveFolder(const char* const* path);
PathObject* GetModuleFolderPath(HMODULE module);

// ---- Folder searches -----------------------------------------------------------------------

DWORD OpenFolderSearch(const char* const* folder, FolderSearch* search);
// next 0 starts a new search (closing one still open); 1 when there is no further entry.
DWORD FindFolderEntry(FolderSearch* search, FileInfo* info, DWORD next);
DWORD CloseFolderSearch(FolderSearch* search);

// ---- Drives --------------------------------------------------------------------------------

// A new 16-bit value (free it with FreeMemory): the letter's index, A = 0 ... Z = 25; 0 for
// anything else.
WORD* DriveIndexOfPath(const char* const* path);
// 1 removable, 2 fixed, 3 remote, 4 CD-ROM, 5 RAM disk, 0 otherwise.
DWORD GetDriveKind(DWORD driveIndex);
// Bytes as sectors per cluster x bytes per sector x clusters, held in 32 bits: a product
// that does not fit is clamped to 0xFFFFFFFF.
DWORD GetDiskSpace(DWORD driveIndex, DWORD* freeBytes, DWORD* totalBytes);
DWORD GetDiskGeometry(DWORD driveIndex, DWORD* sectorsPerCluster, DWORD* bytesPerSector);

// ---- Memory --------------------------------------------------------------------------------

// flags: 1 zero-filled, 2 fixed (else movable).
HGLOBAL AllocGlobalMemory(DWORD size, DWORD flags);
HGLOBAL FreeGlobalMemory(HGLOBAL handle);
void* LockGlobalMemory(HGLOBAL handle);
BOOL UnlockGlobalMemory(HGLOBAL handle);
// flag 1 zero-fills; null when short.
void* AllocMemory(DWORD size, DWORD flags);
void FreeMemory(void* memory);

// ---- Text, ticks, dates --------------------------------------------------------------------

// A new text (FreeMemory) in which every line break (CR LF, LF CR, a lone CR or LF) becomes
// CR LF with the flag set, else LF.
char* ConvertLineEnds(const char* text, BOOL crlf);
void PutLineEnd(char* output, BOOL crlf);
DWORD GetTickCountMs();
DWORD StartTickTimer(DWORD* output);
DWORD ElapsedTicks(DWORD start, DWORD* output);
DWORD GetLocalDateTime(DateTime* output);
DWORD GetLastErrorCode();
// direction non-zero: system attributes to library bits; 0 the reverse.
DWORD ConvertAttributes(DWORD bits, DWORD* output, DWORD direction);
// direction non-zero: system record to library record; 0 the reverse.
DWORD ConvertDateTime(SYSTEMTIME* system, DateTime* library, DWORD direction);
DWORD ConvertFindData(const WIN32_FIND_DATAA* found, FileInfo* info);

// ---- System checks and stubs ---------------------------------------------------------------

// 1 when the system is a server (product type 3) or a domain controller (2).
DWORD IsServerEdition();
// 1 when the calling thread's token belongs to the built-in Administrators group, asked
// through CheckTokenMembership of "ADVAPI32.dll"; 0 when not or when any step fails.
DWORD IsUserAdministrator();
DWORD ReturnZero();
void EmptyStub();
void EmptyStub2();
void EmptyStub3();

// The library entry of the reading driver and the legacy drivers: accepts every
// notification (1) and does nothing else.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
// Export 1 of the reading driver and the legacy drivers, the library's exit entry: 1.
int WEP();

}  // namespace drvutil
