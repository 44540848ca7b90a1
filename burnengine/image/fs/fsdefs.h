// Shared definitions of the file tree and the file-system builders: internal result
// codes, sector type codes and the code-page text helpers every name comparison uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace fs {

// Internal result codes (the library maps them to its public error numbers).
enum : int {
    kOk = 0,
    kErrNotFound = 1201,
    kErrNoMemory = 1202,
    kErrSourceOpen = 1205,
    kErrSourceChanged = 1206,
    kErrSourceRead = 1207,
    kErrCreate = 1208,
    kErrOpenImage = 1209,
    kErrWrite = 1210,
    kErrDataSize = 1211,
    kErrReadImage = 1212,
    kErrCancelled = 1213,
    kErrTooManyFolders = 1226,
    kErrPathTooLong = 1236,
    kErrMoveIntoItself = 1238,
    kErrNoMoreEntries = 1239,
    kErrFileFolderClash = 1248,
    // A file of 4 GiB or more cannot be described by an ISO 9660 or Joliet directory
    // record (its data length is 32-bit); only the UDF layouts carry such files.
    kErrFileTooLargeForIso = 1256,
};

// Sector type codes kept by every builder.
enum : DWORD {
    kSectorMode1 = 0,      // 2048-byte Mode 1 sectors
    kSectorXaForm1 = 30,   // CD-ROM XA Mode 2 Form 1, handed out as 2336 bytes
    kSectorUdf = 38,
    kSectorUdfBridge = 39,
};

// Length in bytes of the character at p in the ANSI code page (1 or 2 under CP932,
// 1 to 4 under UTF-8); 0 at the terminator.
size_t AnsiCharBytes(const char* p);

// Upper-cases a code-page text in place. Multi-byte characters (CP932 lead and trail
// bytes, UTF-8 sequences) are stepped over unchanged, so a trail byte is never mapped.
void ToUpperSbcs(char* text, size_t length);
std::string UpperSbcs(const std::string& text);

// 1 when the code-page text ends with the suffix on a character boundary, else 0.
int EndsWithSbcs(const char* text, const char* suffix);

}  // namespace fs
