// Crafted MP4 movies for the tests, the fuzz seeds and the bad-input benchmark: an H.264
// stream written bit by bit (a key frame whose macroblocks are all flat intra blocks, then
// frames that skip every macroblock) in an ISO base media file written box by box, and the
// hostile shapes such a file can take: a sample table declaring far more samples than the
// file holds, many tracks sharing one stream, a long stream with a single key frame.
// Header-only, so that test programs, fuzz seed makers and benchmarks share it without a
// library.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace crafted {

using Bytes = std::vector<uint8_t>;

// ---- H.264 ----

// Bits most significant first, with exp-Golomb codes.
class BitWriter {
public:
    void Bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
    }
    void Bit(unsigned b) {
        cur_ = static_cast<uint8_t>(cur_ << 1 | (b & 1));
        if (++n_ == 8) {
            out_.push_back(cur_);
            cur_ = 0;
            n_ = 0;
        }
    }
    void Ue(uint32_t v) {
        const uint64_t code = static_cast<uint64_t>(v) + 1;
        int len = 0;
        while ((code >> len) > 1) ++len;
        Bits(0, len);
        for (int i = len; i >= 0; --i) Bit(static_cast<unsigned>((code >> i) & 1));
    }
    void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * static_cast<int64_t>(v))); }
    // The stop bit and the zero bits up to the byte's end.
    Bytes Finish() {
        Bit(1);
        while (n_) Bit(0);
        return out_;
    }

private:
    Bytes out_;
    uint8_t cur_ = 0;
    int n_ = 0;
};

// A NAL unit (header byte, then the payload with emulation prevention bytes put in).
inline Bytes Nal(int refIdc, int type, const Bytes& rbsp) {
    Bytes nal = {static_cast<uint8_t>(refIdc << 5 | type)};
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        nal.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return nal;
}

// Baseline profile, level 5.1, frame numbers of 4 bits, picture order from the frame number,
// one reference frame; width and height multiples of 16.
inline Bytes H264Sps(int width, int height) {
    BitWriter w;
    w.Bits(66, 8);
    w.Bits(0xC0, 8);
    w.Bits(51, 8);
    w.Ue(0);  // seq_parameter_set_id
    w.Ue(0);  // log2_max_frame_num_minus4
    w.Ue(2);  // pic_order_cnt_type
    w.Ue(1);  // max_num_ref_frames
    w.Bit(0);
    w.Ue(static_cast<uint32_t>(width / 16 - 1));
    w.Ue(static_cast<uint32_t>(height / 16 - 1));
    w.Bit(1);  // frame_mbs_only_flag
    w.Bit(1);  // direct_8x8_inference_flag
    w.Bit(0);  // frame_cropping_flag
    w.Bit(0);  // vui_parameters_present_flag
    return Nal(3, 7, w.Finish());
}

// CAVLC, one slice group, deblocking control present.
inline Bytes H264Pps() {
    BitWriter w;
    w.Ue(0);
    w.Ue(0);
    w.Bit(0);
    w.Bit(0);
    w.Ue(0);
    w.Ue(0);
    w.Ue(0);
    w.Bit(0);
    w.Bits(0, 2);
    w.Se(0);
    w.Se(0);
    w.Se(0);
    w.Bit(1);
    w.Bit(0);
    w.Bit(0);
    return Nal(3, 8, w.Finish());
}

// A key frame: every macroblock intra 16x16 with DC prediction and no residual (a grey
// picture), the loop filter off.
inline Bytes H264KeyFrame(int width, int height) {
    BitWriter w;
    w.Ue(0);     // first_mb_in_slice
    w.Ue(7);     // slice_type: I
    w.Ue(0);     // pic_parameter_set_id
    w.Bits(0, 4);  // frame_num
    w.Ue(0);     // idr_pic_id
    w.Bit(0);    // no_output_of_prior_pics_flag
    w.Bit(0);    // long_term_reference_flag
    w.Se(0);     // slice_qp_delta
    w.Ue(1);     // disable_deblocking_filter_idc
    const int mbs = (width / 16) * (height / 16);
    for (int i = 0; i < mbs; ++i) {
        w.Ue(3);   // mb_type I_16x16_2_0_0
        w.Ue(0);   // intra_chroma_pred_mode
        w.Se(0);   // mb_qp_delta
        w.Bit(1);  // the luma DC block: no coefficients
    }
    return Nal(3, 5, w.Finish());
}

// A reference frame that skips every macroblock (a copy of the frame before it).
inline Bytes H264SkipFrame(int width, int height, int frameNum) {
    BitWriter w;
    w.Ue(0);
    w.Ue(5);  // slice_type: P
    w.Ue(0);
    w.Bits(static_cast<uint32_t>(frameNum & 15), 4);
    w.Bit(0);  // num_ref_idx_active_override_flag
    w.Bit(0);  // ref_pic_list_modification_flag_l0
    w.Bit(0);  // adaptive_ref_pic_marking_mode_flag
    w.Se(0);
    w.Ue(1);
    w.Ue(static_cast<uint32_t>((width / 16) * (height / 16)));  // mb_skip_run
    return Nal(2, 1, w.Finish());
}

// A sample of a movie file: the NAL unit after its 4-byte length.
inline Bytes Sample(const Bytes& nal) {
    Bytes s = {static_cast<uint8_t>(nal.size() >> 24), static_cast<uint8_t>(nal.size() >> 16),
               static_cast<uint8_t>(nal.size() >> 8), static_cast<uint8_t>(nal.size())};
    s.insert(s.end(), nal.begin(), nal.end());
    return s;
}

// ---- ISO base media boxes ----

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline Bytes Box(const char* type, const Bytes& body) {
    Bytes b;
    Put32(b, static_cast<uint32_t>(8 + body.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
inline Bytes FullBox(const char* type, uint32_t versionFlags, const Bytes& body) {
    Bytes b;
    Put32(b, versionFlags);
    b.insert(b.end(), body.begin(), body.end());
    return Box(type, b);
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A track's sample table as the file declares it.
struct SampleTable {
    uint32_t count = 0;          // samples
    uint32_t constantSize = 0;   // stsz's sample size (0: the sizes below)
    std::vector<uint32_t> sizes;  // one a sample when constantSize is 0
    uint32_t delta = 1000;       // each sample's duration in the track's time scale
    std::vector<uint32_t> keys;  // key samples, from 1 (empty: no stss box, every sample a key)
    uint32_t chunkOffset = 0;    // every sample in one chunk at this file offset
    uint32_t edits = 0;          // edit list entries, each presenting the media from editStart
    uint32_t editStart = 0;      // in the track's time scale
};

inline Bytes Matrix() {
    Bytes b;
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) Put32(b, v);
    return b;
}

// A video track of width x height in a time scale of 25,000 units a second.
inline Bytes VideoTrack(uint32_t id, int width, int height, const SampleTable& t) {
    constexpr uint32_t kScale = 25000;
    const uint64_t duration64 = static_cast<uint64_t>(t.count) * t.delta;
    const uint32_t duration = duration64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(duration64);
    Bytes tkhd;
    Put32(tkhd, 0), Put32(tkhd, 0), Put32(tkhd, id), Put32(tkhd, 0), Put32(tkhd, duration / 25);
    Put32(tkhd, 0), Put32(tkhd, 0), Put16(tkhd, 0), Put16(tkhd, 0), Put16(tkhd, 0), Put16(tkhd, 0);
    const Bytes m = Matrix();
    tkhd.insert(tkhd.end(), m.begin(), m.end());
    Put32(tkhd, static_cast<uint32_t>(width) << 16), Put32(tkhd, static_cast<uint32_t>(height) << 16);
    Bytes mdhd;
    Put32(mdhd, 0), Put32(mdhd, 0), Put32(mdhd, kScale), Put32(mdhd, duration), Put16(mdhd, 0x55C4), Put16(mdhd, 0);
    Bytes hdlr;
    Put32(hdlr, 0);
    hdlr.insert(hdlr.end(), {'v', 'i', 'd', 'e'});
    Put32(hdlr, 0), Put32(hdlr, 0), Put32(hdlr, 0);
    hdlr.push_back(0);
    Bytes vmhd;
    Put16(vmhd, 0), Put16(vmhd, 0), Put16(vmhd, 0), Put16(vmhd, 0);
    Bytes dref;
    Put32(dref, 1);
    const Bytes url = FullBox("url ", 1, {});
    dref.insert(dref.end(), url.begin(), url.end());
    // The sample entry: avc1 with its decoder configuration.
    const Bytes sps = H264Sps(width, height), pps = H264Pps();
    Bytes avcc = {1, 66, 0xC0, 51, 0xFF, 0xE1};
    Put16(avcc, static_cast<uint32_t>(sps.size()));
    avcc.insert(avcc.end(), sps.begin(), sps.end());
    avcc.push_back(1);
    Put16(avcc, static_cast<uint32_t>(pps.size()));
    avcc.insert(avcc.end(), pps.begin(), pps.end());
    Bytes entry(6, 0);
    Put16(entry, 1);
    entry.resize(entry.size() + 16, 0);
    Put16(entry, static_cast<uint32_t>(width)), Put16(entry, static_cast<uint32_t>(height));
    Put32(entry, 0x00480000), Put32(entry, 0x00480000), Put32(entry, 0), Put16(entry, 1);
    entry.resize(entry.size() + 32, 0);
    Put16(entry, 0x18), Put16(entry, 0xFFFF);
    const Bytes avcC = Box("avcC", avcc);
    entry.insert(entry.end(), avcC.begin(), avcC.end());
    Bytes stsd;
    Put32(stsd, 1);
    const Bytes avc1 = Box("avc1", entry);
    stsd.insert(stsd.end(), avc1.begin(), avc1.end());
    Bytes stts;
    Put32(stts, 1), Put32(stts, t.count), Put32(stts, t.delta);
    Bytes stss;
    Put32(stss, static_cast<uint32_t>(t.keys.size()));
    for (uint32_t k : t.keys) Put32(stss, k);
    Bytes stsc;
    Put32(stsc, 1), Put32(stsc, 1), Put32(stsc, t.count), Put32(stsc, 1);
    Bytes stsz;
    Put32(stsz, t.constantSize), Put32(stsz, t.count);
    if (!t.constantSize)
        for (uint32_t s : t.sizes) Put32(stsz, s);
    Bytes stco;
    Put32(stco, 1), Put32(stco, t.chunkOffset);
    const Bytes stbl = Box("stbl", Join({FullBox("stsd", 0, stsd), FullBox("stts", 0, stts),
                                         t.keys.empty() ? Bytes() : FullBox("stss", 0, stss), FullBox("stsc", 0, stsc),
                                         FullBox("stsz", 0, stsz), FullBox("stco", 0, stco)}));
    const Bytes minf = Box("minf", Join({FullBox("vmhd", 1, vmhd), Box("dinf", FullBox("dref", 0, dref)), stbl}));
    const Bytes mdia = Box("mdia", Join({FullBox("mdhd", 0, mdhd), FullBox("hdlr", 0, hdlr), minf}));
    Bytes edts;
    if (t.edits) {
        Bytes elst;
        Put32(elst, t.edits);
        const uint32_t shown = (duration > t.editStart ? duration - t.editStart : 0) / 25;
        for (uint32_t e = 0; e < t.edits; ++e) Put32(elst, shown), Put32(elst, t.editStart), Put32(elst, 0x00010000);
        edts = Box("edts", FullBox("elst", 0, elst));
    }
    return Box("trak", Join({FullBox("tkhd", 3, tkhd), edts, mdia}));
}

inline Bytes Ftyp() {
    Bytes b = {'i', 's', 'o', 'm'};
    Put32(b, 0x200);
    b.insert(b.end(), {'i', 's', 'o', 'm', 'a', 'v', 'c', '1', 'm', 'p', '4', '1'});
    return Box("ftyp", b);
}

inline Bytes Mvhd(uint32_t duration, uint32_t nextTrack) {
    Bytes b;
    Put32(b, 0), Put32(b, 0), Put32(b, 1000), Put32(b, duration), Put32(b, 0x00010000), Put16(b, 0x0100);
    b.resize(b.size() + 10, 0);
    const Bytes m = Matrix();
    b.insert(b.end(), m.begin(), m.end());
    b.resize(b.size() + 24, 0);
    Put32(b, nextTrack);
    return FullBox("mvhd", 0, b);
}

// An MP4 file of `tracks` identical video tracks of width x height, each `frames` frames at
// 25 a second, all reading the one stream in the file: a key frame every `keyEvery` frames
// (0: the first frame only); with `shownFrom`, an edit list shows the frames from that one on.
inline Bytes Movie(int width, int height, int frames, int keyEvery = 0, int tracks = 1, int shownFrom = -1) {
    const Bytes ftyp = Ftyp();
    Bytes data;
    SampleTable t;
    t.count = static_cast<uint32_t>(frames);
    t.chunkOffset = static_cast<uint32_t>(ftyp.size() + 8);
    int sinceKey = 0;
    for (int i = 0; i < frames; ++i) {
        const bool key = i == 0 || (keyEvery > 0 && i % keyEvery == 0);
        if (key) sinceKey = 0;
        const Bytes s = Sample(key ? H264KeyFrame(width, height) : H264SkipFrame(width, height, sinceKey));
        ++sinceKey;
        if (key) t.keys.push_back(static_cast<uint32_t>(i + 1));
        t.sizes.push_back(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
    }
    if (shownFrom >= 0) {
        t.edits = 1;
        t.editStart = static_cast<uint32_t>(shownFrom) * t.delta;
    }
    Bytes moov = Mvhd(static_cast<uint32_t>(frames) * 40, static_cast<uint32_t>(tracks + 1));
    for (int k = 0; k < tracks; ++k) {
        const Bytes trak = VideoTrack(static_cast<uint32_t>(k + 1), width, height, t);
        moov.insert(moov.end(), trak.begin(), trak.end());
    }
    return Join({ftyp, Box("mdat", data), Box("moov", moov)});
}

// An MP4 file whose one track declares `samples` samples of one byte each, all in the first
// chunk: a few hundred bytes of file that declare a sample index of any length.
inline Bytes IndexBomb(uint32_t samples, uint32_t delta = 1000, size_t padTo = 0) {
    const Bytes ftyp = Ftyp();
    Bytes data = Sample(H264KeyFrame(64, 64));
    if (padTo > data.size()) data.resize(padTo, 0);
    SampleTable t;
    t.count = samples;
    t.constantSize = 1;
    t.delta = delta;
    t.chunkOffset = static_cast<uint32_t>(ftyp.size() + 8);
    Bytes moov = Mvhd(1000, 2);
    const Bytes trak = VideoTrack(1, 64, 64, t);
    moov.insert(moov.end(), trak.begin(), trak.end());
    return Join({ftyp, Box("mdat", data), Box("moov", moov)});
}

}  // namespace crafted
