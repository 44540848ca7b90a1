// CExif: the date and time a photograph was taken, read from the Exif data of a picture file
// (tag 0x9003, "YYYY:MM:DD HH:MM:SS" with a terminating zero), and the split of such texts
// into their parts. The picture browsers sort, group and compare pictures by it.
#pragma once

#include "platform/base/types.h"

class CExif {
public:
    CExif() = default;
    virtual ~CExif() = default;

    // 0 when the file does not exist or has no shooting date, −1 when the picture object
    // cannot be allocated, else the size in bytes of the whole property item (header and
    // value). `buffer` receives the value's first bytes, at most `size` and at most the value.
    int ReadShootingDate(LPCWSTR path, BYTE* buffer, int size);
    // TRUE with the shooting time as seconds since 1970-01-01 00:00 UTC, the Exif text taken
    // as local standard time; FALSE (and *time untouched) without a valid date: a missing
    // tag, fewer than six numbers, a negative or out-of-range part, a day the month lacks.
    BOOL GetShootingTime(LPCWSTR path, __int64* time);
    // Splits a date-time text (ANSI code page, 1 to 20 characters) at ':' and ' ' into year,
    // month, day, hour, minute and second, each copied into its buffer when that is not null
    // (each needs room for 21 characters). Only the parts present are written. false for an
    // empty or longer text.
    bool SplitDateTime(LPCSTR text, LPWSTR year, LPWSTR month, LPWSTR day, LPWSTR hour, LPWSTR minute,
                       LPWSTR second);
};
