// The packet loop of the multiplexer: reads the access-unit records back, models the two
// decoder buffers and writes one pack per sector (video, audio, padding or navigation
// pack), then the end sector. Every sector is exactly the preset's sector size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "encoder/common/engine_state.h"
#include "encoder/mux/mux_engine.h"
#include "platform/kernel/fileapi.h"

namespace mpegenc {

namespace {

// Time spans here count ticks of the 27 MHz system clock, so 13,500,000 ticks are 0.5 s and
// 2,700,000 are 0.1 s.
constexpr double kHalfSecond = 13500000.0;
constexpr double kTenthSecond = 2700000.0;
constexpr int kMaxSector = 8192;
// Finished sectors collect in memory until they reach 1 MiB, which keeps the number of writes
// small.
constexpr size_t kOutputChunk = 1 << 20;
// Rounds in a row without a data packet after which the loop gives up (a buffer smaller
// than one packet would otherwise keep it padding forever).
constexpr int64_t kMaxIdleRounds = 1000000;

// Decoder buffer model: queued byte counts with the time they leave the buffer.
struct BufferNode {
    double bytes;
    // In 27 MHz ticks, on the same scale as the loop's clock.
    double time;
    BufferNode* next;
};

// A linked queue in which `used` equals the sum of the queued entries' bytes. It has no
// destructor, so the owner must call Clear; PacketLoop::Close does.
struct StdBuffer {
    double capacity = 0;
    double used = 0;
    BufferNode* head = nullptr;
    BufferNode* tail = nullptr;

    // When memory is short the queue and `used` stay as they were and the engine error is set.
    bool Push(double bytes, double time) {
        auto* n = new (std::nothrow) BufferNode{bytes, time, nullptr};
        if (!n) {
            engine_set_error(kEngineOutOfMemory);
            return false;
        }
        (tail ? tail->next : head) = n;
        tail = n;
        used += bytes;
        return true;
    }
    // Walks the whole queue through a pointer to the incoming link, so an entry is removed
    // wherever it stands and the times need not be in order. With times 10, 30, 20 and now = 20,
    // the first and third go and 30 stays.
    void Drain(double now) {
        BufferNode** link = &head;
        // Rebuilt during the walk as the last entry that survives; a stale tail would let the next
        // Push write into a deleted node.
        tail = nullptr;
        while (*link) {
            BufferNode* n = *link;
            if (n->time <= now) {
                used -= n->bytes;
                *link = n->next;
                delete n;
            } else {
                tail = n;
                link = &n->next;
            }
        }
    }
    // Takes bytes back from the newest entry.
    void GiveBack(double bytes) {
        // With the queue drained there is no entry to shrink, and `used` must not change either.
        if (!tail) return;
        tail->bytes -= bytes;
        used -= bytes;
    }
    double Free() const { return capacity - used; }
    void Clear() {
        while (head) {
            BufferNode* n = head->next;
            delete head;
            head = n;
        }
        tail = nullptr;
        used = 0;
    }
};

// One input with its record cursor. A record describes an access unit's length and times, while
// its bytes come from `es` in file order; `remaining` and `esPos` keep the two in step.
struct Stream {
    bool present = false;
    HANDLE es = INVALID_HANDLE_VALUE;
    std::FILE* records = nullptr;
    bool exhausted = false;     // the record file has no more records
    // The current record.
    uint32_t remaining = 0;     // bytes not sent yet, inserted header bytes included
    // These bytes come from the saved sequence header and not from `es`, so they must not move
    // `esPos`.
    uint32_t insert = 0;        // saved-header bytes at the head of `remaining`
    double dts = 0, pts = 0;
    int type = 0, flags = 0;
    uint32_t headerBytes = 0;
    // True from the reading of a record until Take first runs on it, so it tells that the next
    // packet would begin with the start of an access unit.
    bool fresh = false;
    double offset = 0;          // added to every time stamp read
    double esPos = 0;           // bytes read from the elementary stream
    StdBuffer buffer;
    // While set, packets carry the buffer size field. It is cleared after a stream's first packet
    // for mux type 4 and stays set for the other types.
    bool stdPending = true;
    // The unit of stdSize follows stdScale: 128 bytes for scale 0, 1024 bytes for scale 1.
    int id = 0, stdScale = 0, stdSize = 0;
    bool HasBytes() const { return present && remaining > 0; }
};

// Time-stamp decision: 0 none, 1 PTS, 2 PTS and DTS.
struct Stamp {
    int mode = 0;
    double pts = 0, dts = 0;
};

// Run drives the loop: each round moves the clock, drains both buffer models, then picks at most
// one sector to write. An output method pulls bytes with Take, which also queues them in the
// model, has the sector built in `sector_`, passes it to Emit and lets Advance load the next
// record. Emit gathers sectors in `pending_`, which Flush writes.
class PacketLoop {
public:
    explicit PacketLoop(MuxRun& run) : run_(run), p_(run.p), mpeg2_(run.p.muxType >= 2) {}
    // The destructor closes the files on all the early returns of Run as well.
    ~PacketLoop() { Close(); }
    int Run();

private:
    bool Open();
    void Close();
    int ReadRecord(Stream& s, bool video);
    bool Advance(Stream& s, bool video);
    // Which time stamps the packet that starts the current record carries.
    Stamp mpeg_mux_timestamp_mode(const Stream& s, bool video) const;
    bool Take(Stream& s, int room, int* taken, int* inserted);
    // The sector writers: one pack each (a video, an audio or a padding packet, a DVD
    // navigation pack, the end sector), built and written.
    bool mpeg_mux_output_video();
    bool mpeg_mux_output_audio();
    bool mpeg_mux_output_padding();
    bool mpeg_mux_output_nav_pack();
    bool mpeg_mux_output_end();
    // Builds a data packet's sector in the sector buffer: its length, or -1 with the engine
    // error set when the stream cannot be read.
    int mpeg_mux_build_sector(Stream& s, bool video, int payload, int taken, int inserted, const Stamp& st,
                              int zeros, bool endCode);
    int mpeg_mux_build_system_header(uint8_t* b, bool video, bool audio) const;
    // Writes the sector buffer's first `length` bytes (a whole sector, else engine error 7).
    bool Emit(int length);
    bool Flush();

    MuxRun& run_;
    const MuxParams& p_;
    const bool mpeg2_;
    Stream v_, a_;
    bool lpcm_ = false;
    // J_ is the payload of a video packet in bytes, I_ that of an audio packet, and rate_ the mux
    // rate in units of 50 bytes per second.
    int J_ = 0, I_ = 0, rate_ = 0;
    // W_ is the clock ticks per sector, Sa_ the whole audio sectors per second, scr_ the clock of
    // the current sector, and slack_ the ticks the clock may still skip ahead in a variable-rate
    // stream.
    double W_ = 0, Sa_ = 0, scr_ = 0, audioFrameTicks_ = 0, slack_ = 0;
    bool systemPending_ = true, navPending_ = false, audioStarted_ = false, vbr_ = false;
    // Becomes 1 once the Video CD pack that announces the video is built while an audio stream is
    // still to be announced.
    int vcdSystemStage_ = 0;
    int64_t sectors_ = 0, recordsRead_ = 0;
    HANDLE out_ = INVALID_HANDLE_VALUE;
    std::vector<uint8_t> pending_;
    // Builders write first and Emit checks the length afterwards, so the array is larger than the
    // largest sector Run accepts.
    uint8_t sector_[kMaxSector + 4096] = {};
    std::vector<uint8_t> data_;
};

// A request for no bytes succeeds without touching the handle. A short read at the end of the file
// also succeeds, so callers must look at `got`.
bool ReadHandle(HANDLE h, uint8_t* buf, int n, DWORD* got) {
    *got = 0;
    return n <= 0 || ReadFile(h, buf, static_cast<DWORD>(n), got, nullptr);
}

bool PacketLoop::Open() {
    // A stream's elementary file for reading and its record file rewound.
    auto open = [](Stream& s, bool present, const std::wstring& name, std::FILE* records) {
        s.present = present;
        // An absent stream counts as opened and keeps its invalid handle, which Close then skips.
        if (!present) return true;
        s.es = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        s.records = records;
        // The flush and the seek to the start are what C requires between writing and reading the
        // same FILE.
        if (s.es != INVALID_HANDLE_VALUE && records && std::fflush(records) == 0 &&
            std::fseek(records, 0, SEEK_SET) == 0)
            return true;
        engine_set_error(kEngineCannotOpen);
        return false;
    };
    if (!open(v_, (run_.streams & 1) != 0, run_.videoName, run_.videoRecords) ||
        !open(a_, (run_.streams & 2) != 0, run_.audioName, run_.audioRecords))
        return false;
    // CREATE_ALWAYS empties an existing file, so this comes after both inputs have opened; a
    // missing input then leaves an earlier output intact.
    out_ = CreateFileW(run_.outputName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out_ == INVALID_HANDLE_VALUE) {
        engine_set_error(kEngineCannotOpen);
        return false;
    }
    return true;
}

// Handles are reset after closing, so a second call does nothing more. The record files are left
// alone because mux_close_records owns that step.
void PacketLoop::Close() {
    for (Stream* s : {&v_, &a_}) {
        if (s->es != INVALID_HANDLE_VALUE) CloseHandle(s->es);
        s->es = INVALID_HANDLE_VALUE;
        s->buffer.Clear();
    }
    if (out_ != INVALID_HANDLE_VALUE) {
        // After a failed or cancelled run this still writes the sectors gathered so far; the
        // result is not looked at here.
        Flush();
        CloseHandle(out_);
    }
    out_ = INVALID_HANDLE_VALUE;
}

// 1 a record was read (fresh, offsets added), 0 the file is exhausted, -1 a failed read.
int PacketLoop::ReadRecord(Stream& s, bool video) {
    // Sized for the larger video record; an audio record uses the first 16 bytes.
    uint8_t b[kVideoRecordSize];
    const size_t size = video ? kVideoRecordSize : kAudioRecordSize;
    const size_t got = std::fread(b, 1, size, s.records);
    if (got != size) {
        // Zero bytes at the end of the file is the normal end, while part of a record is a failed
        // read.
        if (got == 0 && std::feof(s.records)) {
            s.exhausted = true;
            // Clearing `remaining` makes HasBytes false and so ends the main loop. dts and pts
            // keep the last record's values, which bytes handed back by the Video CD ending still
            // need when they are queued again.
            s.remaining = s.insert = 0;
            s.type = s.flags = 0;
            s.fresh = false;
            return 0;
        }
        engine_set_error(kMuxReadFailed);
        return -1;
    }
    if (video) {
        const VideoAccessUnit u = mux_unpack_video_record(b);
        s.remaining = u.length;
        // The offset is still 0 when Run reads the first record of each stream; Run adds it to
        // those records itself.
        s.dts = u.dts + s.offset;
        s.pts = u.pts + s.offset;
        s.type = u.type;
        s.flags = u.flags;
        s.headerBytes = u.headerBytes;
    } else {
        const AudioAccessUnit u = mux_unpack_audio_record(b);
        s.remaining = u.length;
        s.pts = s.dts = u.pts + s.offset;
        s.type = s.flags = 0;
        s.headerBytes = 0;
    }
    s.insert = 0;
    s.fresh = true;
    ++recordsRead_;
    return 1;
}

// After a packet: an emptied record gives way to the next one.
bool PacketLoop::Advance(Stream& s, bool video) {
    // A record with bytes left goes on in the next packet, and an exhausted file is not read
    // again.
    if (s.remaining > 0 || s.exhausted) return true;
    return ReadRecord(s, video) >= 0;
}

Stamp PacketLoop::mpeg_mux_timestamp_mode(const Stream& s, bool video) const {
    Stamp st;
    st.pts = s.pts;
    st.dts = s.dts;
    if (!video) st.mode = 1;
    else if (s.type == 1) st.mode = 2;
    else if (s.type == 2) st.mode = p_.timestampPictures == 2 ? 0 : 2;
    else if (s.type == 3) st.mode = p_.timestampPictures == 0 ? 1 : 0;
    return st;
}

// Moves up to `room` bytes of the current record into the packet and the decoder buffer.
bool PacketLoop::Take(Stream& s, int room, int* taken, int* inserted) {
    // With 5150 bytes remaining, 150 of them inserted, and room for 2000, the packet takes 2000:
    // 150 header bytes and 1850 from the file, which leaves 3150. The counts are added to `taken`
    // and `inserted`, as one packet may call this for several records.
    const uint32_t t = std::min<uint32_t>(s.remaining, static_cast<uint32_t>(room));
    // The decoding time passes through its timecode form and back, so the model drains at the time
    // the stream can express.
    if (t > 0 && !s.buffer.Push(t, timecode_ticks(mux_timecode(s.dts, mpeg2_)))) return false;
    // Inserted bytes stand at the head of the record and are therefore used up first.
    const uint32_t ins = std::min(s.insert, t);
    s.insert -= ins;
    *inserted += static_cast<int>(ins);
    s.remaining -= t;
    *taken += static_cast<int>(t);
    s.fresh = false;
    return true;
}

// Fills one packet with the current record and as many following ones as fit. The packet has room
// for one stamp, and the first picture that qualifies supplies it.
bool PacketLoop::mpeg_mux_output_video() {
    Stream& s = v_;
    Stamp st;
    bool decided = false;
    const int saved = run_.video.savedHeaderLength;
    if (s.fresh) {
        if (p_.alignIPictures && s.type == 1 && !(s.flags & 1) && saved > 0) {
            s.insert = static_cast<uint32_t>(saved);
            s.remaining += static_cast<uint32_t>(saved);
            // The picture start code moves back by the same amount, and the stamp test below
            // measures from headerBytes.
            s.headerBytes += static_cast<uint32_t>(saved);
        }
        st = mpeg_mux_timestamp_mode(s, true);
        decided = true;
        // Time beyond half a second before decoding is time the clock may skip: a picture due in
        // 27,000,000 ticks gives a slack of 13,500,000.
        if (vbr_) slack_ = std::max(0.0, s.dts - scr_ - kHalfSecond);
    }
    int taken = 0, inserted = 0;
    if (!Take(s, J_, &taken, &inserted)) return false;
    while (taken < J_ && s.remaining == 0) {
        // Reading again after the end is harmless: it returns 0 and leaves the loop.
        const int r = ReadRecord(s, true);
        if (r < 0) return false;
        if (r == 0) break;
        if (p_.alignIPictures && s.type == 1) break;  // the I picture opens the next packet
        // A stamp belongs to a picture whose start code begins in this packet. With J_ = 2000 and
        // 1900 bytes taken, 99 header bytes put its first byte in the last position and pass; 100
        // do not.
        if (!decided && taken + 1 + static_cast<int>(s.headerBytes) <= J_) {
            st = mpeg_mux_timestamp_mode(s, true);
            decided = true;
            if (vbr_) slack_ = std::max(0.0, s.dts - scr_ - kHalfSecond);
        }
        if (!Take(s, J_ - taken, &taken, &inserted)) return false;
    }
    // Video CD: the packet that sends the last video bytes keeps four bytes for the end code.
    int payload = J_;
    bool endCode = false;
    // `remaining` is tested too because the end of the records and the end of the bytes are
    // separate conditions.
    if (p_.muxType == 1 && s.exhausted && s.remaining == 0) {
        if (taken <= J_ - 4) {
            payload = J_ - 4;
            endCode = true;
        } else {
            // With J_ = 2000 and 1998 bytes taken, 2 bytes go back and 1996 stay. `remaining`
            // becomes 2, so the main loop runs on and a further packet carries them together with
            // the end code.
            const int back = taken - (J_ - 4);
            s.remaining += static_cast<uint32_t>(back);
            // The returned bytes are queued again when they are really sent; without this the
            // model would count them twice.
            s.buffer.GiveBack(back);
            taken -= back;
        }
    }
    const int length = mpeg_mux_build_sector(s, true, payload, taken, inserted, st, 0, endCode);
    if (length < 0 || !Emit(length)) return false;
    // Loads the next record now, since Run judges urgency by the current record's times and
    // length.
    return Advance(s, true);
}

// Fills one packet with whole or partial audio frames. The stamp is that of the first frame
// starting in the packet; if none starts, the packet carries no stamp.
bool PacketLoop::mpeg_mux_output_audio() {
    Stream& s = a_;
    Stamp st;
    bool decided = false;
    // The 20 zero bytes end the sector behind the packet, so they come out of the payload.
    const int zeros = p_.vcdAudioPad ? 20 : 0;
    const int payload = I_ - zeros;
    // LPCM packets carry two bytes less than their payload size: the data stays a whole
    // number of sample frames.
    const int room = payload - (lpcm_ ? 2 : 0);
    if (s.fresh) {
        st = mpeg_mux_timestamp_mode(s, false);
        decided = true;
    }
    int taken = 0, inserted = 0;
    // A sector forced by Run may find no audio left; the packet is then built with padding in
    // place of data.
    if (s.HasBytes() && !Take(s, room, &taken, &inserted)) return false;
    while (s.present && taken < room && s.remaining == 0 && !s.exhausted) {
        const int r = ReadRecord(s, false);
        if (r < 0) return false;
        if (r == 0) break;
        if (!decided) {
            st = mpeg_mux_timestamp_mode(s, false);
            decided = true;
        }
        if (!Take(s, room - taken, &taken, &inserted)) return false;
    }
    const int length = mpeg_mux_build_sector(s, false, payload, taken, 0, st, zeros, false);
    if (length < 0 || !Emit(length)) return false;
    return Advance(s, false);
}

// Optional header fields that are absent are replaced by 0xFF bytes, so the header has a fixed
// size and the payload stays J_ or I_. Unused payload becomes header stuffing or a padding packet,
// which is how the sector comes out exactly full.
int PacketLoop::mpeg_mux_build_sector(Stream& s, bool video, int payload, int taken, int inserted,
                                      const Stamp& st, int zeros, bool endCode) {
    uint8_t* b = sector_;
    int n = mpeg_mux_build_pack_header(b, mpeg2_, scr_, rate_);
    if (p_.alwaysSystemHeader) n += mpeg_mux_build_system_header(b + n, v_.present, a_.present);
    // Data: the inserted header first, then the bytes read from the stream.
    data_.resize(static_cast<size_t>(std::max(taken, 0)));
    if (inserted > 0) std::memcpy(data_.data(), run_.video.savedHeader, static_cast<size_t>(inserted));
    const int toRead = taken - inserted;
    // Taken before the read moves esPos, as the LPCM sub-header needs the file position of the
    // packet's first byte.
    const double start = s.esPos;
    DWORD got = 0;
    if (!ReadHandle(s.es, data_.data() + inserted, toRead, &got)) {
        engine_set_error(kMuxReadFailed);
        return -1;
    }
    s.esPos += got;
    // Bytes the file failed to deliver join the padding: payload 2000, taken 1500 and 1490 read
    // give 510 to fill.
    int rest = payload - taken + (toRead - static_cast<int>(got));
    const int placed = inserted + static_cast<int>(got);
    const bool priv = !video && lpcm_;
    const int dataLength = placed + (priv ? 7 : 0);
    int stuffing = 0;
    // A padding packet needs at least 7 bytes here, 6 of header and one of body. A smaller
    // remainder, say 5, goes into the packet header as stuffing.
    if (rest < 7) {
        stuffing = rest;
        rest = 0;
    }
    const bool stdField = s.stdPending;
    const Timecode pts = mux_timecode(st.pts, mpeg2_), dts = mux_timecode(st.dts, mpeg2_);
    const bool videoId = s.id >= 0xE0 && s.id <= 0xEF;
    b[n++] = 0;
    b[n++] = 0;
    b[n++] = 1;
    b[n++] = static_cast<uint8_t>(s.id);
    auto putLength = [&](int len) {
        b[n++] = static_cast<uint8_t>(len >> 8);
        b[n++] = static_cast<uint8_t>(len);
    };
    auto fill = [&](int count, uint8_t value) {
        std::memset(b + n, value, static_cast<size_t>(count));
        n += count;
    };
    auto putStd = [&] {
        // Bits 01, the scale bit, then 13 bits of size. Scale 1 with size 46 gives 0x60 0x2E.
        b[n++] = static_cast<uint8_t>(0x40 | s.stdScale << 5 | (s.stdSize >> 8 & 0x1F));
        b[n++] = static_cast<uint8_t>(s.stdSize);
    };
    if (!mpeg2_) {
        // The 12 are 2 bytes of buffer size and 10 of stamps. Ids outside the video range reserve
        // 5 for stamps, hence the 5 taken off. The length does not count the 6 bytes up to and
        // including itself.
        putLength(dataLength + 12 + stuffing - (videoId ? 0 : 5));
        // MPEG-1 wants stuffing ahead of the other fields. A video packet with a PTS alone gets 5
        // filler bytes, 2 of buffer size and 5 of PTS, again 12 in all.
        fill(stuffing + (stdField ? 0 : 2) + (st.mode == 0 ? (video ? 9 : 4) : 0) +
                 (video && st.mode == 1 ? 5 : 0),
             0xFF);
        if (stdField) putStd();
        if (st.mode == 0) b[n++] = 0x0F;
        else if (st.mode == 1) n += mpeg_mux_write_timecode(b + n, 2, pts.base);
        else {
            n += mpeg_mux_write_timecode(b + n, 3, pts.base);
            n += mpeg_mux_write_timecode(b + n, 1, dts.base);
        }
    } else {
        const int code = st.mode == 0 ? 0 : st.mode == 1 ? 2 : 3;
        // Two flag bytes, one header length byte and 13 bytes of optional fields make 16: 10 for
        // stamps and 3 for the buffer size extension.
        putLength(dataLength + 16 + stuffing - (videoId ? 0 : 5));
        b[n++] = p_.muxType == 3 ? 0x81 : 0x80;
        b[n++] = static_cast<uint8_t>(code << 6 | (stdField ? 1 : 0));
        // Counts the fields and the stuffing after this byte, so it must agree with the fill that
        // ends the header.
        b[n++] = static_cast<uint8_t>(stuffing + (video ? 13 : 8));
        if (code == 2) n += mpeg_mux_write_timecode(b + n, 2, pts.base);
        if (code == 3) {
            n += mpeg_mux_write_timecode(b + n, 3, pts.base);
            n += mpeg_mux_write_timecode(b + n, 1, dts.base);
        }
        if (stdField) {
            // Extension flags announcing the buffer size field and no other.
            b[n++] = 0x1E;
            putStd();
        }
        // In MPEG-2 stuffing follows the optional fields, so the fill comes last.
        fill(stuffing + (code == 0 ? (video ? 10 : 5) : 0) + (video && code == 2 ? 5 : 0) +
                 (stdField ? 0 : 3),
             0xFF);
    }
    if (priv) {
        // LPCM sub-header: frames starting here, pointer to the first one, frame number.
        const double end = start + got;
        const double firstIn = std::ceil(start / kLpcmFrameBytes);
        const int frames = static_cast<int>(std::ceil(end / kLpcmFrameBytes) - firstIn);
        // The pointer counts from its own low byte, and the audio data begins 4 bytes after that.
        // For 2008 bytes starting at 2008, the first frame start is frame 7 at 2240: the pointer
        // is 236 and 6 frames begin.
        const int pointer = static_cast<int>(firstIn * kLpcmFrameBytes - start + 4);
        b[n++] = 0xA0;
        b[n++] = static_cast<uint8_t>(frames);
        b[n++] = static_cast<uint8_t>(pointer >> 8);
        b[n++] = static_cast<uint8_t>(pointer);
        // Frame numbers run from 0 to 19 and start over.
        b[n++] = static_cast<uint8_t>(std::fmod(firstIn, 20));
        b[n++] = 0x01;
        b[n++] = 0x80;
    }
    std::memcpy(b + n, data_.data(), static_cast<size_t>(placed));
    n += placed;
    if (rest >= 7) {
        b[n++] = 0;
        b[n++] = 0;
        b[n++] = 1;
        b[n++] = 0xBE;
        // The length leaves out the packet's first 6 bytes. In MPEG-1 the 0x0F byte is part of the
        // body, so the filler is one byte shorter.
        putLength(rest - 6);
        if (!mpeg2_) {
            b[n++] = 0x0F;
            fill(rest - 7, 0xFF);
        } else {
            fill(rest - 6, 0xFF);
        }
    }
    fill(zeros, 0);
    if (endCode) {
        const uint8_t end[4] = {0, 0, 1, 0xB9};
        std::memcpy(b + n, end, 4);
        n += 4;
    }
    if (p_.muxType == 4) s.stdPending = false;
    return n;
}

// Takes 12 bytes plus 3 per stream listed, the amount Run reserves when every pack has one.
int PacketLoop::mpeg_mux_build_system_header(uint8_t* b, bool video, bool audio) const {
    int n = 0;
    const int streams = (video ? 1 : 0) + (audio ? 1 : 0);
    const int len = 6 + 3 * streams;
    const uint8_t head[6] = {0, 0, 1, 0xBB, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    std::memcpy(b, head, 6);
    n = 6;
    // The 22-bit rate sits between two marker bits: 3528 gives 0x80 0x1B 0x91.
    b[n++] = static_cast<uint8_t>(0x80 | (rate_ >> 15 & 0x7F));
    b[n++] = static_cast<uint8_t>(rate_ >> 7);
    b[n++] = static_cast<uint8_t>(rate_ << 1 | 1);
    const int csps = mpeg2_ ? 0 : 1;
    // The audio stream count stands above the fixed-rate flag, which stays 0, and the
    // constrained-parameters flag, set for MPEG-1.
    b[n++] = static_cast<uint8_t>((audio ? 1 : 0) << 2 | csps);
    b[n++] = static_cast<uint8_t>(1 << 7 | 1 << 6 | 0x20 | (video ? 1 : 0));
    b[n++] = mpeg2_ ? 0x7F : 0xFF;
    for (const Stream* s : {&v_, &a_}) {
        if ((s == &v_ && !video) || (s == &a_ && !audio)) continue;
        // Video buffer sizes are listed in units of 1024 bytes; audio uses the scale Run chose for
        // its format.
        const int scale = s == &v_ ? 1 : s->stdScale;
        const int size = s == &v_ ? p_.videoBufferKiB : s->stdSize;
        b[n++] = static_cast<uint8_t>(s->id);
        b[n++] = static_cast<uint8_t>(0xC0 | scale << 5 | (size >> 8 & 0x1F));
        b[n++] = static_cast<uint8_t>(size);
    }
    return n;
}

// A pack holding only padding, with the system header while it is pending.
bool PacketLoop::mpeg_mux_output_padding() {
    uint8_t* b = sector_;
    int n = mpeg_mux_build_pack_header(b, mpeg2_, scr_, rate_);
    int zeros = 0;
    if (p_.alwaysSystemHeader) {
        // The packet area already leaves room for the header every pack carries.
        n += mpeg_mux_build_system_header(b + n, v_.present, a_.present);
        systemPending_ = false;
    } else if (systemPending_) {
        bool video = v_.present, audio = a_.present;
        if (p_.muxType == 1) {
            // Video CD: the video stream is announced first, the audio stream in the next pack.
            if (vcdSystemStage_ == 0 && v_.present) {
                audio = false;
                // Stage 1 keeps the header pending, so the next call takes the other branch and
                // lists the audio. Without audio the stage stays 0 and one pack is enough.
                if (a_.present) vcdSystemStage_ = 1;
            } else {
                video = false;
            }
            if (!video && audio && p_.vcdAudioPad) zeros = 20;
        }
        n += mpeg_mux_build_system_header(b + n, video, audio);
        if (!(p_.muxType == 1 && vcdSystemStage_ == 1 && video)) systemPending_ = false;
    }
    // The padding packet fills the pack up to the sector size.
    const int packet = p_.sectorSize - n - zeros;
    b[n++] = 0;
    b[n++] = 0;
    b[n++] = 1;
    b[n++] = 0xBE;
    // The length excludes the 6 bytes of start code and length itself.
    b[n++] = static_cast<uint8_t>((packet - 6) >> 8);
    b[n++] = static_cast<uint8_t>(packet - 6);
    int body = packet - 6;
    if (!mpeg2_) {
        b[n++] = 0x0F;
        --body;
    }
    std::memset(b + n, 0xFF, static_cast<size_t>(body));
    n += body;
    std::memset(b + n, 0, static_cast<size_t>(zeros));
    n += zeros;
    return Emit(n);
}

// Laid out as 14 bytes of pack header, 24 of system header, 986 for the first private packet and 6
// for the head of the second, 1030 together; the second packet's body takes the rest, 1018 bytes
// in a 2048-byte sector.
bool PacketLoop::mpeg_mux_output_nav_pack() {
    uint8_t* b = sector_;
    int n = mpeg_mux_build_pack_header(b, true, scr_, rate_);
    const uint8_t head[6] = {0, 0, 1, 0xBB, 0x00, 0x12};
    std::memcpy(b + n, head, 6);
    n += 6;
    b[n++] = static_cast<uint8_t>(0x80 | (rate_ >> 15 & 0x7F));
    b[n++] = static_cast<uint8_t>(rate_ >> 7);
    b[n++] = static_cast<uint8_t>(rate_ << 1 | 1);
    const uint8_t bounds[15] = {0x04, 0xE1, 0x7F, 0xB9, 0xE0, 0xE8, 0xB8, 0xC0,
                                0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::memcpy(b + n, bounds, sizeof bounds);
    n += sizeof bounds;
    const uint8_t pci[6] = {0, 0, 1, 0xBF, 0x03, 0xD4};
    std::memcpy(b + n, pci, 6);
    n += 6;
    std::memset(b + n, 0, 980);
    n += 980;
    const int dsi = p_.sectorSize - 1030;
    const uint8_t dsiHead[6] = {0, 0, 1, 0xBF, static_cast<uint8_t>(dsi >> 8), static_cast<uint8_t>(dsi)};
    std::memcpy(b + n, dsiHead, 6);
    n += 6;
    std::memset(b + n, 0, static_cast<size_t>(dsi));
    n += dsi;
    // This pack contains a system header, so it also settles a pending one.
    systemPending_ = false;
    navPending_ = false;
    return Emit(n);
}

bool PacketLoop::mpeg_mux_output_end() {
    uint8_t* b = sector_;
    // The closing pack lies one sector time after the last clock value, plus any slack not yet
    // used.
    int n = mpeg_mux_build_pack_header(b, true, scr_ + W_ + slack_, rate_);
    if (p_.alwaysSystemHeader) n += mpeg_mux_build_system_header(b + n, v_.present, a_.present);
    // A packet header without its first 6 bytes and the end code is 16 - 4 = 12 bytes, so with one
    // packet per pack the sector is full: 14 + 6 + J_ + 12 + 4.
    const int len = J_ + 12;
    const uint8_t head[6] = {0, 0, 1, 0xBE, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    std::memcpy(b + n, head, 6);
    n += 6;
    std::memset(b + n, 0xFF, static_cast<size_t>(len));
    n += len;
    const uint8_t end[4] = {0, 0, 1, 0xB9};
    std::memcpy(b + n, end, 4);
    n += 4;
    return Emit(n);
}

bool PacketLoop::Emit(int length) {
    if (length != p_.sectorSize) {
        // A layout that does not fill the sector exactly is never written.
        engine_set_error(kMuxWriteFailed);
        return false;
    }
    pending_.insert(pending_.end(), sector_, sector_ + length);
    // Run reads this count to hold the clock at its start value before the first sector and to
    // find the Video CD's fourth sector.
    ++sectors_;
    return pending_.size() < kOutputChunk || Flush();
}

bool PacketLoop::Flush() {
    if (pending_.empty()) return true;
    DWORD put = 0;
    const bool ok = WriteFile(out_, pending_.data(), static_cast<DWORD>(pending_.size()), &put, nullptr) &&
                    put == pending_.size();
    // Emptied on failure too, so that Close does not try the same bytes again.
    pending_.clear();
    if (!ok) engine_set_error(kMuxWriteFailed);
    return ok;
}

// Returns 1, or 0 with the engine error set. Setup must keep its order: payload sizes come before
// the mux rate, and the rate before the sector time.
int PacketLoop::Run() {
    if (p_.sectorSize < 64 || p_.sectorSize > kMaxSector || p_.packetsPerPack < 1) {
        engine_set_error(kMuxBadStream);
        return 0;
    }
    if (!Open()) return 0;
    // An empty record file counts as a failure here, because the loop needs a current record from
    // each stream present.
    if (v_.present && ReadRecord(v_, true) <= 0) {
        engine_set_error(kMuxReadFailed);
        return 0;
    }
    if (a_.present && ReadRecord(a_, false) <= 0) {
        engine_set_error(kMuxReadFailed);
        return 0;
    }
    const VideoStreamInfo& vi = run_.video;
    const AudioStreamInfo& ai = run_.audio;
    v_.buffer.capacity = p_.videoBufferKiB * 1024.0;
    a_.buffer.capacity = p_.audioBufferKiB * 1024.0;

    // Stream ids and byte rates.
    v_.id = 0xE0;
    if (vi.pictures == 1 && vi.typeCount[1] == 1 && !a_.present) {
        if (p_.muxType == 1) v_.id = vi.width == 704 ? 0xE2 : 0xE1;
        else if (p_.muxType == 3) v_.id = 0xE1;
    }
    v_.stdScale = 1;
    v_.stdSize = p_.videoBufferKiB;
    double videoRate = 0;
    if (v_.present) {
        int units = p_.videoRateSource == 1 ? vi.averageBitRate
                    : p_.videoRateSource == 2 ? vi.peakBitRate
                                              : (vi.headerBitRate ? vi.headerBitRate : vi.peakBitRate);
        // A stream shorter than one measuring window has no peak: its average stands in.
        if (units == 0) units = vi.averageBitRate ? vi.averageBitRate : vi.headerBitRate;
        // The rates are in units of 400 bit/s, which is 50 bytes per second: 3000 units are
        // 150,000 bytes/s.
        videoRate = units * 50.0;
    }
    double audioRate = 0;
    // Subtracts the pack header and a full video packet header per packet. A 2048-byte MPEG-2
    // sector with one packet leaves 2012 bytes, a 2324-byte MPEG-1 sector 2294.
    int area = mpeg2_ ? p_.sectorSize - 14 - 22 * p_.packetsPerPack : p_.sectorSize - 12 - 18 * p_.packetsPerPack;
    if (p_.alwaysSystemHeader) {
        // Every pack carries a system header: room for one listing three streams (video,
        // audio, second audio), 3 bytes given back for each stream that is not there.
        area -= 21;
        area += 3 * (1 + (v_.present ? 0 : 1) + (a_.present ? 0 : 1));
    }
    J_ = area / p_.packetsPerPack;
    lpcm_ = a_.present && ai.layer == 0;
    if (lpcm_) {
        a_.id = 0xBD;
        // 48,000 samples per second at 4 bytes for each stereo sample.
        audioRate = 192000;
        a_.stdScale = 1;
        a_.stdSize = p_.audioBufferKiB * 1024 / 1024;
        audioFrameTicks_ = kLpcmFrameTicks;
        // Five bytes are gained because audio has no DTS, and seven are spent on the LPCM
        // sub-header.
        I_ = J_ - 2;
    } else {
        a_.id = 0xC0;
        audioRate = ai.bitRateKbps * 125.0;
        a_.stdScale = 0;
        a_.stdSize = p_.audioBufferKiB * 1024 / 128;
        // Samples divided by kHz give milliseconds: 1152 samples at 48 kHz are 24 ms, or 648,000
        // ticks.
        audioFrameTicks_ = ai.samplingKHz > 0 ? ai.samplesPerFrame / ai.samplingKHz * 27000 : 0;
        I_ = J_ + 5;
    }
    if (!a_.present) audioRate = 0;
    const double scale = static_cast<double>(p_.sectorSize) / area;
    // Scaled up by the header overhead and rounded up. For 174,000 payload bytes/s, 2048 / 2012
    // gives 177,114 and the rate is 3543.
    rate_ = static_cast<int>(std::ceil(std::ceil(scale * (videoRate + audioRate)) / 50));
    if (p_.userMuxRate) rate_ = p_.userMuxRate;
    if (rate_ < 1) rate_ = 1;
    // Whole sectors per second, rounded down: 3543 * 50 / 2048 gives 86. The floor of 1 keeps the
    // division below defined.
    const double perSecond = std::max(1.0, std::floor(rate_ * 50.0 / p_.sectorSize));
    W_ = kTicksPerSecond / perSecond;
    Sa_ = std::floor(std::ceil(scale * audioRate) / p_.sectorSize);
    scr_ = p_.scrStartMs * 27000.0;
    v_.offset = (p_.videoDelayMs + p_.scrStartMs) * 27000.0;
    a_.offset = (p_.audioDelayMs + p_.scrStartMs) * 27000.0;
    // Catches up the records read before the offsets were known.
    for (Stream* s : {&v_, &a_}) {
        s->dts += s->offset;
        s->pts += s->offset;
    }
    vbr_ = vi.vbr;
    const int64_t totalRecords = run_.videoRecordCount + run_.audioRecordCount;
    int64_t idle = 0;

    while (v_.HasBytes() || a_.HasBytes()) {
        if (engine_cancel_requested()) {
            engine_set_error(kEngineCancelled);
            return 0;
        }
        if (totalRecords > 0)
            mux_report(run_, static_cast<int>(std::floor(static_cast<double>(recordsRead_) / totalRecords * 50)) + 50);
        const bool forceAudio = p_.muxType == 1 && sectors_ == 3;
        if (p_.muxType == 4 && v_.type != 1) navPending_ = true;
        if (sectors_ > 0) {
            scr_ += W_;
            if (vbr_ && slack_ > 0) {
                // Gives up the partial sector time and one whole one, as the clock has just moved:
                // a slack of 5.6 sectors becomes 4.
                const double k = std::floor(slack_ / W_) - 1;
                slack_ = k < 1 ? 0 : k * W_;
            }
        }
        // Once part of a frame is sent, the next time that matters is that of the following frame.
        const double ta = a_.pts + (a_.fresh ? 0 : audioFrameTicks_);
        if (vbr_ && slack_ > 0) {
            double jump = slack_;
            // The jump must not carry the clock far past the point where audio becomes due. With
            // that point 3.5 sectors away and a jump of 6, the loop steps down to 3 and one is
            // added back, giving 4.
            if (v_.present && a_.present && a_.HasBytes() && ta - kTenthSecond < scr_ + jump) {
                while (ta - kTenthSecond < scr_ + jump) jump -= W_;
                jump += W_;
            }
            if (jump <= 0) {
                slack_ = 0;
            } else {
                scr_ += jump;
                slack_ -= jump;
            }
        }
        // Draining has to follow the clock changes and precede the Free tests, which would
        // otherwise see bytes that have already left.
        v_.buffer.Drain(scr_);
        a_.buffer.Drain(scr_);

        bool videoChosen = false, audioChosen = false;
        if (v_.HasBytes() && v_.buffer.Free() >= J_) {
            double n = std::ceil(static_cast<double>(v_.remaining) / J_);
            // Audio packets will take their share of the sectors before the decoding time.
            if (audioStarted_ && v_.dts > scr_) n += std::ceil((v_.dts - scr_) / kTicksPerSecond * Sa_);
            // Video is due when sending the rest would reach into the last half second before
            // decoding. With 10 sectors to send and W_ = 300,000, that is from just under
            // 16,200,000 ticks ahead.
            videoChosen = (n - 1) * W_ > v_.dts - scr_ - kHalfSecond;
        }
        if (a_.HasBytes() && a_.buffer.Free() >= I_ &&
            ta - std::floor((a_.remaining - 1.0) / I_) * W_ - scr_ < kTenthSecond) {
            audioChosen = true;
            audioStarted_ = true;
        }
        // With nothing urgent, data is sent early if the buffer has room, audio first. This begins
        // once audio has started; until then such rounds are left to padding.
        if (!videoChosen && !audioChosen && audioStarted_) {
            if (a_.HasBytes() && a_.buffer.Free() >= I_) audioChosen = true;
            else if (v_.HasBytes() && v_.buffer.Free() >= J_) videoChosen = true;
        }

        bool ok = true, data = false;
        // System headers go ahead of all data, and rounds repeat here until they are no longer
        // pending.
        if (systemPending_ && !p_.alwaysSystemHeader) {
            ok = p_.muxType == 4 ? mpeg_mux_output_nav_pack() : mpeg_mux_output_padding();
        } else if (!videoChosen || audioChosen || forceAudio) {
            // Audio wins when both streams are due. In a variable-rate stream a round with nothing
            // due writes no sector, and just the clock moves on.
            if ((audioChosen || forceAudio) && a_.present) {
                ok = mpeg_mux_output_audio();
                data = true;
            } else if (!vbr_) {
                ok = mpeg_mux_output_padding();
            }
        } else if (navPending_ && v_.fresh && v_.type == 1) {
            ok = mpeg_mux_output_nav_pack();
        } else {
            ok = mpeg_mux_output_video();
            data = true;
        }
        if (!ok) return 0;
        idle = data ? 0 : idle + 1;
        if (idle > kMaxIdleRounds) {
            engine_set_error(kMuxBadStream);
            return 0;
        }
    }
    if (p_.writeEndCode && p_.muxType >= 3 && !mpeg_mux_output_end()) return 0;
    // Flushed here and not left to Close, so that a failed last write makes the run fail.
    if (!Flush()) return 0;
    mux_report(run_, 100);
    return 1;
}

}  // namespace

// Spreads 33 bits as 3, 15 and 15, each group closed by a marker bit, behind a 4-bit prefix.
// Prefix 2 with 90,000, one second, gives 21 00 05 BF 21 in hex.
int mpeg_mux_write_timecode(uint8_t* b, int prefix, uint64_t v) {
    b[0] = static_cast<uint8_t>(prefix << 4 | (v >> 29 & 0x0E) | 1);
    b[1] = static_cast<uint8_t>(v >> 22);
    b[2] = static_cast<uint8_t>((v >> 14 & 0xFE) | 1);
    b[3] = static_cast<uint8_t>(v >> 7);
    b[4] = static_cast<uint8_t>((v << 1 & 0xFE) | 1);
    return 5;
}

// Returns the header's length, 12 bytes for MPEG-1 and 14 for MPEG-2. The sector area computed in
// Run relies on these sizes.
int mpeg_mux_build_pack_header(uint8_t* b, bool mpeg2, double scr, int rate) {
    const Timecode t = mux_timecode(scr, mpeg2);
    const uint64_t base = t.base;
    b[0] = 0;
    b[1] = 0;
    b[2] = 1;
    b[3] = 0xBA;
    if (!mpeg2) {
        mpeg_mux_write_timecode(b + 4, 2, base);
        b[9] = static_cast<uint8_t>(0x80 | (rate >> 15 & 0x7F));
        b[10] = static_cast<uint8_t>(rate >> 7);
        b[11] = static_cast<uint8_t>(rate << 1 | 1);
        return 12;
    }
    const int ext = t.extension;
    // The base is split 3, 15, 15 here too, but without whole-byte alignment; the 0x04 bits are
    // the markers between the groups, followed by the 9-bit extension.
    b[4] = static_cast<uint8_t>(0x44 | (base >> 27 & 0x38) | (base >> 28 & 0x03));
    b[5] = static_cast<uint8_t>(base >> 20);
    b[6] = static_cast<uint8_t>(0x04 | (base >> 12 & 0xF8) | (base >> 13 & 0x03));
    b[7] = static_cast<uint8_t>(base >> 5);
    b[8] = static_cast<uint8_t>(0x04 | (base << 3 & 0xF8) | (ext >> 7 & 0x03));
    b[9] = static_cast<uint8_t>((ext << 1 & 0xFE) | 1);
    b[10] = static_cast<uint8_t>(rate >> 14);
    b[11] = static_cast<uint8_t>(rate >> 6);
    b[12] = static_cast<uint8_t>(rate << 2 | 3);
    // Reserved bits set and a stuffing length of 0.
    b[13] = 0xF8;
    return 14;
}

int mpeg_mux_output_stream(MuxRun& run) {
    PacketLoop loop(run);
    const int ok = loop.Run();
    // The record files go whether the run succeeded or not. `loop` is destroyed after this, which
    // works because its Close does not touch them.
    mux_close_records(run);
    return ok;
}

}  // namespace mpegenc
