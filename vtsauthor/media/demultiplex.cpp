#include "vtsauthor/media/demultiplex.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/base/byteorder.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/media/program_stream.h"

namespace vts {
namespace {

constexpr uint64_t kScanWindow = 72000;  // 0.8 s of the 90 kHz clock
constexpr size_t kOutputBuffer = 1 << 20;

bool IsVideoId(int code) { return code >= 0xE0 && code <= 0xEF; }
bool IsAudioId(int code) { return code >= 0xC0 && code <= 0xDF; }
bool IsAc3Sub(int sub) { return (sub & 0xF8) == 0x80; }
bool IsLpcmSub(int sub) { return (sub & 0xF8) == 0xA0; }
// Bytes that follow the sub-stream number in a private-stream-1 audio packet.
int PrivateHeaderBytes(int sub) { return IsAc3Sub(sub) ? 3 : IsLpcmSub(sub) ? 6 : -1; }

void PutLeDouble(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    plat::PutLe64(p, u);
}

}  // namespace

void CDemultiplex::Reset() {
    m_path.clear();
    m_size = -1;
    m_video.clear();
    m_audio.clear();
}

bool CDemultiplex::Listed(const std::vector<StreamKey>& list, StreamKey key) const {
    return std::find(list.begin(), list.end(), key) != list.end();
}

int CDemultiplex::GetVideoKey(int index, StreamKey* key) const {
    if (!key || index < 0 || index >= VideoCount()) return 0;
    *key = m_video[index];
    return 1;
}

int CDemultiplex::GetAudioKey(int index, StreamKey* key) const {
    if (!key || index < 0 || index >= AudioCount()) return 0;
    *key = m_audio[index];
    return 1;
}

int CDemultiplex::Open(LPCWSTR path) {
    Reset();
    CMediaReader reader;
    if (!path || !reader.Open(path) || reader.Size() < 0) return 0;
    m_size = reader.Size();
    m_path = path;

    CProgramStreamWalker walk(reader);
    uint8_t head[4];
    uint64_t firstScr = 0;
    if (reader.Read(head, 4) != 4 || !(head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) ||
        !walk.ParsePackHeader(firstScr))
        return Reset(), 0;
    if (reader.Read(head, 4) != 4 || !(head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBB) ||
        !walk.SkipSystemHeader())
        return Reset(), 0;

    for (;;) {
        int code = walk.NextStartCode();
        if (code < 0 || code == 0xB9) break;
        if (code == 0xBA) {
            uint64_t scr = 0;
            if (!walk.ParsePackHeader(scr)) continue;  // a broken pack: resynchronise
            if (scr > firstScr + kScanWindow) break;
        } else if (code == 0xBB) {
            if (!walk.SkipSystemHeader()) break;
        } else if (IsVideoId(code) || IsAudioId(code)) {
            auto& list = IsVideoId(code) ? m_video : m_audio;
            StreamKey key{static_cast<uint8_t>(code), 0};
            if (!Listed(list, key)) list.push_back(key);
            if (!walk.SkipPacket()) break;
        } else if (code == 0xBD) {
            int64_t payload = walk.ParsePesHeader(false, nullptr);
            if (payload < 0) break;
            if (payload == 0) continue;
            int sub = reader.ReadByte();
            if (sub < 0) break;
            if (IsAc3Sub(sub) || IsLpcmSub(sub)) {
                StreamKey key{0xBD, static_cast<uint8_t>(sub)};
                if (!Listed(m_audio, key)) m_audio.push_back(key);
            }
            reader.Skip(static_cast<uint64_t>(payload - 1));
        } else if (code >= 0xBC) {
            if (!walk.SkipPacket()) break;
        }
        // Codes below 0xB9 (elementary-stream start codes met while resynchronising) carry
        // no length: the search simply goes on.
    }
    return 1;
}

int CDemultiplex::ReadStreamHead(uint8_t* buffer, uint64_t* size, StreamKey key,
                                 DemultiplexProgressProc progress, void* user) {
    if (m_path.empty() || !buffer || !size || *size == 0) return 0;
    if (!Listed(m_video, key) && !Listed(m_audio, key)) return 0;
    CMediaReader reader;
    if (!reader.Open(m_path.c_str())) return 0;
    CProgramStreamWalker walk(reader);
    const uint64_t room = *size;
    uint64_t gathered = 0;
    int lastPercent = -1;
    *size = 0;
    while (gathered < room) {
        int code = walk.NextStartCode();
        if (code < 0 || code == 0xB9) break;
        if (code == 0xBA) {
            uint64_t scr;
            walk.ParsePackHeader(scr);
            continue;
        }
        if (code == 0xBB) {
            if (!walk.SkipSystemHeader()) break;
            continue;
        }
        if (code < 0xBC) continue;
        if (code != key.id) {
            if (!walk.SkipPacket()) break;
            continue;
        }
        int64_t payload = walk.ParsePesHeader(false, nullptr);
        if (payload < 0) break;
        if (code == 0xBD) {
            if (payload == 0) continue;
            int sub = reader.ReadByte();
            --payload;
            int skip = PrivateHeaderBytes(sub);
            if (sub != key.sub || skip < 0 || payload < skip) {
                reader.Skip(static_cast<uint64_t>(payload));
                continue;
            }
            reader.Skip(skip);
            payload -= skip;
        }
        uint64_t take = std::min<uint64_t>(payload, room - gathered);
        uint64_t got = reader.Read(buffer + gathered, take);
        gathered += got;
        if (got < take) break;
        reader.Skip(payload - take);
        if (progress) {
            int percent = static_cast<int>(gathered * 100 / room);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (!progress(percent, user)) {
                    *size = gathered;
                    return 0;
                }
            }
        }
    }
    *size = gathered;
    return 1;
}

int CDemultiplex::ExtractStreams(LPCWSTR videoPath, StreamKey videoKey, LPCWSTR audioPath,
                                 StreamKey audioKey, LPCWSTR timingPath,
                                 DemultiplexProgressProc progress, void* user) {
    if (m_path.empty() || (!videoPath && !audioPath)) return 0;
    if (videoPath && !Listed(m_video, videoKey)) return 0;
    if (audioPath && !Listed(m_audio, audioKey)) return 0;

    CMediaReader source;
    CMediaWriter video, audio, timing;
    auto fail = [&]() {
        source.Close();
        video.Close();
        audio.Close();
        timing.Close();
        DeleteMediaFile(videoPath);
        DeleteMediaFile(audioPath);
        DeleteMediaFile(timingPath);
        return 0;
    };
    if (!source.Open(m_path.c_str())) return 0;
    if (videoPath && !video.Create(videoPath, kOutputBuffer)) return fail();
    if (audioPath && !audio.Create(audioPath, kOutputBuffer)) return fail();
    if (timingPath && (!timing.Create(timingPath, 64 * 1024) || !timing.Seek(16))) return fail();

    const bool wantTiming = timing.IsOpen();
    // The minima start above every possible stamp; "none recorded" is written as the
    // sentinel value the multiplexer expects.
    constexpr double kNoMinimum = std::numeric_limits<double>::infinity();
    double videoMin = kNoMinimum, audioMin = kNoMinimum;
    int32_t pictureNumber = 0;
    uint8_t window[5] = {0, 0, 0, 0, 0};
    double previousPts = kNoTimeStamp;
    bool previousPtsTaken = false;
    int lastPercent = -1;
    std::vector<uint8_t> payloadBuffer;

    CProgramStreamWalker walk(source);
    for (;;) {
        int code = walk.NextStartCode();
        if (code < 0 || code == 0xB9) break;
        if (code == 0xBA) {
            uint64_t scr;
            walk.ParsePackHeader(scr);
        } else if (code == 0xBB) {
            if (!walk.SkipSystemHeader()) break;
        } else if (code < 0xBC) {
            continue;  // not a packet: keep searching
        } else if (video.IsOpen() && code == videoKey.id) {
            double pts = kNoTimeStamp;
            int64_t payload = walk.ParsePesHeader(wantTiming, &pts);
            if (payload < 0) break;
            // The payload goes behind the last five bytes of the previous payload, so a
            // picture start code split across packets is seen whole.
            payloadBuffer.resize(5 + static_cast<size_t>(payload));
            std::memcpy(payloadBuffer.data(), window, 5);
            uint8_t* data = payloadBuffer.data() + 5;
            size_t got = source.Read(data, static_cast<size_t>(payload));
            if (!video.Write(data, got)) return fail();
            if (wantTiming) {
                // A picture start code 00 00 01 00 at joined position p puts the picture
                // coding type in the byte at p + 5 (payload index p); the code began in
                // this packet when p >= 5.
                // A packet's time stamp belongs to the first picture that begins in it; later
                // pictures of the same packet get no entry: giving them the packet's stamp too
                // would time several pictures at one instant.
                const uint8_t* joined = payloadBuffer.data();
                const size_t end = got + 5;
                bool ptsTaken = false;
                for (size_t q = 2; q + 3 < end;) {
                    const void* hit = std::memchr(joined + q, 1, end - 3 - q);
                    if (!hit) break;
                    q = static_cast<const uint8_t*>(hit) - joined;
                    const size_t p = q - 2;
                    if (joined[p] == 0 && joined[p + 1] == 0 && joined[p + 3] == 0 && p + 5 < end) {
                        ++pictureNumber;
                        const int type = (joined[p + 5] >> 3) & 3;
                        bool& taken = p >= 5 ? ptsTaken : previousPtsTaken;
                        const double stamp = taken ? kNoTimeStamp : p >= 5 ? pts : previousPts;
                        taken = true;
                        if (type != 0 && stamp != kNoTimeStamp) {
                            uint8_t entry[12];
                            plat::PutLe32(entry, pictureNumber);
                            PutLeDouble(entry + 4, stamp);
                            if (!timing.Write(entry, sizeof entry)) return fail();
                            videoMin = std::min(videoMin, stamp);
                        }
                    }
                    ++q;
                }
                std::memcpy(window, joined + got, 5);  // the last five bytes seen
                previousPts = pts;
                previousPtsTaken = ptsTaken;
            }
            if (got < static_cast<size_t>(payload)) break;
        } else if (audio.IsOpen() && code == audioKey.id) {
            double pts = kNoTimeStamp;
            int64_t payload = walk.ParsePesHeader(wantTiming, &pts);
            if (payload < 0) break;
            if (code == 0xBD) {
                if (payload == 0) continue;
                int sub = source.ReadByte();
                --payload;
                int skip = PrivateHeaderBytes(sub);
                if (sub != audioKey.sub || skip < 0 || payload < skip) {
                    source.Skip(static_cast<uint64_t>(payload));
                    continue;
                }
                source.Skip(skip);
                payload -= skip;
            }
            payloadBuffer.resize(static_cast<size_t>(payload));
            size_t got = source.Read(payloadBuffer.data(), payloadBuffer.size());
            if (!audio.Write(payloadBuffer.data(), got)) return fail();
            if (pts != kNoTimeStamp) audioMin = std::min(audioMin, pts);
            if (got < payloadBuffer.size()) break;
        } else {
            if (!walk.SkipPacket()) break;
        }
        if (progress && m_size > 0) {
            int percent = static_cast<int>(source.Position() * 100 / static_cast<uint64_t>(m_size));
            if (percent != lastPercent) {
                lastPercent = percent;
                if (!progress(percent, user)) return fail();
            }
        }
    }

    if (video.IsOpen() && !video.Flush()) return fail();
    if (audio.IsOpen() && !audio.Flush()) return fail();
    if (wantTiming) {
        const double videoValue = videoMin == kNoMinimum ? kTimingNone : videoMin;
        const double audioValue = audioMin == kNoMinimum ? kTimingNone : audioMin;
        uint8_t tail[20];
        plat::PutLe32(tail, -1);
        PutLeDouble(tail + 4, -1.0);
        PutLeDouble(tail + 12, audioValue);
        uint8_t head[16];
        PutLeDouble(head, videoValue);
        PutLeDouble(head + 8, audioMin == kNoMinimum ? videoValue : audioValue);
        if (!timing.Write(tail, sizeof tail) || !timing.WriteAt(0, head, sizeof head) ||
            !timing.Flush())
            return fail();
    }
    return 1;
}

}  // namespace vts
