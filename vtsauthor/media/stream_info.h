// Descriptions of single elementary streams and their header parsers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vtsauthor/vtsauthor.h"

namespace vts {

class CDVDStreamInfo {
public:
    CDVDStreamInfo() { Reset(); }
    virtual ~CDVDStreamInfo() = default;

    virtual int GetStreamKind() const { return MEDIA_STREAM_NONE; }
    int GetStreamId(DWORD* id, DWORD* subId) const;
    void GetInfo(MEDIA_STREAM_INFO* info) const;
    const MEDIA_STREAM_INFO& Info() const { return m_info; }
    void SetStreamId(DWORD id, DWORD subId) {
        m_streamId = id;
        m_subStreamId = subId;
    }

    virtual void Reset();
    // Fills the record from bytes that begin at the stream's first byte; 1 or 0.
    virtual int ParseHeader(const uint8_t* bytes, size_t length);
    // Reads the head of an elementary-stream file and parses it; 1 or 0.
    virtual int ParseFile(LPCWSTR path);

protected:
    int ParseFileHead(LPCWSTR path, size_t headBytes);

    DWORD m_streamId = 0;
    DWORD m_subStreamId = 0;
    MEDIA_STREAM_INFO m_info{};
};

class CDVDStreamInfoMPEGVideo : public CDVDStreamInfo {
public:
    static constexpr size_t kHeadBytes = 1 << 20;
    static constexpr size_t kMinimumBytes = 2048;
    int GetStreamKind() const override { return MEDIA_STREAM_MPEG_VIDEO; }
    int ParseHeader(const uint8_t* bytes, size_t length) override;
    int ParseFile(LPCWSTR path) override { return ParseFileHead(path, kHeadBytes); }
};

class CDVDStreamInfoMPEGAudio : public CDVDStreamInfo {
public:
    int GetStreamKind() const override { return MEDIA_STREAM_MPEG_AUDIO; }
    int ParseHeader(const uint8_t* bytes, size_t length) override;
    int ParseFile(LPCWSTR path) override { return ParseFileHead(path, 4); }
};

class CDVDStreamInfoDolbyAC3 : public CDVDStreamInfo {
public:
    int GetStreamKind() const override { return MEDIA_STREAM_AC3; }
    int ParseHeader(const uint8_t* bytes, size_t length) override;
    int ParseFile(LPCWSTR path) override { return ParseFileHead(path, 10); }
};

class CDVDStreamInfoLinearPCM : public CDVDStreamInfo {
public:
    int GetStreamKind() const override { return MEDIA_STREAM_LPCM; }
    int ParseHeader(const uint8_t* bytes, size_t length) override;
    int ParseFile(LPCWSTR path) override;
};

// The acceptance rules of CheckDVDFileStreamInfo.
int CheckStreamInfo(const MEDIA_STREAM_INFO* info, int pal, int target);

}  // namespace vts
