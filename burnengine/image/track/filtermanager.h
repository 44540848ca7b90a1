// The file-filter plug-in manager: binds the outside filter library "VLFILMGR.DLL" found
// beside a given module, keeps one record per plug-in it offers, and passes the audio
// blocks of a track through the plug-ins a track names, in the order it names them.
#pragma once

#include <cstddef>

#include "burnengine/image/track/track.h"
#include "platform/base/types.h"

constexpr DWORD kFilterRecordSize = 1000;
constexpr DWORD kFilterAttrOffset = 4;     // the attribute block the plug-in fills
constexpr DWORD kFilterAttrSize = 724;
constexpr DWORD kFilterIdOffset = 720;     // the plug-in's filter identifier (32-bit)
constexpr DWORD kFilterLibraryOffset = 728;
constexpr int kMaxActiveFilters = 50;

// The audio format record handed to FilterInit (a wave format record: 18 bytes of fields
// and two of padding).
struct FilterWaveFormat {
    WORD formatTag;
    WORD channels;
    DWORD samplesPerSec;
    DWORD avgBytesPerSec;
    WORD blockAlign;
    WORD bitsPerSample;
    WORD extraSize;
    WORD padding;
};
static_assert(sizeof(FilterWaveFormat) == 20);
static_assert(offsetof(FilterWaveFormat, blockAlign) == 12);

// The library's entry points. Plug-in handles, icons and configuration values may hold
// pointers and travel pointer-sized.
extern "C" {
typedef int (*FilterLoadProc)(LPCSTR settingsKey, LPCSTR baseFolder);
typedef int (*FilterFreeProc)();
typedef int (*FiltersGetNumProc)();
typedef ULONG_PTR (*FilterOpenProc)(int index);
typedef ULONG_PTR (*FilterGetIconHandleProc)(ULONG_PTR plugIn);
typedef int (*FilterGetPlugInAttrProc)(ULONG_PTR plugIn, BYTE* attributes);
typedef int (*FilterInitProc)(ULONG_PTR plugIn, DWORD totalLow, DWORD totalHigh, const FilterWaveFormat* format);
typedef int (*FilterExecuteProc)(ULONG_PTR plugIn, BYTE* buffer, DWORD bytes);
typedef ULONG_PTR (*FilterValueProc)(ULONG_PTR plugIn, ULONG_PTR value);
typedef int (*FilterCloseProc)(ULONG_PTR plugIn);
}

class CFilterPlugInManager : public CAudioFilterHook {
public:
    CFilterPlugInManager() = default;
    ~CFilterPlugInManager() override;
    CFilterPlugInManager(const CFilterPlugInManager&) = delete;
    CFilterPlugInManager& operator=(const CFilterPlugInManager&) = delete;

    // Loads the library from the folder of `module` (null: the program) and opens every
    // plug-in; the plug-in count, or 0 when anything fails.
    int Load(HMODULE module);
    void Unload();
    int GetCount() const { return m_count; }
    // Plug-in numbers count from 1; a number outside 1..count gives 0.
    int GetRecord(int number, BYTE* record) const;
    DWORD GetId(int number) const;
    ULONG_PTR GetIcon(int number);
    ULONG_PTR Configure(int number, ULONG_PTR value);
    ULONG_PTR IsEnabled(int number, ULONG_PTR value);
    ULONG_PTR SetConfig(int number, ULONG_PTR value);
    ULONG_PTR GetConfig(int number, ULONG_PTR value);

    int BeginTrack(const int* filterIds, int count, ULONGLONG totalBytes, const FilterWaveFormat* format);
    int BeginTrack(const int* filterIds, int count, ULONGLONG streamBytes) override {
        return BeginTrack(filterIds, count, streamBytes, nullptr);
    }
    int Process(BYTE* data, DWORD bytes) override;
    int EndTrack() override;

    // The active list: plug-in numbers (from 1) in the order they run.
    int GetActiveCount() const { return m_activeCount; }
    int GetActive(int slot) const { return slot >= 0 && slot < m_activeCount ? m_active[slot] : 0; }

    static const FilterWaveFormat kDefaultFormat;

private:
    bool Valid(int number) const { return number >= 1 && number <= m_count && m_handles; }
    void FreeLibraryAndEntries();

    HMODULE m_library = nullptr;
    int m_started = 0;  // FilterLoad succeeded
    FilterLoadProc m_filterLoad = nullptr;
    FilterFreeProc m_filterFree = nullptr;
    FiltersGetNumProc m_filtersGetNum = nullptr;
    FilterOpenProc m_filterOpen = nullptr;
    void (*m_filterGetId)() = nullptr;
    FilterGetIconHandleProc m_filterGetIconHandle = nullptr;
    void (*m_filterGetString)() = nullptr;
    FilterGetPlugInAttrProc m_filterGetPlugInAttr = nullptr;
    FilterInitProc m_filterInit = nullptr;
    void (*m_filterFixup)() = nullptr;
    FilterExecuteProc m_filterExecute = nullptr;
    FilterValueProc m_filterConfig = nullptr;
    FilterValueProc m_filterIsEnable = nullptr;
    FilterValueProc m_filterSetConfig = nullptr;
    FilterValueProc m_filterGetConfig = nullptr;
    FilterCloseProc m_filterClose = nullptr;

    int m_count = 0;
    BYTE* m_records = nullptr;       // m_count records of kFilterRecordSize bytes
    ULONG_PTR* m_handles = nullptr;  // the whole plug-in handles (records keep 32 bits)
    const int* m_trackIds = nullptr; // owned by the track
    int m_trackIdCount = 0;
    int m_active[kMaxActiveFilters] = {};
    int m_activeCount = 0;
};
