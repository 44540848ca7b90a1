// Stateless support routines shared by the data track, the file-system builders and the
// earlier-session reader: wide-character folder listing, ISO 9660 dates, UTF-16 text,
// sector forms (2048, 2336, 2352 bytes), CD-ROM XA subheaders and sector arithmetic.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/base/wintime.h"
#include "platform/kernel/fileapi.h"

constexpr size_t kFromUtf16Capacity = 270;

class CFsRoutines {
public:
    HANDLE FindFirstEntryW(const char* pattern, WIN32_FIND_DATAA* out);
    BOOL FindNextEntryW(HANDLE search, WIN32_FIND_DATAA* out);
    void NarrowFindData(WIN32_FIND_DATAA* out, const WIN32_FIND_DATAW* wide);

    // Offset from UTC in 15-minute units, as the ISO 9660 date forms carry it.
    signed char GetZoneOffset();
    static signed char ZoneOffsetFrom(const TIME_ZONE_INFORMATION& zone, DWORD state);
    void MakeRecordDate(BYTE* out7, const SYSTEMTIME& time);
    void MakeDescriptorDate(BYTE* out17, const SYSTEMTIME& time);
    void ParseDescriptorDate(const char* digits16, SYSTEMTIME* time);
    void RecordDateToFileTime(FILETIME* out, const BYTE* record);
    void RecordDateToLocalFileTime(FILETIME* out, const BYTE* record);

    DWORD Utf16ByteLength(const char* text);
    // Allocated UTF-16 form of a code-page text (big-endian units with the flag); the
    // length excludes the terminator. Free with FreeUtf16.
    BYTE* ToUtf16(const char* text, DWORD* byteLength, BOOL bigEndian);
    void FreeUtf16(BYTE* buffer);
    // Converts length / 2 units into the caller's buffer of kFromUtf16Capacity bytes
    // (at most 269 text bytes, never a split character) and sets length to the text's
    // length. With the big-endian flag the units are first byte-swapped in place. The
    // buffer is the caller's: one shared by all callers would be overwritten by a reader
    // on another thread while the first still uses the name.
    char* FromUtf16(BYTE* data, DWORD* length, BOOL bigEndian, char* out);

    // Rewrites count sectors from one form to another in place; the buffer must hold
    // the larger of count × from and count × to bytes. 0 when memory runs out.
    int ConvertSectorForm(BYTE* buffer, DWORD count, DWORD modeCode, DWORD fromSize, DWORD toSize);
    void StampXaSubheaders(BYTE* buffer, DWORD count, const BYTE* lastSectorFlags, DWORD areaClass,
                           DWORD sectorSize);
    int IsDvdMinusProfile(DWORD profile);

    DWORD Scale(DWORD a, DWORD b, DWORD c) { return b ? c * (a / b) : 0; }
    ULONGLONG Scale64(ULONGLONG a, ULONGLONG b, ULONGLONG c) { return b ? (a / b) * c : 0; }
    DWORD RoundUp(DWORD a, DWORD b) { return b ? (a + b - 1) / b * b : a; }
    ULONGLONG RoundUp64(ULONGLONG a, ULONGLONG b) { return b ? (a + b - 1) / b * b : a; }
    DWORD Divide(DWORD a, DWORD b) { return b ? a / b : 0; }
    ULONGLONG Divide64(ULONGLONG a, ULONGLONG b) { return b ? a / b : 0; }
    DWORD Multiply(DWORD a, DWORD b) { return a * b; }
    ULONGLONG Multiply64(ULONGLONG a, ULONGLONG b) { return a * b; }
};
