// FilterInfo: reads DirectShow filter registrations (the merit in a filter's "FilterData"
// value) and decides whether the MainConcept MPEG decoder set may be relied on. The program's
// decoder policy and the encoder's grab stage use the same rule from this one library.
#pragma once

#include "platform/base/types.h"
#include "platform/registry/registry.h"

class FilterInfo {
public:
    FilterInfo() = default;
    virtual ~FilterInfo() = default;

    // The merit (second 32-bit little-endian word) of the "FilterData" value under `key`;
    // 0 when the key or value is missing, the value is not binary or its size changed.
    DWORD GetFilterMerit(HKEY hive, const wchar_t* key);
    // Merits of the registered MPEG video decoder (140), audio decoder (130) and splitter (120).
    DWORD GetMerit140();
    DWORD GetMerit130();
    DWORD GetMerit120();
    // The size of a value; 1 when the key cannot be opened or the value fits one byte.
    DWORD GetRegValueSize(const wchar_t* valueName, const wchar_t* key, HKEY hive);
    // Reads a binary value: FALSE unless the query succeeds and the value is REG_BINARY.
    BOOL ReadBinaryValue(HKEY hive, const wchar_t* key, const wchar_t* valueName, BYTE* buffer, DWORD* size);

    // Class ids of the MainConcept MPEG splitter (120), audio decoder (130) and video
    // decoder (140).
    static constexpr GUID kMcSplitter = {0x2BE4D120, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
    static constexpr GUID kMcAudioDecoder = {0x2BE4D130, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};
    static constexpr GUID kMcVideoDecoder = {0x2BE4D140, 0x6F2E, 0x4B3A, {0xB0, 0xBD, 0xE8, 0x80, 0x91, 0x72, 0x38, 0xDC}};

    // The shared rule: each of the three MainConcept filters can be created in process as an
    // IBaseFilter, and each merit (read 140, 130, 120) is at least 0x400000 (unsigned).
    static BOOL McDecodersUsable();
};
