// The program-stream demultiplexer: lists the streams at the opening of a program stream,
// reads the first payload bytes of one stream, and splits streams into elementary-stream
// files with a timing file of picture time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vtsauthor/vtsauthor.h"

namespace vts {

// (stream_id, 0) for MPEG video and audio; (0xBD, sub-stream number) for private stream 1.
struct StreamKey {
    uint8_t id = 0;
    uint8_t sub = 0;
    bool operator==(const StreamKey& o) const { return id == o.id && sub == o.sub; }
};

// The sentinel the timing file carries for "no time stamp recorded".
constexpr double kTimingNone = 8589934590.0;

class CDemultiplex {
public:
    virtual ~CDemultiplex() = default;

    int Open(LPCWSTR path);
    void Reset();

    int VideoCount() const { return static_cast<int>(m_video.size()); }
    int AudioCount() const { return static_cast<int>(m_audio.size()); }
    int GetVideoKey(int index, StreamKey* key) const;
    int GetAudioKey(int index, StreamKey* key) const;

    // Copies up to *size payload bytes of one stream from the start of the file; *size
    // receives the bytes gathered. The optional callback sees whole percentages.
    int ReadStreamHead(uint8_t* buffer, uint64_t* size, StreamKey key,
                       DemultiplexProgressProc progress = nullptr, void* user = nullptr);

    int ExtractStreams(LPCWSTR videoPath, StreamKey videoKey, LPCWSTR audioPath,
                       StreamKey audioKey, LPCWSTR timingPath, DemultiplexProgressProc progress,
                       void* user);

private:
    bool Listed(const std::vector<StreamKey>& list, StreamKey key) const;

    std::wstring m_path;
    int64_t m_size = -1;
    std::vector<StreamKey> m_video;
    std::vector<StreamKey> m_audio;
};

}  // namespace vts
