// Small free functions shared by the recording library, the drive drivers, the CDDB client
// and the set-up helpers: 8-bit (ANSI code page) text checks, paths and files, number and
// time formats. Windows, menus, dialogs and drawing are in windowutil.h.
//
// Every text is an 8-bit string of the user's ANSI code page. Functions that return text
// return it in a buffer of their own that the next call of the same function (on the same
// thread) overwrites.
#pragma once

#include "platform/base/types.h"

namespace drvcore {

// ---- Code-page text checks -------------------------------------------------------------

// The valid-character table: for each byte value the Windows-1252 character's code point,
// or 0 for a byte that may not appear in a Windows path (control bytes, " * / < > ? |, and
// the bytes 1252 leaves undefined).
extern const WORD kValidPathChars[256];

// True when the byte is a lead byte of a double-byte character in the code page, by the
// fixed tables of 936, 949 and 950 (other pages: false).
bool IsTableLeadByte(UINT codePage, BYTE byte);

// 1 when every character of the text may appear in a Windows path. Double-byte characters
// of 936, 949 and 950 (by the lead-byte tables), of 932, and multi-byte UTF-8 sequences are
// stepped over whole; every single byte must be valid in kValidPathChars. A lead byte
// without its trail byte makes the text invalid.
BOOL IsValidPathText(LPCSTR text);
BOOL IsValidPathTextCp(LPCSTR text, UINT codePage);

// Copies source to destination (which must hold it), then upper-cases the ASCII letters of
// the single-byte characters while walking it as IsValidPathText does. 0 at the first
// invalid byte; the destination is converted up to that point.
BOOL UpperValidPathText(LPCSTR source, LPSTR destination);
BOOL UpperValidPathTextCp(LPCSTR source, LPSTR destination, UINT codePage);

// Upper-cases the single-byte characters of the first `length` bytes in place: under the
// Japanese user locale with the system's upper-casing, leaving double-byte characters
// alone; otherwise through UpperValidPathText (the result of which it returns).
BOOL ToUpperSbcs(LPSTR buffer, DWORD length);

// 1 when the text ends with the suffix byte for byte and that tail holds no (part of a)
// double-byte character; 0 for an empty suffix or a text shorter than the suffix.
BOOL EndsWithSbcs(LPCSTR text, LPCSTR suffix);

// The first occurrence of a single-byte character, stepping over double-byte characters;
// null and *index = 0 when absent.
LPCSTR FindCharSbcs(LPCSTR text, char character, int* index);

// ---- Paths and files ---------------------------------------------------------------------

// Drive and folder (with trailing backslash) of a module's file; the running program for a
// null module. FALSE when the module is unknown (folder is then "").
BOOL GetModuleFolder(HMODULE module, LPSTR folder, DWORD size);
// Drive and folder part of a path, with its trailing separator ("" when the path has none).
void GetFolderPart(LPCSTR path, LPSTR folder, DWORD size);
// `start` plus the number of times the last part can be stripped before only a root (or
// nothing) is left: "C:\a\b\c.txt" counts 3.
int PathDepth(LPCSTR path, int start);
// Size from a directory search; 0 when absent.
ULONGLONG GetFileSizeByName(LPCSTR path);
// Entries matching "*.*" in the folder, "." and ".." included; -1 when the search fails.
int CountFolderEntries(LPCSTR folder);
BOOL PathExists(LPCSTR path);
// Rebuilds the path component by component with the names the file system reports (real
// case). A trailing backslash is dropped. FALSE (and out = the input) when a component
// does not exist.
BOOL ExpandPathNames(LPCSTR path, LPSTR out, DWORD size);
BOOL IsWritableFolder(LPCSTR path);
// A new temporary file name in the folder when it is a writable folder (a bare "X:" gets a
// backslash), else in the temporary folder. out needs MAX_PATH bytes.
BOOL MakeTempFileName(LPCSTR folder, LPCSTR prefix, LPSTR out);
// Free bytes of the drive named by the path's first character are at least `size`.
BOOL HasFreeSpace(LPCSTR path, ULONGLONG size);
// Free and total bytes of drive A + index.
BOOL GetDiskSpace(int driveIndex, ULONGLONG* freeBytes, ULONGLONG* totalBytes);
// Label of drive A + index (label needs 261 bytes).
BOOL GetVolumeLabel(int driveIndex, LPSTR label);
// 0 when the path's volume is FAT16 and size > 2^31, or FAT32 and size > 2^32; else 1
// (also when the volume cannot be queried).
BOOL FitsFileSystem(LPCSTR path, ULONGLONG size);
BOOL IsWow64();
BOOL IsVistaFamily();
BOOL EnablePrivilege(LPCSTR name, BOOL on);

// ---- Numbers and time --------------------------------------------------------------------

// "%02d:%02d.%02d": minutes, seconds and frames of a block count (75 blocks a second).
LPCSTR FormatMsf(DWORD blocks);
// "%d (%02d:%02d.%02d)".
LPCSTR FormatBlocksMsf(DWORD blocks);
// Decimal with "," between groups of three digits.
LPCSTR FormatThousands(ULONGLONG value);
// Bytes rounded up to KiB (unless already KiB), grouped, followed by "KB".
LPCSTR FormatKilobytes(ULONGLONG value, BOOL isKilobytes);
// KiB = size / 1024 rounded up; whole = KiB / 1000; tenths = (KiB mod 1000 + 99) / 100, at
// least 1 for a non-zero size. The module's string `formatId` receives the grouped whole
// number for its "%s" and the tenths for its "%d" (other conversions are copied as text).
// Returns the length written.
int FormatMegabytes(LPSTR out, DWORD size, HMODULE module, UINT formatId, ULONGLONG bytes);
// 100 when equal; 0 when done is 0; else 100 / total × done truncated, at least 1.
int Percent(DWORD total, DWORD done);
// "date time" with the short date and the time without seconds; converts to local time
// unless `isLocal`.
LPCSTR FormatFileTime(const FILETIME* time, BOOL isLocal);
inline ULONGLONG MakeUInt64(DWORD high, DWORD low) {
    return (static_cast<ULONGLONG>(high) << 32) | low;
}
// Reads a string resource as a decimal number and keeps it for GetLoadedNumber.
int LoadNumberResource(HMODULE module, UINT id);
int GetLoadedNumber();
// Waits on the tick counter until the time has passed.
void BusyWait(DWORD milliseconds);
// Loads a string resource into the next of three 512-byte buffers.
LPCSTR LoadResString(HMODULE module, UINT id);

// The window, menu, dialog and drawing half of the library is in windowutil.h
// (drivers_core_ui, which links the window layer; the drivers do not need it).

// ---- Small records -------------------------------------------------------------------------

// A pair of 32-bit values used by the image builders and the track list.
struct ValuePair {
    DWORD first = 0;
    DWORD second = 0;
    void Clear() { first = second = 0; }
    BOOL CopyFrom(const ValuePair& other) { *this = other; return TRUE; }
    BOOL CopyTo(ValuePair& other) const { other = *this; return TRUE; }
};

// The Super Video CD builder's query that has nothing to report.
inline int SvcdBuilderQuery() { return 0; }

// ---- UDF ----------------------------------------------------------------------------------

// The descriptor CRC of UDF (ECMA-167) tags: CRC-16 with the CCITT polynomial 0x1021 by
// table, initial value 0, no final inversion. 0 for no bytes.
WORD UdfCrc16(const BYTE* data, DWORD length);

}  // namespace drvcore
