// Reads produced VOB files back: cells and VOBUs from the navigation packs, the video and
// audio attributes, and the video presentation interval.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"

struct VobuRecord {
    int32_t startSector;
    int32_t endSector;
    int32_t startPtm;
    int32_t endPtm;
};

class CCellParam {
public:
    CCellParam(WORD vob, WORD cell) : vobId(vob), cellId(cell) {}
    virtual ~CCellParam() = default;
    int GetVobuCount() const { return static_cast<int>(vobus.size()); }
    int GetVobu(int index, int32_t* start, int32_t* end, int32_t* startPtm, int32_t* endPtm) const;
    void AddVobu(const VobuRecord& v) { vobus.push_back(v); }

    WORD vobId;
    WORD cellId;
    std::vector<VobuRecord> vobus;
};

// Percent 0..100 and the caller's object; 0 stops the scan.
typedef int (*AnalyzeProgressProc)(int percent, void* user);

class CAnalyzeVOB {
public:
    static constexpr int kMaxFiles = 9;

    CAnalyzeVOB() { Reset(); }
    virtual ~CAnalyzeVOB() = default;

    void Reset();
    int AddFile(LPCWSTR path);
    int Scan(AnalyzeProgressProc progress, void* user);
    int ProbeVideo();
    int ProbeAudio();
    int ReadPresentationInterval();

    void GetVideo(int* version, int* width, int* height, int* aspect, int* frameRate) const;
    void GetAudio(int* coding, int* quantization, int* sampleRate, int* channels) const;
    void GetPresentationInterval(int* start, int* end) const;
    int GetFileCount() const { return static_cast<int>(m_files.size()); }
    const wchar_t* GetFileName(int index) const;
    int GetPackCount(int index) const;
    int GetTotalPackCount() const;
    CCellParam* FindCell(WORD vobId, WORD cellId) const;
    int GetCellCount() const { return static_cast<int>(m_cells.size()); }
    CCellParam* GetCell(int index) const;
    // Appends a cell record; Scan builds its list through here.
    CCellParam* AddCell(WORD vobId, WORD cellId);
    bool Cancelled() const { return m_cancelled; }

private:
    std::vector<std::wstring> m_files;
    std::vector<int32_t> m_packCounts;
    std::vector<std::unique_ptr<CCellParam>> m_cells;
    int m_version, m_width, m_height, m_aspect, m_frameRate;
    int m_audioCoding, m_quantization, m_sampleRate, m_channels;
    int m_startPtm, m_endPtm;
    bool m_cancelled;
};
