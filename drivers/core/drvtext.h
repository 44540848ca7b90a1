// The string-table scheme every drive driver follows, and the three operations of the
// drivers' shared core that work on a driver's table: loading one text in the user's
// language (or the host program's), the host-adapter message, and plain string appending.
#pragma once

#include "drivers/core/sff_context.h"

// Ids of a drive driver's string table. The recording library reads the low ids when it
// scans for drivers; the driver reads the high ids for its error texts. Every text from
// kDrvTextAdapterHeading up has an English twin at id + kDrvTextEnglishOffset.
enum DriverMessageIds : UINT {
    kDrvTextMarker = 1,          // generation marker, must begin with the library's own
    kDrvTextMustBeEmpty = 2,     // a non-empty entry rejects the driver
    kDrvTextClass = 5,           // driver class, decimal (absent: 0)
    kDrvTextExtraRows = 9,       // model rows beyond the first, decimal (absent: 0)
    kDrvTextModelBase = 10,      // row i: 10i+10 vendor, +11 product, +12..+15 numbers,
                                 // +16 media text, +17 more media text
    kDrvTextModelStride = 10,
    kDrvTextAdapterHeading = 5000,  // heading of every host-adapter error
    kDrvTextAdapterFirst = 5001,    // 5001..5011 host-adapter status texts
    kDrvTextAdapterOther = 5011,    // any status the table does not list
    kDrvTextAdapterAdvice = 5050,   // advice of every host-adapter error
    kDrvTextEnglishOffset = 10000,
    kDrvTextJapaneseLocale = 1041,
    kDrvTextMaxBytes = 254,         // longest text a driver loads (its buffers hold 255)
};

// Loads text `id` from the module's string table into `buffer` (255 bytes): the id itself
// when the low 16 bits of the user's default locale are 1041 (Japanese), id + 10000 under
// any other locale. A host program that named the language of its interface for the process
// (SetProcessPreferredUILanguages) gets that language instead. At most 254 bytes and a zero;
// a missing id leaves an empty text. Always returns 0.
DWORD LoadDriverText(const HMODULE* module, UINT id, char* buffer);

// The text id for a host-adapter (ASPI) completion status; 5011 for statuses not listed.
UINT AdapterStatusTextId(DWORD adapterStatus);

// The host-adapter message of an error record: text 5000, "\r\n" and the status text into
// `message` (511 bytes); text 5050 into `advice` (255 bytes). Returns 0.
DWORD GetAdapterErrorText(const HMODULE* module, const SffErrorRecord* record, char* message, char* advice);

// Appends the zero-terminated `source` to the zero-terminated `destination`; the caller
// sizes the destination.
void AppendString(char* destination, const char* source);
