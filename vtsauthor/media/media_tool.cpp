#include "vtsauthor/media/media_tool.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/base/byteorder.h"
#include "vtsauthor/media/demultiplex.h"
#include "vtsauthor/media/media_file.h"

namespace vts {

namespace {
// A stream object that cannot be allocated gives null: the probe then fails.
template <class T>
std::unique_ptr<T> New() {
    return std::unique_ptr<T>(new (std::nothrow) T);
}
}  // namespace

int DetectDVDFileType(LPCWSTR path) {
    CMediaReader reader;
    if (!path || !reader.Open(path)) return DVD_FILE_UNOPENED;
    uint8_t b[4];
    if (reader.Read(b, 4) != 4) return DVD_FILE_OTHER;
    const uint32_t v = plat::GetBe32(b);
    if (v >= 0xFFF80000u) return DVD_FILE_MPEG_AUDIO_ES;
    if (v == 0x000001B3u) return DVD_FILE_VIDEO_ES;
    if (v == 0x000001BAu) return DVD_FILE_PROGRAM_STREAM;
    if ((v >> 16) == 0x0B77u) return DVD_FILE_AC3_ES;
    return DVD_FILE_OTHER;
}

void CDVDMediaTool::Reset() {
    m_video.clear();
    m_audio.clear();
    m_path.clear();
    m_size = -1;
    m_type = DVD_FILE_OTHER;
}

const CDVDStreamInfo* CDVDMediaTool::Video(int index) const {
    return index >= 0 && index < VideoCount() ? m_video[index].get() : nullptr;
}

const CDVDStreamInfo* CDVDMediaTool::Audio(int index) const {
    return index >= 0 && index < AudioCount() ? m_audio[index].get() : nullptr;
}

int CDVDMediaTool::Open(LPCWSTR path) {
    if (!path) return 0;
    Reset();
    const int type = DetectDVDFileType(path);
    int64_t size;
    {
        CMediaReader reader;
        if (!reader.Open(path) || reader.Size() < 0) return 0;
        size = reader.Size();
    }
    m_size = size;
    m_path = path;
    m_type = type;

    auto fail = [this]() {
        Reset();
        return 0;
    };

    switch (type) {
        case DVD_FILE_PROGRAM_STREAM: {
            CDemultiplex demux;
            if (!demux.Open(path)) return fail();
            // The heads are read into a buffer made once, no larger than the file, and not
            // cleared: only the bytes read are parsed.
            const size_t headRoom = static_cast<size_t>(
                std::clamp<int64_t>(size, 1, static_cast<int64_t>(std::max(kVideoHeadBytes, kAudioHeadBytes))));
            std::unique_ptr<uint8_t[]> head(new (std::nothrow) uint8_t[headRoom]);
            if (!head) return fail();
            for (int i = 0; i < demux.VideoCount(); ++i) {
                StreamKey key;
                demux.GetVideoKey(i, &key);
                if (key.id < 0xE0 || key.id > 0xEF) continue;
                auto info = New<CDVDStreamInfoMPEGVideo>();
                if (!info) return fail();
                uint64_t got = std::min(kVideoHeadBytes, headRoom);
                if (!demux.ReadStreamHead(head.get(), &got, key)) return fail();
                if (!info->ParseHeader(head.get(), static_cast<size_t>(got))) return fail();
                info->SetStreamId(key.id, key.sub);
                m_video.push_back(std::move(info));
            }
            for (int i = 0; i < demux.AudioCount(); ++i) {
                StreamKey key;
                demux.GetAudioKey(i, &key);
                std::unique_ptr<CDVDStreamInfo> info;
                if (key.id >= 0xC0 && key.id <= 0xDF)
                    info = New<CDVDStreamInfoMPEGAudio>();
                else if (key.id == 0xBD && (key.sub & 0xF8) == 0x80)
                    info = New<CDVDStreamInfoDolbyAC3>();
                else if (key.id == 0xBD && (key.sub & 0xF8) == 0xA0)
                    info = New<CDVDStreamInfoLinearPCM>();
                else
                    continue;
                if (!info) return fail();
                uint64_t got = std::min(kAudioHeadBytes, headRoom);
                if (!demux.ReadStreamHead(head.get(), &got, key)) return fail();
                if (!info->ParseHeader(head.get(), static_cast<size_t>(got))) return fail();
                info->SetStreamId(key.id, key.sub);
                m_audio.push_back(std::move(info));
            }
            return 1;
        }
        case DVD_FILE_VIDEO_ES: {
            auto info = New<CDVDStreamInfoMPEGVideo>();
            if (!info || !info->ParseFile(path)) return fail();
            m_video.push_back(std::move(info));
            return 1;
        }
        case DVD_FILE_MPEG_AUDIO_ES: {
            auto info = New<CDVDStreamInfoMPEGAudio>();
            if (!info || !info->ParseFile(path)) return fail();
            m_audio.push_back(std::move(info));
            return 1;
        }
        case DVD_FILE_AC3_ES: {
            auto info = New<CDVDStreamInfoDolbyAC3>();
            if (!info || !info->ParseFile(path)) return fail();
            m_audio.push_back(std::move(info));
            return 1;
        }
        default:
            return fail();
    }
}

}  // namespace vts
