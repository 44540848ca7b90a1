// The MPEG-1 audio engine: Layer I and Layer II frames from 16-bit PCM.
#include "encoder/audio/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "encoder/api/engine.h"
#include "encoder/audio/audio_analysis.h"
#include "encoder/audio/audio_tables.h"
#include "encoder/common/bitio.h"
#include "encoder/common/engine_state.h"

namespace mpegenc {

namespace {

using namespace audio;

// Holds what one call of mpeg_audio_run shares between its steps. ReadFrame fills pcm through
// PullBuffer, then CodeLayer1 or CodeLayer2 turns it into subband samples, scale factor indices,
// SMR and allocation, and writes the frame. The coders leave their intermediate results here, so a
// later step relies on the earlier ones having run for the same frame.
struct Run {
    // the run's parameters and analysis state
    MpegAudioParam p{};
    AudioAnalysisPtr analysis;
    // pull state
    AudioPullFunc pull = nullptr;
    EngineProgressFunc progress = nullptr;
    void* user = nullptr;
    // position is the next sample to ask the callback for, last is the final one, inclusive.
    int64_t position = 0, last = 0, total = 0;
    // Points into the buffer the callback handed out; nothing is copied until ReadFrame needs it,
    // so the buffer must stay valid until the next pull, possibly over several frames.
    const unsigned char* data = nullptr;
    unsigned bytes = 0, offset = 0;
    int lastPercent = -1;
    // frame parameters
    int channels = 2, layer = 2, rate = 48000, rateCode = 1, kbps = 0;
    // Subbands from jsbound up to sblimit share one set of samples between two channels; with
    // jsbound equal to sblimit nothing is shared.
    int sblimit = 32, jsbound = 32, table = 0;
    const AllocTable* tab = &alloc_table(0);
    int headerMode = 0, modeExt = 0, padding = 0;
    // slots
    int slotBits = 8, whole = 0;
    // fraction is the part of a slot by which the average frame exceeds whole; lag is the running
    // balance that decides which frames get a padding slot.
    double fraction = 0, lag = 0;
    // buffers
    int16_t pcm[2][1152];
    std::vector<unsigned char> raw;
    double sb[2][3][12][32];
    double joint[3][12][32];
    // scf holds the indices that go into the stream; jscf holds those of the averaged samples,
    // used to normalise them but never written.
    int scf[2][3][32], jscf[3][32];
    int scfsi[2][32], alloc[2][32];
    double smr[2][32], maxScale[2][32];
};

// Number of scale factors sent for a scfsi code: code 0 sends three, 1 and 3 send two, 2 sends
// one.
int ScfCount(int scfsi) {
    static const int n[4] = {3, 2, 1, 2};
    return n[scfsi & 3];
}

// Pulls the next buffer. false at the end of input or on failure (error set then).
bool PullBuffer(Run& r) {
    // last is inclusive, so a position equal to it still has one sample to fetch.
    if (r.position > r.last) return false;
    unsigned samples = 0, bytes = 0;
    unsigned char* data = nullptr;
    const int rc = r.pull(static_cast<unsigned>(r.position), &samples, &bytes, &data, r.user);
    if (rc != 0 || bytes == 0 || !data) {
        // Before the last sample, an error code or an empty buffer ends the run with an error. At
        // the last sample, an empty buffer is an ordinary end of input.
        if (r.position < r.last) {
            engine_set_error(kAudioPullFailed);
            return false;
        }
        if (bytes == 0 || !data) return false;
    }
    r.data = data;
    r.bytes = bytes;
    r.offset = 0;
    r.position += samples;
    if (r.progress) {
        const int percent = static_cast<int>(std::floor(static_cast<double>(r.position) / r.total * 100));
        // The callback hears of a change of whole percent, not of every pull; the start value -1
        // lets a first report of 0 through.
        if (percent != r.lastPercent) {
            r.lastPercent = percent;
            r.progress(L"", percent, r.user);
        }
    }
    return true;
}

// Reads one frame of PCM into the channel buffers; false at the end of input.
bool ReadFrame(Run& r) {
    const int perFrame = r.layer == 1 ? 384 : 1152;
    const size_t n = static_cast<size_t>(perFrame) * r.channels;
    // Two bytes per sample: a stereo Layer II frame takes 1152 * 2 * 2 = 4608 bytes.
    r.raw.resize(2 * n);
    size_t copied = 0;
    // Ending here, before a byte is copied, means there is no further frame; ending inside the
    // loop below leaves a partial frame that is still coded.
    if (r.offset >= r.bytes && !PullBuffer(r)) return false;
    while (copied < 2 * n) {
        if (r.offset >= r.bytes && !PullBuffer(r)) break;
        // A frame may span several buffers and a buffer several frames: take is limited by both,
        // and offset keeps the rest of the buffer for the next call.
        const size_t take = std::min<size_t>(2 * n - copied, r.bytes - r.offset);
        std::memcpy(r.raw.data() + copied, r.data + r.offset, take);
        copied += take;
        r.offset += static_cast<unsigned>(take);
    }
    // A lone byte is less than one sample and makes no frame.
    if (copied < 2) return false;
    // The last frame of the input is padded with silence.
    std::fill(r.raw.begin() + static_cast<std::ptrdiff_t>(copied), r.raw.end(), 0);
    auto sample = [&](size_t i) {
        // The bytes are joined low byte first, whatever the byte order of the host.
        return static_cast<int16_t>(r.raw[2 * i] | (r.raw[2 * i + 1] << 8));
    };
    int16_t* dst[2] = {r.pcm[0], r.pcm[1]};
    if (r.layer == 1) {
        for (int ch = 0; ch < 2; ++ch) {
            std::memmove(r.pcm[ch], r.pcm[ch] + 384, 64 * sizeof(int16_t));
            dst[ch] = r.pcm[ch] + 64;
        }
    }
    for (int i = 0; i < perFrame; ++i) {
        dst[0][i] = sample(static_cast<size_t>(i) * r.channels);
        dst[1][i] = r.channels == 2 ? sample(static_cast<size_t>(i) * 2 + 1) : 0;
    }
    return true;
}

// Scale factor indices of 12 samples of 32 subbands ([s][sb]) for the first `bands` subbands.
void ScfIndices(const double (*v)[32], int bands, int* index) {
    double m[32] = {};
    for (int s = 0; s < 12; ++s)
        for (int sb = 0; sb < 32; ++sb) m[sb] = std::max(m[sb], std::fabs(v[s][sb]));
    for (int sb = 0; sb < bands; ++sb) index[sb] = scale_factor_index(m[sb]);
}

// The open pair (channel, subband) with the smallest MNR, the first in the scan order
// (subbands upward, channels upward within a subband) among equals: a tournament over the
// 64 slots sb * 2 + ch, so that a change of one pair costs six comparisons.
class MnrSearch {
public:
    // Leaves are filled first and inner nodes settled from 63 down to 1, because a node reads the
    // winners of its children 2i and 2i + 1.
    MnrSearch() {
        for (int i = 0; i < 64; ++i) value_[64 + i] = kClosed;
        for (int i = 63; i >= 1; --i) Pull(i);
    }
    void Set(int ch, int sb, double mnr, bool open) {
        // Channel 1 of subband 5 is slot 11, leaf 75; the nodes replayed are 37, 18, 9, 4, 2 and
        // 1.
        int i = 64 + sb * 2 + ch;
        value_[i] = open ? mnr : kClosed;
        for (i >>= 1; i >= 1; i >>= 1) Pull(i);
    }
    // The slot found, or -1 when no open pair lies below the start value.
    int Best(double start) const {
        const int i = winner_[1];
        return value_[64 + i] < start ? i : -1;
    }

private:
    // Larger than the start values the coders pass, so a closed pair can't be returned by Best.
    static constexpr double kClosed = 1e300;
    void Pull(int i) {
        // Children numbered 64 and up are leaves, whose slot is the number less 64; below that the
        // child holds a winner from a lower round.
        const int a = i * 2 < 64 ? winner_[i * 2] : i * 2 - 64;
        const int b = i * 2 + 1 < 64 ? winner_[i * 2 + 1] : i * 2 + 1 - 64;
        // The strict comparison keeps the left, lower slot on a tie, which gives the scan order
        // its priority.
        winner_[i] = value_[64 + b] < value_[64 + a] ? b : a;
    }
    double value_[128];
    int winner_[64] = {};
};

// Null for a table entry with a negative class, which stands for no samples; EntryBits then counts
// 0 bits.
const QuantClass* EntryClass(const Run& r, int sb, int a) {
    const int c = r.tab->cls[sb][a];
    return c < 0 ? nullptr : &kQuantClass[c];
}
// A Layer II frame has 36 samples per subband, or 12 triplets. A class with group 3 and 4 bits
// costs 12 * 3 * 4 = 144 bits; with group 1 one code covers the triplet.
int EntryBits(const Run& r, int sb, int a) {
    const QuantClass* q = EntryClass(r, sb, a);
    return q ? 12 * q->group * q->bits : 0;
}
// kSnr starts with the value for no allocation, so class c is found at c + 1.
double EntrySnr(const Run& r, int sb, int a) {
    return a == 0 ? kSnr[0] : kSnr[r.tab->cls[sb][a] + 1];
}

// Size of the allocation codes alone. With nbal 4, a stereo subband below jsbound costs 8 bits and
// a shared one 4, so the result must be taken after jsbound is settled.
int AllocCodeBits(const Run& r) {
    const AllocTable& t = *r.tab;
    int bits = 0;
    for (int sb = 0; sb < r.sblimit; ++sb) bits += t.nbal[sb] * ((sb < r.jsbound && r.channels == 2) ? 2 : 1);
    return bits;
}

// Estimates the frame size at which quantisation noise falls to the masking level: in each subband
// the entry is raised until its SNR reaches the SMR, or the limit stops it. It reads jsbound,
// scfsi and smr and changes nothing, so the joint stereo decision can call it for one bound after
// another.
int BitsNeededLayer2(const Run& r) {
    const AllocTable& t = *r.tab;
    int bits = 32 + (r.p.error_protection ? 16 : 0) + AllocCodeBits(r);
    for (int sb = 0; sb < r.sblimit; ++sb) {
        const bool jointRegion = sb >= r.jsbound && r.channels == 2;
        const int coded = sb < r.jsbound ? r.channels : 1;
        for (int ch = 0; ch < coded; ++ch) {
            const int maxA = (1 << t.nbal[sb]) - 2;
            int a = 0;
            while (a < maxA && (EntrySnr(r, sb, a) - r.smr[ch][sb] < 0 ||
                                (jointRegion && EntrySnr(r, sb, a) - r.smr[1][sb] < 0)))
                ++a;
            if (a > 0) {
                // Two bits of scfsi and six per scale factor sent. A shared subband pays for its
                // samples once but for the scale factors of both channels.
                bits += EntryBits(r, sb, a) + 2 + 6 * ScfCount(r.scfsi[ch][sb]);
                if (jointRegion) bits += 2 + 6 * ScfCount(r.scfsi[1][sb]);
            }
        }
    }
    return bits;
}

// Greedy allocation: the open pair with the worst MNR (SNR less SMR) gets the next table entry
// until every pair is closed. A pass either raises an entry or closes a pair, so the loop ends.
// The sum never exceeds the bits left after header, CRC and allocation codes.
void AllocateLayer2(Run& r, int frameBits) {
    const AllocTable& t = *r.tab;
    const int available = frameBits - 32 - (r.p.error_protection ? 16 : 0) - AllocCodeBits(r);
    double mnr[2][32];
    bool closed[2][32] = {}, used[2][32] = {};
    std::memset(r.alloc, 0, sizeof r.alloc);
    for (int ch = 0; ch < r.channels; ++ch)
        for (int sb = 0; sb < r.sblimit; ++sb) mnr[ch][sb] = -r.smr[ch][sb];
    MnrSearch search;
    for (int ch = 0; ch < r.channels; ++ch)
        for (int sb = 0; sb < r.sblimit; ++sb) search.Set(ch, sb, mnr[ch][sb], true);
    int spent = 0;
    for (;;) {
        const int slot = search.Best(999999);
        if (slot < 0) break;
        const int bch = slot & 1, bsb = slot >> 1;
        const bool jointRegion = bsb >= r.jsbound && r.channels == 2;
        const int a = r.alloc[bch][bsb];
        // Going up one entry costs just the difference in sample bits, since the new entry
        // replaces the old one.
        int cost = EntryBits(r, bsb, a + 1) - (used[bch][bsb] ? EntryBits(r, bsb, a) : 0);
        // The first entry of a pair also brings its scfsi and scale factors: with scfsi code 2
        // that is 2 + 6 = 8 bits more, and the same kind of sum for the other channel if shared.
        if (!used[bch][bsb]) {
            cost += 2 + 6 * ScfCount(r.scfsi[bch][bsb]);
            if (jointRegion) cost += 2 + 6 * ScfCount(r.scfsi[1 - bch][bsb]);
        }
        if (spent + cost <= available) {
            r.alloc[bch][bsb] = a + 1;
            spent += cost;
            used[bch][bsb] = true;
            mnr[bch][bsb] = EntrySnr(r, bsb, a + 1) - r.smr[bch][bsb];
            if (a + 1 >= (1 << t.nbal[bsb]) - 1) closed[bch][bsb] = true;
        } else {
            // A pair whose next step doesn't fit keeps what it has and drops out; a cheaper step
            // elsewhere may still fit.
            closed[bch][bsb] = true;
        }
        search.Set(bch, bsb, mnr[bch][bsb], !closed[bch][bsb]);
        // Both channels of a shared subband carry one allocation, so the other is kept equal here.
        // Its MNR still uses its own SMR, and whichever channel is worse drives the next step.
        if (jointRegion) {
            const int o = 1 - bch;
            r.alloc[o][bsb] = r.alloc[bch][bsb];
            used[o][bsb] = used[bch][bsb];
            closed[o][bsb] = closed[bch][bsb];
            mnr[o][bsb] = EntrySnr(r, bsb, r.alloc[o][bsb]) - r.smr[o][bsb];
            search.Set(o, bsb, mnr[o][bsb], !closed[o][bsb]);
        }
    }
}

// Writes the 32 header bits that the bit budgets count. padding, headerMode and modeExt must be
// final by now. The CRC takes in the second 16 bits alone, not the sync word, layer or protection
// bit.
void PutHeader(Run& r, BitWriter* w, unsigned* crc) {
    const MpegAudioParam& p = r.p;
    bitwriter_put_bits(w, 0xFFF, 12);
    bitwriter_put_bits(w, 1, 1);
    bitwriter_put_bits(w, static_cast<uint32_t>(4 - r.layer), 2);
    // The bit is inverted: 0 announces that a CRC follows.
    bitwriter_put_bits(w, p.error_protection ? 0 : 1, 1);
    const uint32_t rest = (static_cast<uint32_t>(p.bitrate_index & 15) << 12) |
                          (static_cast<uint32_t>(r.rateCode) << 10) |
                          (static_cast<uint32_t>(r.padding) << 9) |
                          (static_cast<uint32_t>(p.private_bit & 1) << 8) |
                          (static_cast<uint32_t>(r.headerMode & 3) << 6) |
                          (static_cast<uint32_t>(r.modeExt & 3) << 4) |
                          (static_cast<uint32_t>(p.rights_flag & 1) << 3) |
                          (static_cast<uint32_t>(p.master_flag & 1) << 2) |
                          static_cast<uint32_t>(p.emphasis & 3);
    bitwriter_put_bits(w, rest, 16);
    crc_update(rest, 16, crc);
}

// Codes one frame of 1152 samples per channel. The order matters: SMR needs the scale factors, the
// joint decision needs SMR and scfsi, and the allocation needs the bound chosen there. Bits are
// written only once all of this is fixed.
void CodeLayer2(Run& r, BitWriter* w, int frameBits) {
    const AllocTable& t = *r.tab;
    const double* sf = scale_factors();
    // 1. filterbank
    for (int g = 0; g < 3; ++g)
        for (int s = 0; s < 12; ++s)
            for (int ch = 0; ch < r.channels; ++ch)
                analysis_step(*r.analysis, ch, r.pcm[ch] + 32 * (12 * g + s), r.sb[ch][g][s]);
    // 2..4. scale factors, largest values, joint samples
    for (int ch = 0; ch < r.channels; ++ch) {
        for (int g = 0; g < 3; ++g) ScfIndices(r.sb[ch][g], r.sblimit, r.scf[ch][g]);
        for (int sb = 0; sb < 32; ++sb) {
            if (sb >= r.sblimit) {
                r.maxScale[ch][sb] = 1e-20;
                continue;
            }
            // Scale factors fall as the index grows, so the smallest index of the three groups
            // gives the largest value. This happens before choose_scfsi alters the indices.
            r.maxScale[ch][sb] = sf[std::min({r.scf[ch][0][sb], r.scf[ch][1][sb], r.scf[ch][2][sb]})];
        }
    }
    const bool jointMode = r.p.mode == 1 && r.channels == 2;
    if (jointMode)
        for (int g = 0; g < 3; ++g) {
            // Shared subbands send the mean of both channels. It has its own peak, hence its own
            // indices for normalising, while the stream carries each channel's own scale factors
            // to restore the levels.
            for (int s = 0; s < 12; ++s)
                for (int sb = 0; sb < r.sblimit; ++sb)
                    r.joint[g][s][sb] = (r.sb[0][g][s][sb] + r.sb[1][g][s][sb]) / 2;
            ScfIndices(r.joint[g], r.sblimit, r.jscf[g]);
        }
    // 5. SMR
    if (r.p.psychoacoustic_model == 1) {
        const int16_t* pcm[2] = {r.pcm[0], r.pcm[1]};
        model1_smr(*r.analysis, pcm, r.maxScale, r.channels, 2, r.rate, r.kbps / r.channels, r.sblimit, r.smr);
    } else {
        for (int ch = 0; ch < r.channels; ++ch) model2_smr(*r.analysis, r.pcm[ch], ch, 2, r.rate, r.smr[ch]);
    }
    // 6. scfsi
    for (int ch = 0; ch < r.channels; ++ch)
        for (int sb = 0; sb < r.sblimit; ++sb) {
            int idx[3] = {r.scf[ch][0][sb], r.scf[ch][1][sb], r.scf[ch][2][sb]};
            r.scfsi[ch][sb] = choose_scfsi(idx);
            // choose_scfsi may have changed the indices. They are stored back because the samples
            // must be divided by the same factors that the decoder will multiply with.
            for (int g = 0; g < 3; ++g) r.scf[ch][g][sb] = idx[g];
        }
    // 7. joint stereo decision
    r.headerMode = r.p.mode == 1 ? 0 : (r.p.mode & 3);
    r.modeExt = 0;
    r.jsbound = r.sblimit;
    // Joint mode is a permission: the frame stays plain stereo unless the estimate exceeds its
    // size.
    if (jointMode && BitsNeededLayer2(r) > frameBits) {
        r.headerMode = 1;
        // The bounds are tried as 16, 12, 8, 4, so as few subbands as possible are shared. If none
        // fits, bound 4 stays and the allocation spreads the bits there are.
        for (int ext = 3; ext >= 0; --ext) {
            r.modeExt = ext;
            r.jsbound = 4 * (ext + 1);
            if (BitsNeededLayer2(r) <= frameBits) break;
        }
    }
    // 8. allocation
    AllocateLayer2(r, frameBits);
    // 9. CRC
    unsigned crc = 0xFFFF;
    PutHeader(r, w, &crc);
    // The CRC precedes the codes it covers, so allocation and scfsi are run through it first and
    // written afterwards. Both passes must visit the same fields in the same order.
    for (int sb = 0; sb < r.sblimit; ++sb)
        for (int ch = 0; ch < (sb < r.jsbound ? r.channels : 1); ++ch) crc_update(r.alloc[ch][sb], t.nbal[sb], &crc);
    for (int sb = 0; sb < r.sblimit; ++sb)
        for (int ch = 0; ch < r.channels; ++ch)
            if (r.alloc[ch][sb]) crc_update(r.scfsi[ch][sb], 2, &crc);
    if (r.p.error_protection) bitwriter_put_bits(w, crc & 0xFFFF, 16);
    // 11. allocation, scfsi, scale factors
    for (int sb = 0; sb < r.sblimit; ++sb)
        for (int ch = 0; ch < (sb < r.jsbound ? r.channels : 1); ++ch)
            bitwriter_put_bits(w, static_cast<uint32_t>(r.alloc[ch][sb]), t.nbal[sb]);
    for (int sb = 0; sb < r.sblimit; ++sb)
        for (int ch = 0; ch < r.channels; ++ch)
            if (r.alloc[ch][sb]) bitwriter_put_bits(w, static_cast<uint32_t>(r.scfsi[ch][sb]), 2);
    for (int sb = 0; sb < r.sblimit; ++sb)
        for (int ch = 0; ch < r.channels; ++ch) {
            if (!r.alloc[ch][sb]) continue;
            const int* i0 = &r.scf[ch][0][sb];
            const int i[3] = {i0[0], r.scf[ch][1][sb], r.scf[ch][2][sb]};
            switch (r.scfsi[ch][sb]) {
                case 0:
                    for (int g = 0; g < 3; ++g) bitwriter_put_bits(w, static_cast<uint32_t>(i[g]), 6);
                    break;
                case 2: bitwriter_put_bits(w, static_cast<uint32_t>(i[0]), 6); break;
                // Code 1 means the first two groups share an index and code 3 the last two, so the
                // first and third index suffice for both.
                default:
                    bitwriter_put_bits(w, static_cast<uint32_t>(i[0]), 6);
                    bitwriter_put_bits(w, static_cast<uint32_t>(i[2]), 6);
            }
        }
    // 10 and 11. quantised samples
    for (int g = 0; g < 3; ++g)
        for (int s = 0; s < 12; s += 3)
            for (int sb = 0; sb < r.sblimit; ++sb)
                for (int ch = 0; ch < (sb < r.jsbound ? r.channels : 1); ++ch) {
                    const int a = r.alloc[ch][sb];
                    if (!a) continue;
                    const int c = t.cls[sb][a];
                    const QuantClass& q = kQuantClass[c];
                    const bool jointRegion = sb >= r.jsbound && r.channels == 2;
                    unsigned code[3];
                    for (int k = 0; k < 3; ++k) {
                        const double x = jointRegion ? r.joint[g][s + k][sb] / sf[r.jscf[g][sb]]
                                                     : r.sb[ch][g][s + k][sb] / sf[r.scf[ch][g][sb]];
                        code[k] = quantise_layer2(x, c);
                    }
                    if (q.group == 3) {
                        for (int k = 0; k < 3; ++k) bitwriter_put_bits(w, code[k], q.bits);
                    } else {
                        // The triplet becomes one number in base steps. With 3 steps, codes 2, 0,
                        // 1 give 2 + 0 + 9 = 11, and the largest is 26, which fits in 5 bits.
                        const unsigned n = static_cast<unsigned>(q.steps);
                        bitwriter_put_bits(w, code[0] + n * code[1] + n * n * code[2], q.bits);
                    }
                }
}

void CodeLayer1(Run& r, BitWriter* w, int frameBits) {
    const double* sf = scale_factors();
    for (int s = 0; s < 12; ++s)
        for (int ch = 0; ch < r.channels; ++ch) analysis_step(*r.analysis, ch, r.pcm[ch] + 32 * s, r.sb[ch][0][s]);
    for (int ch = 0; ch < r.channels; ++ch) {
        ScfIndices(r.sb[ch][0], 32, r.scf[ch][0]);
        for (int sb = 0; sb < 32; ++sb) r.maxScale[ch][sb] = sf[r.scf[ch][0][sb]];
    }
    const bool jointMode = r.p.mode == 1 && r.channels == 2;
    if (jointMode) {
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < 32; ++sb) r.joint[0][s][sb] = (r.sb[0][0][s][sb] + r.sb[1][0][s][sb]) / 2;
        ScfIndices(r.joint[0], 32, r.jscf[0]);
    }
    if (r.p.psychoacoustic_model == 1) {
        const int16_t* pcm[2] = {r.pcm[0], r.pcm[1]};
        model1_smr(*r.analysis, pcm, r.maxScale, r.channels, 1, r.rate, r.kbps / r.channels, 32, r.smr);
    } else {
        for (int ch = 0; ch < r.channels; ++ch) model2_smr(*r.analysis, r.pcm[ch], ch, 1, r.rate, r.smr[ch]);
    }
    // Estimates the demand for the current jsbound, so it must be called anew after jsbound
    // changes.
    auto need = [&]() {
        int bits = 32 + 4 * (r.jsbound * r.channels + 32 - r.jsbound);
        for (int sb = 0; sb < 32; ++sb) {
            const bool jr = sb >= r.jsbound && r.channels == 2;
            for (int ch = 0; ch < (sb < r.jsbound ? r.channels : 1); ++ch) {
                int a = 0;
                while (a < 14 && (kSnrLayer1[a] - r.smr[ch][sb] < 0 || (jr && kSnrLayer1[a] - r.smr[1][sb] < 0))) ++a;
                // Allocation a means a + 1 bits per sample: a = 3 costs 12 * 4 + 6 = 54 bits, or
                // 60 when shared, as both scale factors are sent.
                if (a > 0) bits += 12 * (a + 1) + 6 * (jr ? r.channels : 1);
            }
        }
        return bits;
    };
    r.headerMode = r.p.mode == 1 ? 0 : (r.p.mode & 3);
    r.modeExt = 0;
    r.jsbound = 32;
    if (jointMode && need() > frameBits) {
        r.headerMode = 1;
        for (int ext = 3; ext >= 0; --ext) {
            r.modeExt = ext;
            r.jsbound = 4 * (ext + 1);
            if (need() <= frameBits) break;
        }
    }
    // allocation
    const int codeBits = 4 * (r.jsbound * r.channels + 32 - r.jsbound);
    const int available = frameBits - 32 - (r.p.error_protection ? 16 : 0) - codeBits;
    double mnr[2][32];
    bool closed[2][32] = {};
    std::memset(r.alloc, 0, sizeof r.alloc);
    for (int ch = 0; ch < r.channels; ++ch)
        for (int sb = 0; sb < 32; ++sb) mnr[ch][sb] = -r.smr[ch][sb];
    MnrSearch search;
    for (int ch = 0; ch < r.channels; ++ch)
        for (int sb = 0; sb < 32; ++sb) search.Set(ch, sb, mnr[ch][sb], true);
    int spent = 0;
    for (;;) {
        // The start value follows the current MNR of subband 0, channel 0.
        const int slot = search.Best(mnr[0][0] + 1);
        if (slot < 0) break;
        const int bch = slot & 1, bsb = slot >> 1;
        const bool jr = bsb >= r.jsbound && r.channels == 2;
        const int a = r.alloc[bch][bsb];
        // The first step goes from nothing to 2 bits for 12 samples, 24 in all, plus the scale
        // factors; each later step adds one bit per sample.
        const int cost = a == 0 ? 24 + 6 * (jr ? r.channels : 1) : 12;
        if (spent + cost <= available) {
            r.alloc[bch][bsb] = a + 1;
            spent += cost;
            mnr[bch][bsb] = kSnrLayer1[a + 1] - r.smr[bch][bsb];
            // Allocation 14, or 15 bits per sample, is the highest given.
            if (a + 1 >= 14) closed[bch][bsb] = true;
        } else {
            closed[bch][bsb] = true;
        }
        search.Set(bch, bsb, mnr[bch][bsb], !closed[bch][bsb]);
        if (jr) {
            const int o = 1 - bch;
            r.alloc[o][bsb] = r.alloc[bch][bsb];
            closed[o][bsb] = closed[bch][bsb];
            mnr[o][bsb] = kSnrLayer1[r.alloc[o][bsb]] - r.smr[o][bsb];
            search.Set(o, bsb, mnr[o][bsb], !closed[o][bsb]);
        }
    }
    unsigned crc = 0xFFFF;
    PutHeader(r, w, &crc);
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < r.jsbound ? r.channels : 1); ++ch) crc_update(r.alloc[ch][sb], 4, &crc);
    if (r.p.error_protection) bitwriter_put_bits(w, crc & 0xFFFF, 16);
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < r.jsbound ? r.channels : 1); ++ch)
            bitwriter_put_bits(w, static_cast<uint32_t>(r.alloc[ch][sb]), 4);
    // Shared subbands have equal allocations in both channels, so this test sends both scale
    // factors although the samples go out once.
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < r.channels; ++ch)
            if (r.alloc[ch][sb]) bitwriter_put_bits(w, static_cast<uint32_t>(r.scf[ch][0][sb]), 6);
    for (int s = 0; s < 12; ++s)
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < (sb < r.jsbound ? r.channels : 1); ++ch) {
                const int n = r.alloc[ch][sb];
                if (!n) continue;
                const bool jr = sb >= r.jsbound && r.channels == 2;
                const double x = jr ? r.joint[0][s][sb] / sf[r.jscf[0][sb]] : r.sb[ch][0][s][sb] / sf[r.scf[ch][0][sb]];
                // The scaling and offset centre the steps around zero. For n = 1, half is 0.25: x
                // = 0 gives y = -0.25 and code 1, x = 0.9 gives code 2 and x = -0.9 gives code 0.
                const double half = std::ldexp(1.0, -(n + 1));
                const double y = (1 - half) * x - half;
                const int p = 1 << n;
                const unsigned code = y >= 0 ? static_cast<unsigned>(static_cast<int>(y * p) + p)
                                             : static_cast<unsigned>(static_cast<int>((y + 1) * p));
                bitwriter_put_bits(w, code, n + 1);
            }
}

}  // namespace

namespace audio {

int scale_factor_index(double m) {
    // The values fall with j: search for the last one that still reaches m.
    const double* sf = scale_factors();
    // A peak above the largest scale factor takes index 0. Written as a negation, the test also
    // catches a NaN.
    if (!(sf[0] >= m)) return 0;
    int lo = 0, hi = 62;  // sf[lo] >= m holds throughout
    while (lo < hi) {
        // Rounding up is needed because lo = mid must make progress: with lo 0 and hi 1, rounding
        // down would give 0 for ever.
        const int mid = (lo + hi + 1) / 2;
        if (sf[mid] >= m) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// Trades small differences between the three indices for fewer transmitted ones; it edits idx in
// place and returns the scfsi code. A pattern's digits name the index each group takes, 4 being
// the smaller of the first and third. For {20, 19, 25} the differences 1 and -6 select 222: all
// become 19 and the code is 2.
int choose_scfsi(int idx[3]) {
    // Sorts a difference into five classes: -3 and below, -2 to -1, 0, 1 to 2, 3 and above.
    auto cls = [](int d) { return d <= -3 ? 0 : d < 0 ? 1 : d == 0 ? 2 : d <= 2 ? 3 : 4; };
    static const int pattern[5][5] = {{123, 122, 122, 133, 123},
                                      {113, 111, 111, 444, 113},
                                      {111, 111, 111, 333, 113},
                                      {222, 222, 222, 333, 123},
                                      {123, 122, 122, 133, 123}};
    switch (pattern[cls(idx[0] - idx[1])][cls(idx[1] - idx[2])]) {
        case 122: idx[2] = idx[1]; return 3;
        case 133: idx[1] = idx[2]; return 3;
        case 113: idx[1] = idx[0]; return 1;
        case 111: idx[1] = idx[2] = idx[0]; return 2;
        case 222: idx[0] = idx[2] = idx[1]; return 2;
        case 333: idx[0] = idx[1] = idx[2]; return 2;
        case 444:
            idx[0] = std::min(idx[0], idx[2]);
            idx[1] = idx[2] = idx[0];
            return 2;
        default: return 0;
    }
}

// Feeds the low bits of value, highest first, into a 16-bit CRC with polynomial 0x8005. The
// register carries over between calls, so fields can be added one at a time; the callers start it
// at 0xFFFF.
void crc_update(uint32_t value, int bits, unsigned* crc) {
    for (int i = bits - 1; i >= 0; --i) {
        const unsigned in = (value >> i) & 1u;
        const unsigned top = (*crc >> 15) & 1u;
        *crc = (*crc << 1) & 0xFFFFu;
        if (in ^ top) *crc ^= 0x8005u;
    }
}

unsigned quantise_layer2(double x, int cls) {
    const QuantClass& q = kQuantClass[cls];
    const double y = q.a * x + q.b;
    const int p = q.power;
    // The result is y * p rounded down, plus p. With power 4, y = 0.3 gives 1 + 4 = 5 and y = -0.3
    // gives 2. Negative values get 1 added before the cast, since casting truncates towards zero
    // and would round them up.
    if (y >= 0) return static_cast<unsigned>(static_cast<int>(y * p) + p);
    return static_cast<unsigned>(static_cast<int>((y + 1) * p));
}

}  // namespace audio

// Creates the audio context on first use and keeps it in the engine context; null when memory is
// short.
AudioContext* audio_context_of(EngineContext& context) {
    if (!context.audio) context.audio = new (std::nothrow) AudioContext();
    return context.audio;
}

// Copies the block into the bound context for later runs, so the caller need not keep it. block
// must not be null. A missing context is reported like a lack of memory.
int load_audio_params(const MpegAudioParam* block) {
    EngineContext* context = bound_engine_context();
    AudioContext* audio = context ? audio_context_of(*context) : nullptr;
    if (!audio) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    audio->params = *block;
    return 1;
}

// Null until an audio context has been created. The pointer refers to the live block, which a
// later load_audio_params overwrites.
const MpegAudioParam* audio_engine_params(const EngineContext& context) {
    return context.audio ? &context.audio->params : nullptr;
}

// Codes samples first to last, both inclusive, into the output file and returns 1 when the input
// ends normally, 0 otherwise. Parameters come from the bound context, so load_audio_params goes
// first. Once the writer is open, every return must close it.
int mpeg_audio_run(const wchar_t* output, int64_t first, int64_t last, AudioPullFunc pull,
                   EngineProgressFunc progress, void* user) {
    EngineContext* context = bound_engine_context();
    AudioContext* audio = context ? audio_context_of(*context) : nullptr;
    if (!audio) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    BitWriter writer;
    if (!bitwriter_open(&writer, output)) return 0;
    if (!pull) {
        engine_set_error(kAudioPullFailed);
        bitwriter_close(&writer);
        return 0;
    }
    Run* run = new (std::nothrow) Run();
    if (run) run->analysis = make_audio_analysis();
    if (!run || !run->analysis) {
        engine_set_error(kEngineOutOfMemory);
        bitwriter_close(&writer);
        delete run;
        return 0;
    }
    Run& r = *run;
    // The run works on a copy, so loading new parameters meanwhile doesn't disturb it.
    r.p = audio->params;
    r.pull = pull;
    r.progress = progress;
    r.user = user;
    r.position = first;
    r.last = last;
    r.total = last - first + 1;
    int result = 0;
    // Frees the run, so r must not be used after this call.
    auto finish = [&](int res) {
        bitwriter_close(&writer);
        delete run;
        return res;
    };
    // The first buffer is pulled before the parameters are checked; it stays in r and the first
    // ReadFrame consumes it.
    if (r.total <= 0 || !PullBuffer(r)) return finish(0);
    reset_audio_analysis(*r.analysis);
    r.layer = r.p.layer == 1 ? 1 : 2;
    r.rate = r.p.sample_rate;
    switch (r.rate) {
        case 44100: r.rateCode = 0; break;
        case 48000: r.rateCode = 1; break;
        case 32000: r.rateCode = 2; break;
        default: engine_set_error(kAudioBadRate); return finish(0);
    }
    r.kbps = bitrate_kbps(r.layer, r.p.bitrate_index);
    if (r.kbps == 0) {
        // Free format and the forbidden index have no frame length to fill.
        engine_set_error(kAudioBadRate);
        return finish(0);
    }
    r.channels = r.p.mode == 3 ? 1 : 2;
    if (r.layer == 2) {
        r.table = choose_alloc_table(r.kbps, r.channels, r.rate);
        r.tab = &alloc_table(r.table);
        r.sblimit = r.tab->sblimit;
    } else {
        r.sblimit = 32;
    }
    // A starting value; the coders set the bound again for each frame.
    r.jsbound = r.p.mode == 1 ? 4 : r.sblimit;
    r.slotBits = r.layer == 1 ? 32 : 8;
    const double khz = r.rate == 44100 ? 44.1 : r.rate / 1000.0;
    // Average slots per frame. Layer II at 192 kbps and 44.1 kHz gives about 626.94: whole is 626
    // and fraction 0.94. At 48 kHz it is exactly 576 and no padding is needed.
    const double avg = (r.layer == 1 ? 384 : 1152) / khz * r.kbps / r.slotBits;
    r.whole = static_cast<int>(avg);
    r.fraction = avg - r.whole;
    r.lag = -r.fraction;
    for (;;) {
        if (!ReadFrame(r)) {
            // ReadFrame returns false for the end of input and for a failed pull alike; the error
            // code tells them apart.
            result = engine_error_code() == kAudioPullFailed ? 0 : 1;
            break;
        }
        if (engine_cancel_requested()) {
            engine_set_error(kEngineCancelled);
            break;
        }
        if (writer.writeError) {
            engine_set_error(kAudioWriteError);
            break;
        }
        r.padding = 0;
        if (r.fraction != 0) {
            // Padding keeps the mean frame length at the average. With fraction 0.939, lag starts
            // at -0.939 and rises by 0.061 per padded frame; after 15 of them it passes -0.061 and
            // the 16th frame goes without.
            if (r.lag > r.fraction - 1) {
                r.lag -= r.fraction;
            } else {
                r.padding = 1;
                r.lag += 1 - r.fraction;
            }
        }
        const int frameBits = (r.whole + r.padding) * r.slotBits;
        const double start = bitwriter_bit_count(&writer);
        if (r.layer == 2)
            CodeLayer2(r, &writer, frameBits);
        else
            CodeLayer1(r, &writer, frameBits);
        // Bits the allocation could not use are filled with zeros, so the next frame starts
        // exactly where the header's bit rate and padding bit place it.
        int left = frameBits - static_cast<int>(bitwriter_bit_count(&writer) - start);
        while (left > 0) {
            const int n = std::min(left, 32);
            bitwriter_put_bits(&writer, 0, n);
            left -= n;
        }
    }
    return finish(result);
}

}  // namespace mpegenc
