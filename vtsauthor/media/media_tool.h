// Probing a media file: its type, and the list of its video and audio streams with a parsed
// description of each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vtsauthor/media/stream_info.h"

namespace vts {

// The file-type code of GetDVDFileType, from the first four bytes.
int DetectDVDFileType(LPCWSTR path);

class CDVDMediaTool {
public:
    static constexpr size_t kVideoHeadBytes = 1 << 20;
    static constexpr size_t kAudioHeadBytes = 2048;

    CDVDMediaTool() { Reset(); }
    virtual ~CDVDMediaTool() = default;

    int Open(LPCWSTR path);
    void Reset();

    int FileType() const { return m_type; }
    int64_t FileSize() const { return m_size; }
    int VideoCount() const { return static_cast<int>(m_video.size()); }
    int AudioCount() const { return static_cast<int>(m_audio.size()); }
    const CDVDStreamInfo* Video(int index) const;
    const CDVDStreamInfo* Audio(int index) const;

private:
    std::wstring m_path;
    int64_t m_size = -1;
    int m_type = DVD_FILE_OTHER;
    std::vector<std::unique_ptr<CDVDStreamInfo>> m_video;
    std::vector<std::unique_ptr<CDVDStreamInfo>> m_audio;
};

}  // namespace vts
