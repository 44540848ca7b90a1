/*
 * Runs audio blocks through plug-ins of a filter library bound at run time. Load resolves the
 * entry points, opens the plug-ins and fills two parallel arrays, records and handles, indexed by
 * plug-in number minus one. BeginTrack turns a track's filter identifiers into an active list,
 * Process hands each block to that list in order, and EndTrack drops the borrowed identifiers.
 * Unload closes the plug-ins but keeps the library bound; the destructor and a new Load release
 * that too.
 */
#include "burnengine/image/track/filtermanager.h"

#include <cstring>
#include <new>
#include <string>

#include "drivers/core/utility.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/module.h"

namespace {

constexpr char kLibraryName[] = "VLFILMGR.DLL";
constexpr char kSettingsKey[] = "Software\\HALVERN\\Vell'sKETH9";
constexpr char kBaseFolder[] = "c:\\";

// The cast is unchecked, so the type of `out` has to match the export's real signature. A missing
// name leaves null in `out` and gives false.
template <class T>
bool Bind(HMODULE library, const char* name, T& out) {
    out = reinterpret_cast<T>(GetProcAddress(library, name));
    return out != nullptr;
}

}  // namespace

// 44,100 Hz 16-bit stereo PCM.
const FilterWaveFormat CFilterPlugInManager::kDefaultFormat = {1, 2, 44100, 176400, 4, 16, 0, 0};

// The order matters: plug-ins are closed and FilterFree is called while the library is still
// mapped, since both go through pointers into it.
CFilterPlugInManager::~CFilterPlugInManager() {
    Unload();
    if (m_started && m_filterFree) m_filterFree();
    FreeLibraryAndEntries();
}

// Nulling the pointers is what lets Unload and the FilterFree tests skip a library that is gone.
// The arrays are not released here, so Unload has to come first while plug-ins are open.
void CFilterPlugInManager::FreeLibraryAndEntries() {
    if (m_library) FreeLibrary(m_library);
    m_library = nullptr;
    m_started = 0;
    m_filterLoad = nullptr;
    m_filterFree = nullptr;
    m_filtersGetNum = nullptr;
    m_filterOpen = nullptr;
    m_filterGetId = nullptr;
    m_filterGetIconHandle = nullptr;
    m_filterGetString = nullptr;
    m_filterGetPlugInAttr = nullptr;
    m_filterInit = nullptr;
    m_filterFixup = nullptr;
    m_filterExecute = nullptr;
    m_filterConfig = m_filterIsEnable = m_filterSetConfig = m_filterGetConfig = nullptr;
    m_filterClose = nullptr;
}

int CFilterPlugInManager::Load(HMODULE module) {
    Unload();
    if (m_started && m_filterFree) m_filterFree();
    FreeLibraryAndEntries();

    char folder[MAX_PATH] = {};
    if (!drvcore::GetModuleFolder(module, folder, sizeof folder)) return 0;
    // The name is appended directly, so the folder has to arrive with its trailing separator.
    const std::string path = std::string(folder) + kLibraryName;
    m_library = LoadLibraryA(path.c_str());
    if (!m_library) return 0;
    // The chain stops at the first missing name. Entries that are bound but not called here, such
    // as FilterFixup, are still required.
    const bool bound = Bind(m_library, "FilterLoad", m_filterLoad) && Bind(m_library, "FilterFree", m_filterFree) &&
                       Bind(m_library, "FiltersGetNum", m_filtersGetNum) &&
                       Bind(m_library, "FilterOpen", m_filterOpen) && Bind(m_library, "FilterGetID", m_filterGetId) &&
                       Bind(m_library, "FilterGetIconHandle", m_filterGetIconHandle) &&
                       Bind(m_library, "FilterGetString", m_filterGetString) &&
                       Bind(m_library, "FilterGetPlugInAttr", m_filterGetPlugInAttr) &&
                       Bind(m_library, "FilterInit", m_filterInit) && Bind(m_library, "FilterFixup", m_filterFixup) &&
                       Bind(m_library, "FilterExecute", m_filterExecute) &&
                       Bind(m_library, "FilterConfig", m_filterConfig) &&
                       Bind(m_library, "FilterIsEnable", m_filterIsEnable) &&
                       Bind(m_library, "FilterSetConfig", m_filterSetConfig) &&
                       Bind(m_library, "FilterGetConfig", m_filterGetConfig) &&
                       Bind(m_library, "FilterClose", m_filterClose);
    if (!bound) {
        FreeLibraryAndEntries();
        return 0;
    }
    const int started = m_filterLoad(kSettingsKey, kBaseFolder);
    const int count = started ? m_filtersGetNum() : 0;
    if (count > 0) {
        m_records = new (std::nothrow) BYTE[static_cast<size_t>(count) * kFilterRecordSize];
        m_handles = new (std::nothrow) ULONG_PTR[static_cast<size_t>(count)];
    }
    // One array may exist without the other; delete[] accepts the null one.
    if (count <= 0 || !m_records || !m_handles) {
        delete[] m_records;
        delete[] m_handles;
        m_records = nullptr;
        m_handles = nullptr;
        m_filterFree();
        FreeLibraryAndEntries();
        return 0;
    }
    m_started = 1;
    for (int i = 0; i < count; ++i) {
        BYTE* record = m_records + static_cast<size_t>(i) * kFilterRecordSize;
        std::memset(record, 0, kFilterRecordSize);
        m_handles[i] = m_filterOpen(i);
        plat::PutLe32(record, static_cast<DWORD>(m_handles[i]));
        // The plug-in's block runs from byte 4 to 728, where the library name starts. The
        // identifier at 720 lies inside it, so GetId returns what the plug-in wrote.
        m_filterGetPlugInAttr(m_handles[i], record + kFilterAttrOffset);
        std::memcpy(record + kFilterLibraryOffset, kLibraryName, sizeof kLibraryName);
    }
    m_count = count;
    return count;
}

// With the count at zero Valid refuses every number and Process has nothing to run, so no closed
// handle is used again.
void CFilterPlugInManager::Unload() {
    if (m_handles && m_filterClose)
        for (int i = 0; i < m_count; ++i) m_filterClose(m_handles[i]);
    delete[] m_records;
    delete[] m_handles;
    m_records = nullptr;
    m_handles = nullptr;
    m_count = 0;
    m_activeCount = 0;
}

int CFilterPlugInManager::GetRecord(int number, BYTE* record) const {
    if (!Valid(number) || !record) return 0;
    std::memcpy(record, m_records + static_cast<size_t>(number - 1) * kFilterRecordSize, kFilterRecordSize);
    return 1;
}

DWORD CFilterPlugInManager::GetId(int number) const {
    if (!Valid(number)) return 0;
    return plat::GetLe32(m_records + static_cast<size_t>(number - 1) * kFilterRecordSize + kFilterIdOffset);
}

ULONG_PTR CFilterPlugInManager::GetIcon(int number) {
    return Valid(number) ? m_filterGetIconHandle(m_handles[number - 1]) : 0;
}

ULONG_PTR CFilterPlugInManager::Configure(int number, ULONG_PTR value) {
    return Valid(number) ? m_filterConfig(m_handles[number - 1], value) : 0;
}

ULONG_PTR CFilterPlugInManager::IsEnabled(int number, ULONG_PTR value) {
    return Valid(number) ? m_filterIsEnable(m_handles[number - 1], value) : 0;
}

ULONG_PTR CFilterPlugInManager::SetConfig(int number, ULONG_PTR value) {
    return Valid(number) ? m_filterSetConfig(m_handles[number - 1], value) : 0;
}

ULONG_PTR CFilterPlugInManager::GetConfig(int number, ULONG_PTR value) {
    return Valid(number) ? m_filterGetConfig(m_handles[number - 1], value) : 0;
}

// Identifiers no plug-in has are skipped, and a repeated one is started and run again: with
// plug-ins 1 and 2 having identifiers 9 and 7, the list 7, 9, 7 gives the active list 2, 1, 2.
int CFilterPlugInManager::BeginTrack(const int* filterIds, int count, ULONGLONG totalBytes,
                                     const FilterWaveFormat* format) {
    m_activeCount = 0;
    m_trackIds = filterIds;
    m_trackIdCount = filterIds ? count : 0;
    if (!format) format = &kDefaultFormat;
    for (int k = 0; k < m_trackIdCount && m_activeCount < kMaxActiveFilters; ++k) {
        for (int n = 1; n <= m_count; ++n) {
            if (GetId(n) != static_cast<DWORD>(filterIds[k])) continue;
            m_active[m_activeCount++] = n;
            // The byte total travels as two halves: 5,000,000,000 becomes low 705,032,704 and high
            // 1.
            m_filterInit(m_handles[n - 1], static_cast<DWORD>(totalBytes), static_cast<DWORD>(totalBytes >> 32),
                         format);
            break;
        }
    }
    return 1;
}

// Every active filter gets the same buffer, so each works on what the one before it left there.
int CFilterPlugInManager::Process(BYTE* data, DWORD bytes) {
    for (int k = 0; k < m_activeCount; ++k) {
        const int n = m_active[k];
        if (Valid(n)) m_filterExecute(m_handles[n - 1], data, bytes);
    }
    return 0;
}

// The identifiers belong to the track, so the pointer is dropped here. The active list stays until
// the next BeginTrack or Unload.
int CFilterPlugInManager::EndTrack() {
    m_trackIds = nullptr;
    m_trackIdCount = 0;
    return 0;
}
