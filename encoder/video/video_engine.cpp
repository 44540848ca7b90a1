// The video engine's main loop: per-pass set-up and tear-down, the look-ahead frame ring,
// the GOP layout and coding order, and the order in which a picture passes through the
// motion estimation, prediction, transform, coding and reconstruction.
#include "encoder/video/video_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "encoder/common/aligned.h"
#include "encoder/common/engine_state.h"
#include "encoder/common/work_pool.h"
#include "encoder/video/kernels_input.h"
#include "encoder/video/video_rate.h"

namespace mpegenc {

namespace {

// The state the calling thread works on when it is not its bound context's own (a worker
// thread estimating a picture ahead): that picture's copy.
[[gnu::tls_model("initial-exec")]] thread_local VideoEngineState* t_engine = nullptr;

// The bound context's video engine state (defined below, after the types of its other parts).
VideoEngineState& Own();

void Progress(int percent) {
    VideoEngineState& e = Own();
    if (e.progress) e.progress(L"", percent, e.user);
}

// Extends the w x h picture area of a plane to the full plane: rows to the right with their
// last sample, then the rows below with the last row.
void PadPlane(uint8_t* plane, int stride, int rows, int w, int h) {
    for (int i = 0; i < h; ++i) {
        uint8_t* row = plane + static_cast<long>(i) * stride;
        std::memset(row + w, row[w - 1], stride - w);
    }
    for (int i = h; i < rows; ++i)
        std::memcpy(plane + static_cast<long>(i) * stride, plane + static_cast<long>(h - 1) * stride, stride);
}

// The chroma planes of a pulled planar picture (src: its first Cb row) into the engine's
// chroma planes, padded.
void CopyPlanarChroma(const VideoEngineState& e, const uint8_t* src, unsigned stride, uint8_t* cb, uint8_t* cr) {
    const int w = e.p.horizontal_size, h = e.p.vertical_size;
    const size_t cs = stride / 8;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (uint8_t* plane : {cb, cr}) {
        for (int i = 0; i < ch; ++i) std::memcpy(plane + static_cast<long>(i) * e.chroma_width, src + i * cs, cw);
        PadPlane(plane, e.chroma_width, e.chroma_height, cw, ch);
        src += static_cast<size_t>(ch) * cs;
    }
}

// A pulled planar 4:2:0 picture (see video_engine_set_planar_input) into the luminance plane
// and the two chroma planes of the engine's sizes, padded.
void CopyPlanarPicture(const VideoEngineState& e, const uint8_t* data, unsigned stride, uint8_t* luma, uint8_t* cb,
                       uint8_t* cr) {
    const int w = e.p.horizontal_size, h = e.p.vertical_size;
    const size_t ys = stride / 4;
    for (int i = 0; i < h; ++i) std::memcpy(luma + static_cast<long>(i) * e.width, data + i * ys, w);
    PadPlane(luma, e.width, e.height, w, h);
    CopyPlanarChroma(e, data + static_cast<size_t>(h) * ys, stride, cb, cr);
}

// True when the run's pictures are taken by trading planes: planar pictures that fill the
// coded picture, so that the planes have the engine's sizes and need no padding.
bool TakesByExchange(const VideoEngineState& e) {
    return e.planar_input && e.exchange && e.p.horizontal_size == e.width && e.p.vertical_size == e.height;
}

// Trades the luminance and chroma planes for those of frame `display`; false when the source
// failed (the planes stay as they were).
bool ExchangeFrame(const VideoEngineState& e, int64_t display, uint8_t*& luma, uint8_t*& cb, uint8_t*& cr) {
    unsigned char* planes[3] = {luma, cb, cr};
    if (e.exchange(static_cast<unsigned>(display), planes, e.user) != 0) return false;
    luma = planes[0];
    cb = planes[1];
    cr = planes[2];
    return true;
}

}  // namespace

// Block variances by display number: the frame reader's measurements of the frames it hands
// over, each kept with the luminance plane it was made on (see VideoEngineState::measured).
// The coding thread puts a frame's as it takes the frame from the reader, and the threads
// that estimate pictures read them; a frame is coded well within `slots` frames of being
// taken, so no entry is overwritten while its picture is still being estimated.
struct MeasuredActivities {
    MeasuredActivities(int slotCount, int macroblocks)
        : slots(slotCount), count(macroblocks), display(static_cast<size_t>(slotCount), -1),
          plane(static_cast<size_t>(slotCount), nullptr), values(static_cast<size_t>(slotCount) * macroblocks) {}
    void Put(int64_t d, const uint8_t* luma, const uint32_t* v) {
        const size_t k = static_cast<size_t>(d % slots);
        display[k] = d;
        plane[k] = luma;
        std::memcpy(&values[k * count], v, count * sizeof(uint32_t));
    }
    void Forget(int64_t d) {
        const size_t k = static_cast<size_t>(d % slots);
        if (display[k] == d) display[k] = -1;
    }
    // Frame d's variances if they were measured on `luma`, else null.
    const uint32_t* Find(int64_t d, const uint8_t* luma) const {
        const size_t k = static_cast<size_t>(d % slots);
        return display[k] == d && plane[k] == luma ? &values[k * count] : nullptr;
    }
    const int slots;
    const size_t count;
    std::vector<int64_t> display;
    std::vector<const uint8_t*> plane;
    std::vector<uint32_t> values;
};

namespace {

void FreeRing() {
    VideoEngineState& e = Own();
    delete e.measured;
    e.measured = nullptr;
    if (e.ring) {
        for (int s = 0; s < e.ring_slots; ++s)
            for (uint8_t*& p : e.ring[s].plane) {
                aligned_free_16(p);
                p = nullptr;
            }
        delete[] e.ring;
    }
    e.ring = nullptr;
    e.ring_slots = 0;
    for (uint8_t*& p : e.work) {
        aligned_free_16(p);
        p = nullptr;
    }
    aligned_free_16(e.filter_scratch);
    e.filter_scratch = nullptr;
}

// Rows of the input kernels' strips.
constexpr int kStrip = 32;

int StripCount(int rows) { return (rows + kStrip - 1) / kStrip; }

// The frame ring: N + 1 slots of the five input planes, the three work planes and the
// filters' scratch rows; then the colour coefficients and the input kernels of the current
// kernel set.
int alloc_frame_ring() {
    VideoEngineState& e = Own();
    const size_t luma = static_cast<size_t>(e.width) * e.height;
    const size_t chroma = static_cast<size_t>(e.chroma_width) * e.chroma_height;
    const size_t sizes[5] = {luma, chroma, chroma, luma / 4, luma / 16};
    e.ring_slots = e.p.gop_n + 1;
    e.ring = new (std::nothrow) RingSlot[e.ring_slots]();
    bool ok = e.ring != nullptr;
    for (int s = 0; ok && s < e.ring_slots; ++s)
        for (int k = 0; k < 5 && ok; ++k) ok = (e.ring[s].plane[k] = static_cast<uint8_t*>(aligned_alloc_16(sizes[k]))) != nullptr;
    for (int k = 0; k < 3 && ok; ++k) {
        e.work[k] = static_cast<uint8_t*>(aligned_alloc_16(luma));
        ok = e.work[k] != nullptr;
        if (ok) std::memset(e.work[k], 0, luma);
    }
    if (ok) {
        e.filter_scratch = static_cast<uint8_t*>(
            aligned_alloc_16(static_cast<size_t>(StripCount(e.height)) * (kStrip + 2) * e.width));
        ok = e.filter_scratch != nullptr;
    }
    if (!ok) {
        if (!e.ring) e.ring_slots = 0;
        FreeRing();
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    // A run that reads ahead takes the reader's activity measurements (without them the
    // picture step measures them itself).
    if (e.read_ahead) {
        try {
            e.measured = new MeasuredActivities(2 * e.ring_slots + 16, e.mb_width * e.mb_height);
        } catch (const std::bad_alloc&) {
            e.measured = nullptr;
        }
    }
    e.ring_first = e.first - e.p.gop_n - 1;
    e.colour = load_colour_matrix(e.p.matrix_coefficients);
    install_input_kernels();
    return 1;
}

int CreateTempFile() {
    VideoEngineState& e = Own();
    std::error_code ec;
    // Made at once under a unique name in the temporary folder: a name picked first and
    // opened later in the working folder could be taken over by another process, and the
    // working folder may not be writable.
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string pattern = (dir / "tmp_sXXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        engine_set_error(kEngineCannotCreate);
        return 0;
    }
    e.temp = fdopen(fd, "w+b");
    if (!e.temp) {
        ::close(fd);
        ::unlink(pattern.c_str());
        engine_set_error(kEngineCannotCreate);
        return 0;
    }
    e.temp_path = pattern;
    return 1;
}

void DeleteTempFile() {
    VideoEngineState& e = Own();
    if (e.temp) std::fclose(e.temp);
    e.temp = nullptr;
    if (!e.temp_path.empty()) ::unlink(e.temp_path.c_str());
    e.temp_path.clear();
}

void PutSequenceHeaders() {
    VideoEngineState& e = Own();
    bitwriter_align(&e.bw);
    put_sequence_header();
    if (e.p.mpeg2) {
        put_sequence_extension();
        put_sequence_display_extension();
    }
}

// Field repetition for 3:2 pulldown by display number.
void ApplyPulldown(int64_t d) {
    MpegVideoParam& p = Own().p;
    if (p.pulldown != 1 && p.pulldown != 2) return;
    static const int kTff[2][4] = {{1, 1, 0, 0}, {1, 0, 0, 1}};
    static const int kRff[2][4] = {{0, 1, 0, 1}, {1, 0, 1, 0}};
    const int row = p.pulldown == 2 ? 1 : 0;
    const int k = static_cast<int>(d % 4);
    p.top_field_first = kTff[row][k];
    p.repeat_first_field = kRff[row][k];
    p.progressive_frame = p.repeat_first_field;
}

enum StepResult { kStepOk, kStepEndOfInput, kStepFailed };

// The threads that read frames ahead of the picture step (below, beside the frame reading):
// one pulls and converts, one filters and decimates.
void StopFrameReader();
constexpr int kReaderThreads = 2;

// What the picture step decides for picture i (in coding order) from the GOP layout alone.
struct PicturePlan {
    int64_t i = 0;
    int64_t f = 0;   // display number within the run
    int64_t f0 = 0;  // the first frame of the picture's GOP
    int type = kPictureI;
    bool gop_start = false;
    int np = 0, nb = 0;  // P and B pictures of a GOP that starts here
};

PicturePlan PlanPicture(int64_t i) {
    const VideoEngineState& e = Own();
    const int64_t n = e.count, N = e.p.gop_n, M = e.p.gop_m;
    PicturePlan pl;
    pl.i = i;
    pl.f0 = std::max<int64_t>(0, N * ((i + M - 1) / N) - (M - 1));
    if (i == 0 || (i - 1) % M == 0) {
        pl.f = i == 0 ? 0 : std::min(i + M - 1, n - 1);
        if (i == pl.f0) {
            pl.type = kPictureI;
            pl.gop_start = true;
            const int64_t g = std::min(i == 0 ? N - (M - 1) : N, n - pl.f0);
            const int64_t np = i == 0 ? (g + 2 * (M - 1)) / M - 1 : (g + M - 1) / M - 1;
            pl.np = static_cast<int>(np);
            pl.nb = static_cast<int>(g - np - 1);
        } else {
            pl.type = kPictureP;
        }
    } else {
        pl.type = kPictureB;
        pl.f = i - 1;
    }
    return pl;
}

// The picture's type, codes, search ranges, per-type flags and display number into a state:
// the engine's own for the coding, a copy for a picture estimated ahead.
void ApplyPlan(VideoEngineState& e, const PicturePlan& pl) {
    const MpegVideoParam& p = e.p;
    e.picture_type = pl.type;
    if (pl.type == kPictureI) {
        e.f_code[0][0] = e.f_code[0][1] = e.f_code[1][0] = e.f_code[1][1] = 15;
    } else if (pl.type == kPictureP) {
        const int* m = p.motion[0];
        e.f_code[0][0] = m[kForwardHorFCode];
        e.f_code[0][1] = m[kForwardVertFCode];
        e.f_code[1][0] = e.f_code[1][1] = 15;
        e.search[0][0] = m[kForwardSearchX];
        e.search[0][1] = m[kForwardSearchY];
    } else {
        const int* m = p.motion[((pl.i - 2) % p.gop_m) + 1];
        e.f_code[0][0] = m[kForwardHorFCode];
        e.f_code[0][1] = m[kForwardVertFCode];
        e.f_code[1][0] = m[kBackwardHorFCode];
        e.f_code[1][1] = m[kBackwardVertFCode];
        e.search[0][0] = m[kForwardSearchX];
        e.search[0][1] = m[kForwardSearchY];
        e.search[1][0] = m[kBackwardSearchX];
        e.search[1][1] = m[kBackwardSearchY];
    }
    if (!p.mpeg2) {
        // MPEG-1 carries one f_code per direction, for both components.
        e.f_code[0][1] = e.f_code[0][0];
        e.f_code[1][1] = e.f_code[1][0];
    }
    e.temporal_reference = static_cast<int>(pl.f - pl.f0);
    const int t = pl.type - 1;
    e.frame_pred_frame_dct = p.frame_pred_frame_dct[t];
    e.q_scale_type = p.q_scale_type[t];
    e.intra_vlc_format = p.intra_vlc_format[t];
    e.alternate_scan = p.alternate_scan[t];
    e.display = e.first + pl.f;
}

// The GOP's rate budget and headers when the picture starts one.
bool StartGop(const PicturePlan& pl) {
    if (!pl.gop_start) return true;
    if (pl.i > 0 && !rate_end_gop()) return false;
    if (!rate_init_gop(pl.np, pl.nb)) return false;
    if (pl.i > 0) PutSequenceHeaders();
    put_gop_header(pl.f0, pl.i == 0);
    return true;
}

// An anchor (I or P picture) turns the future source and reference into the past ones and
// becomes the latest anchor; its frame goes into the future source.
void TakeAnchorStores(const PicturePlan& pl) {
    VideoEngineState& e = Own();
    if (pl.type == kPictureB) return;
    std::swap(e.store[kPastSource], e.store[kFutureSource]);
    std::swap(e.store[kPastReference], e.store[kFutureReference]);
    e.prev_anchor = e.latest_anchor;
    e.latest_anchor = e.first + pl.f;
}

// A picture estimated ahead: while the caller's thread codes a B picture, the worker threads
// estimate the next picture in coding order, which reads nothing that picture's coding
// changes (the next B picture predicts from the same anchors; the next anchor from the one
// before, and its frames are read with the prefilter level that the B picture's rate set-up
// chose, as they would be after its coding). While an anchor is coded, the B picture after it
// is estimated ahead, and so is the B picture after that one (both predict from the same two
// anchors, and their frames came in before the anchor's). A picture estimated ahead has its
// own macroblock records, blocks, prediction and B source, and its own copy of the engine
// state, which the picture step takes over when it comes to that picture. Its estimation may
// begin while the rows of the pictures before it are still being estimated (the workers take
// a grid's rows once the older grids' are all taken): three grids' states, the buffers of
// three pictures (the one coded and the two estimated ahead; or the one coded, the one
// estimated ahead and the anchor before them whose rows a B picture may still rebuild) and a
// third source picture for an anchor read while the grid before it still reads the oldest
// anchor's source keep them apart.
struct PictureBuffers {
    MacroblockRecord* mbs = nullptr;
    int16_t* blocks = nullptr;
    Picture pred{}, bsource{};
};

struct AheadPicture {
    // The pictures set up ahead, in coding order (at most two).
    struct Pending {
        bool fetched = false;    // its frame was read (false: the source ended there)
        bool estimated = false;  // its motion estimation was begun on the workers
        PicturePlan plan;
    };
    static constexpr int kGrids = 3;
    Pending pending[2];
    int count = 0;
    VideoEngineState state[kGrids];  // the state of grid k's picture
    // Free buffers: the pictures set up ahead take them in order (the first the first, the
    // second the second), and each taken over leaves its place to the one after it.
    PictureBuffers spare[2];
    Picture source{};           // a free source picture for the next anchor read ahead
    WorkPool::Wavefront grid[kGrids];
    int current = 0;        // the grid (and state) of the picture being coded; the pictures
                            // set up ahead have the grids after it, in turn
    // The rows of the anchor being coded so far, when the B picture after it is estimated
    // ahead: that grid rebuilds the anchor's rows as it comes to them (see StartAhead). Set
    // to every row, with `abandoned`, when a failed run leaves the anchor unfinished.
    WorkPool::Progress coded;
    std::atomic<bool> abandoned{false};
    // The anchor rows that grid has rebuilt, counted on from `rebuild_base` (the count only
    // grows: each rebuild starts where the one before ended), and the grid that rebuilds
    // (-1: none). A picture whose grid begins while that grid still runs waits before each
    // row for the anchor rows its search may reach.
    WorkPool::Progress rebuilt;
    int rebuild_base = 0;
    int rebuild_grid = -1;
};

// The anchor picture whose rows a B picture estimated ahead rebuilds itself.
struct AnchorRows {
    const MacroblockRecord* mbs;
    int16_t* blocks;
    Picture pred, target;
};

AheadPicture& Ahead();

// The grid of the k-th picture set up ahead.
int AheadGrid(const AheadPicture& a, int k) { return (a.current + 1 + k) % AheadPicture::kGrids; }

// Opt-in timing of the coding (caller's) thread, with DVDSUITE_ENCODER_TIMING set: where a
// pass's time goes between waiting for estimated rows (by picture type), coding them, the
// picture's end, its reconstruction, setting up the picture ahead and fetching a frame;
// printed to stderr in milliseconds per picture at the pass's end.
struct StepTiming {
    bool on = false;
    double wait = 0, code = 0, end = 0, recon = 0, ahead = 0, fetch = 0, step = 0;
    double waitByType[4] = {};
    long pictures = 0;
    long unready = 0;  // frames the reader had not filtered at the level asked for
};
StepTiming& Timing();
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FreePicture(Picture& pic) {
    for (uint8_t*& pl : pic.plane) {
        aligned_free_16(pl);
        pl = nullptr;
    }
}

bool AllocPicture(Picture& pic) {
    VideoEngineState& e = Own();
    const size_t luma = static_cast<size_t>(e.width) * e.height;
    const size_t chroma = static_cast<size_t>(e.chroma_width) * e.chroma_height;
    for (int k = 0; k < 3; ++k) {
        const size_t size = k == 0 ? luma : chroma;
        pic.plane[k] = static_cast<uint8_t*>(aligned_alloc_16(size));
        if (!pic.plane[k]) {
            FreePicture(pic);
            return false;
        }
        std::memset(pic.plane[k], k == 0 ? 16 : 128, size);
    }
    return true;
}

void FreeBuffers(PictureBuffers& b) {
    delete[] b.mbs;
    aligned_free_16(b.blocks);
    FreePicture(b.pred);
    FreePicture(b.bsource);
    b = PictureBuffers{};
}

bool AllocBuffers(PictureBuffers& b) {
    VideoEngineState& e = Own();
    const size_t count = static_cast<size_t>(e.mb_width) * e.mb_height;
    const size_t luma = static_cast<size_t>(e.width) * e.height;
    const size_t chroma = static_cast<size_t>(e.chroma_width) * e.chroma_height;
    b.mbs = new (std::nothrow) MacroblockRecord[count]();
    b.blocks = static_cast<int16_t*>(aligned_alloc_16(count * 6 * 64 * sizeof(int16_t)));
    bool ok = b.mbs && b.blocks;
    for (Picture* pic : {&b.pred, &b.bsource})
        for (int k = 0; k < 3 && ok; ++k) {
            const size_t size = k == 0 ? luma : chroma;
            pic->plane[k] = static_cast<uint8_t*>(aligned_alloc_16(size));
            ok = pic->plane[k] != nullptr;
            if (ok) std::memset(pic->plane[k], k == 0 ? 16 : 128, size);
        }
    if (!ok) FreeBuffers(b);
    return ok;
}

// Waits for the workers to leave every grid (a failed or cancelled run, or the pass's end);
// a grid still waiting for an anchor's rows is let go first.
void EndGrids() {
    VideoEngineState& e = Own();
    if (!e.pool) return;
    AheadPicture& a = Ahead();
    a.abandoned.store(true);
    WorkPool::Advance(a.coded, 1 << 30);
    // The older grids first: a grid begun while one ran may wait for the anchor rows that one
    // rebuilds, and is let go once it has ended. With two pictures set up ahead, the first
    // rebuilds the anchor being coded and the second waits for it.
    e.pool->EndGrid(a.grid[a.current]);
    if (a.count == 2) e.pool->EndGrid(a.grid[AheadGrid(a, 0)]);
    WorkPool::Advance(a.rebuilt, 1 << 30);
    for (int k = 0; k < 2; ++k) e.pool->EndGrid(a.grid[AheadGrid(a, k)]);
}

// What follows a row's motion estimation on its thread: the row's prediction, transform and
// macroblock activities, all read from and written to the thread's engine state.
void AfterRow(int r) {
    VideoEngineState& s = video_engine();
    const Picture* cur = s.picture_type == kPictureB ? &s.store[kBSource] : &s.store[kFutureSource];
    predict_row(r, &s.store[kPastReference], &s.store[kFutureReference], &s.store[kPrediction]);
    transform_row(r, &s.store[kPrediction], cur);
    const uint32_t* measured = s.measured ? s.measured->Find(s.display, cur->plane[0]) : nullptr;
    if (measured)
        rate_set_activity_row(r, measured + static_cast<long>(r) * s.mb_width);
    else
        rate_activity_row(r, cur->plane[0]);
}

// Sets up picture i ahead (after those set up already) and begins its motion estimation. A
// frame the source cannot give is noted for the picture step. With `waitRebuilt`, the
// picture predicts from the anchor that the grid set up ahead before it (or the current one)
// still rebuilds, and its rows wait for the anchor rows they read. With `anchor`, the
// picture is the B picture right after that anchor, which is still being coded on the
// caller's thread: before its row r the grid rebuilds the anchor's rows up to r plus the
// rows the search and the prediction may reach below (each as soon as the caller's thread
// has coded it), so the estimation follows the coding a few rows behind instead of waiting
// for the whole anchor.
void StartAhead(int64_t i, const AnchorRows* anchor, bool waitRebuilt) {
    VideoEngineState& e = Own();
    AheadPicture& a = Ahead();
    const int k = a.count++;
    AheadPicture::Pending& pic = a.pending[k];
    pic.estimated = false;
    pic.plan = PlanPicture(i);
    TakeAnchorStores(pic.plan);
    // An anchor's frame goes into the free source picture, which then changes places with
    // the future source: the picture in that store was the past anchor's, which the grid of
    // the picture being coded may still read.
    const bool isAnchor = pic.plan.type != kPictureB;
    PictureBuffers& buffers = a.spare[k];
    Picture* cur = isAnchor ? &a.source : &buffers.bsource;
    pic.fetched = fetch_frame(cur, e.first + pic.plan.f) != 0;
    if (!pic.fetched) return;
    if (isAnchor) std::swap(a.source, e.store[kFutureSource]);
    const int g = AheadGrid(a, k);
    VideoEngineState& state = a.state[g];
    state = e;
    state.mbs = buffers.mbs;
    state.blocks = buffers.blocks;
    state.store[kPrediction] = buffers.pred;
    state.store[kBSource] = buffers.bsource;
    ApplyPlan(state, pic.plan);
    state.activity_ready = true;
    pic.estimated = true;
    std::function<void(int, int)> before;
    // A vector reaches at most the range plus one half sample; the half-sample interpolation
    // reads one sample more. So macroblock (r, c) reads the reference rows up to r + reach
    // and columns up to c + reachX.
    const int range = std::max(state.search[0][1], state.search[1][1]);
    const int rangeX = std::max(state.search[0][0], state.search[1][0]);
    const int reach = (std::max(range, 0) + 2 + 15) / 16, rows = e.mb_height;
    const int reachX = (std::max(rangeX, 0) + 2 + 15) / 16, cols = e.mb_width;
    if (anchor) {
        // Row r rebuilds anchor row r + reach (row 0 rows 0 .. reach as well), each row once
        // it is coded, macroblock by macroblock as far as its own next macroblock reaches:
        // the rows above are at least two macroblocks further, so every macroblock read is
        // rebuilt, and the rebuilding spreads along the row instead of holding up its start.
        // A row is wholly rebuilt at its rebuilder's last macroblock; those come in row
        // order, so the rebuilt count only grows.
        const int base = a.rebuilt.count.load(std::memory_order_relaxed);
        a.rebuild_base = base;
        a.rebuild_grid = g;
        auto done = std::make_shared<std::vector<int>>(static_cast<size_t>(rows), 0);
        before = [ahead = &a, anchor = *anchor, reach, reachX, rows, cols, base, done](int r, int c) {
            const int from = r == 0 ? 0 : r + reach, to = std::min(rows - 1, r + reach);
            const int limit = std::min(cols, c + reachX + 1);
            for (int k = from; k <= to; ++k) {
                int& built = (*done)[static_cast<size_t>(k)];
                if (built >= limit) continue;
                if (built == 0) {
                    WorkPool::Wait(ahead->coded, k + 1);
                    if (ahead->abandoned.load(std::memory_order_relaxed)) return;
                }
                Picture target = anchor.target;
                reconstruct_row(k, anchor.mbs, anchor.blocks, &anchor.pred, &target, built, limit);
                built = limit;
                if (built == cols) WorkPool::Advance(ahead->rebuilt, base + k + 1);
            }
        };
    } else {
        // This picture predicts from the anchor the grid still running rebuilds.
        if (waitRebuilt)
            before = [ahead = &a, reach, rows, base = a.rebuild_base](int r, int c) {
                if (c == 0) WorkPool::Wait(ahead->rebuilt, base + std::min(rows, r + reach + 1));
            };
        a.rebuild_grid = -1;
    }
    begin_picture_motion(*e.pool, a.grid[g], state, std::move(before), AfterRow);
}

// The picture set up ahead becomes the engine's current one: its buffers and fields replace
// those of the picture just coded, whose buffers go to the end of the free ones (a B picture
// estimated ahead may still rebuild that picture's rows from them while this one is coded).
void TakeOverAhead() {
    VideoEngineState& e = Own();
    AheadPicture& a = Ahead();
    PictureBuffers done;
    done.mbs = e.mbs;
    done.blocks = e.blocks;
    done.pred = e.store[kPrediction];
    done.bsource = e.store[kBSource];
    a.current = AheadGrid(a, 0);
    for (int k = 1; k < a.count; ++k) a.pending[k - 1] = a.pending[k];
    --a.count;
    const VideoEngineState& state = a.state[a.current];
    e.mbs = state.mbs;
    e.blocks = state.blocks;
    e.store[kPrediction] = state.store[kPrediction];
    e.store[kBSource] = state.store[kBSource];
    a.spare[0] = a.spare[1];
    a.spare[1] = done;
}

StepResult PictureStep(int64_t i) {
    VideoEngineState& e = Own();
    AheadPicture& a = Ahead();
    StepTiming& timing = Timing();
    const int64_t n = e.count;
    if (engine_cancel_requested()) {
        engine_set_error(kEngineCancelled);
        return kStepFailed;
    }
    if (i % 10 == 0) {
        int pct = static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
        if (e.passes == 2) pct = pct / 2 + (e.pass == 1 ? 50 : 0);
        Progress(pct);
    }
    const double ts = timing.on ? Now() : 0;
    const bool ahead = a.count > 0 && a.pending[0].plan.i == i;
    const PicturePlan plan = ahead ? a.pending[0].plan : PlanPicture(i);
    if (!ahead) {
        a.count = 0;
        TakeAnchorStores(plan);
    }
    if (!StartGop(plan)) return kStepFailed;
    ApplyPlan(e, plan);
    const int64_t d = e.display;
    Picture* cur = plan.type == kPictureB ? &e.store[kBSource] : &e.store[kFutureSource];
    const bool fetched = ahead ? a.pending[0].fetched : fetch_frame(cur, d) != 0;
    if (timing.on) timing.fetch += Now() - ts;
    if (!fetched) {
        // The pull's error code stays: the input ended, and the run still succeeds.
        if (i == 0) return kStepFailed;
        return kStepEndOfInput;
    }
    if (ahead) {
        TakeOverAhead();
        cur = plan.type == kPictureB ? &e.store[kBSource] : &e.store[kFutureSource];
    }
    ApplyPulldown(d);
    Picture* pred = &e.store[kPrediction];
    // The coding of a row follows on this thread as soon as the row is done, while the
    // worker threads estimate the rows below. The rate control needs no activity of a row
    // before the row is coded, so the picture's set-up and headers come with its first row:
    // a picture cancelled before any row was done leaves nothing in the stream.
    e.activity_ready = true;
    bool estimated;
    bool rebuiltAhead = false;  // the B picture estimated ahead rebuilds this anchor
    if (!e.pool) {
        // A B picture predicts from both anchors; I and P pictures from the past one, and
        // the P picture is rebuilt into the future reference. A row's prediction and
        // transform read only that row's decisions, so each follows its row's motion
        // estimation.
        estimated = estimate_picture_motion(AfterRow, [&](int r) {
            const double t0 = timing.on ? Now() : 0;
            if (r == 0) encode_picture_begin(cur->plane[0]);
            encode_row(r);
            if (timing.on) timing.code += Now() - t0;
        });
    } else {
        WorkPool& pool = *e.pool;
        WorkPool::Wavefront& grid = a.grid[a.current];
        if (!ahead) begin_picture_motion(pool, grid, e, nullptr, AfterRow);
        // After a B picture's first row (its rate set-up is then done), the next picture is
        // set up and estimated ahead, unless it was already. So is the B picture after an
        // anchor, which then rebuilds the anchor's rows as they are coded (not with one
        // thread, which could not code and wait at once, nor for the reconstruction hook,
        // which sees the whole picture at once), and a second B picture after it, whose rows
        // wait for the anchor rows the first has rebuilt. When this picture was itself
        // estimated ahead (its grid works on a state of its own) and the frames its search
        // reads stay in the ring while the next frame is read, the next picture's grid begins
        // at once and the workers go on to it as soon as this one's rows are all taken;
        // otherwise it begins once this picture's estimation is over.
        const PicturePlan next = PlanPicture(i + 1);
        const bool anchorAhead = plan.type != kPictureB && i + 1 < n && next.type == kPictureB &&
                                 pool.Threads() > 1 && !e.recon_hook;
        const bool lookAhead = ((plan.type == kPictureB && i + 1 < n) || anchorAhead) && a.count == 0;
        const bool overlap = ahead && std::min(e.prev_anchor, d) >= e.first + next.f - e.p.gop_n;
        const AnchorRows anchorRows{e.mbs, e.blocks, e.store[kPrediction], e.store[kFutureReference]};
        if (anchorAhead) {
            a.abandoned.store(false);
            WorkPool::Advance(a.coded, 0);
        }
        bool started = false;
        estimated = true;
        StepTiming& t = timing;
        double t0 = t.on ? Now() : 0;
        for (int r = 0; r < e.mb_height; ++r) {
            if (!pool.WaitGridRow(grid, r)) {
                estimated = false;
                break;
            }
            if (t.on) {
                const double t1 = Now();
                t.wait += t1 - t0;
                t.waitByType[plan.type] += t1 - t0;
                t0 = t1;
            }
            if (r == 0) encode_picture_begin(cur->plane[0]);
            encode_row(r);
            if (anchorAhead) WorkPool::Advance(a.coded, r + 1);
            if (t.on) {
                const double t1 = Now();
                t.code += t1 - t0;
                t0 = t1;
            }
            if (lookAhead && !started && (overlap || r == e.mb_height - 1 || WorkPool::GridFinished(grid))) {
                if (!overlap && !pool.EndGrid(grid)) {
                    estimated = false;
                    break;
                }
                started = true;
                StartAhead(i + 1, anchorAhead ? &anchorRows : nullptr, overlap && a.rebuild_grid == a.current);
                rebuiltAhead = anchorAhead && a.pending[0].estimated;
                if (rebuiltAhead && i + 2 < n && PlanPicture(i + 2).type == kPictureB)
                    StartAhead(i + 2, nullptr, true);
                if (t.on) {
                    const double t1 = Now();
                    t.ahead += t1 - t0;
                    t0 = t1;
                }
            }
        }
        if (!pool.EndGrid(grid)) estimated = false;
    }
    e.activity_ready = false;
    if (!estimated) {
        engine_set_error(kEngineCancelled);
        return kStepFailed;
    }
    const double te0 = timing.on ? Now() : 0;
    encode_picture_end();
    const double te1 = timing.on ? Now() : 0;
    if (e.picture_type != kPictureB && !rebuiltAhead) {
        reconstruct_picture(pred, &e.store[kFutureReference]);
        if (e.recon_hook) e.recon_hook(d, &e.store[kFutureReference], e.width, e.height, e.chroma_width, e.recon_user);
    }
    if (timing.on) {
        const double te2 = Now();
        timing.end += te1 - te0;
        timing.recon += te2 - te1;
        timing.step += te2 - ts;
        ++timing.pictures;
    }
    // A failed write ends the run: going on would report a stream cut short as a whole one.
    if (e.bw.writeError) {
        engine_set_error(kVideoWriteFailed);
        return kStepFailed;
    }
    return kStepOk;
}

}  // namespace

void for_each_macroblock_row(const std::function<void(int)>& job) {
    VideoEngineState& e = Own();
    if (e.pool) {
        e.pool->Run(e.mb_height, job);
        return;
    }
    for (int r = 0; r < e.mb_height; ++r) job(r);
}

void take_search_planes(VideoEngineState& s) {
    const int64_t displays[3] = {s.display, s.prev_anchor, s.latest_anchor};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j) s.search_planes[k][j] = ring_plane(displays[k], 3 + j);
    s.search_planes_set = true;
}

const uint8_t* ring_plane(int64_t display, int plane) {
    VideoEngineState& e = Own();
    const int64_t k = display - e.ring_first;
    if (!e.ring || k < 0 || k >= e.ring_slots || plane < 0 || plane > 4) return nullptr;
    return e.ring[k].plane[plane];
}

int video_engine_pool_threads(int threads, int cores, int sourceThreads) {
    if (threads <= 1) return 1;
    // On two cores a source that decodes and composes its frames on a thread of its own
    // keeps one of them busy: the picture is coded on the caller's thread alone (the frame
    // reader still converts and filters ahead beside the source, waiting now and then),
    // since a worker would take turns with the source on the other core, stalling every row
    // that waits for its own.
    if (sourceThreads > 0 && cores <= 2) return 1;
    if (threads <= 2 || threads + kReaderThreads <= cores) return threads;
    return std::max(2, std::min(threads, cores) - kReaderThreads);
}

int open_pass() {
    VideoEngineState& e = Own();
    for (Picture& s : e.store) s = Picture{};
    e.mbs = nullptr;
    e.blocks = nullptr;
    // A writer still open (a pass that failed before its close) is closed first, so its
    // buffer and file are not lost.
    bitwriter_close(&e.bw);
    if (!bitwriter_open(&e.bw, (e.passes == 2 && e.pass == 0) ? nullptr : e.output.c_str())) return 0;
    if (!load_quant_matrices()) return 0;
    const MpegVideoParam& p = e.p;
    e.mb_width = (p.horizontal_size + 15) / 16;
    e.mb_height = p.progressive_sequence ? (p.vertical_size + 15) / 16 : 2 * ((p.vertical_size + 31) / 32);
    e.width = 16 * e.mb_width;
    e.height = 16 * e.mb_height;
    e.chroma_width = 8 * e.mb_width;
    e.chroma_height = e.height / 2;
    e.clamp_alloc = static_cast<uint8_t*>(aligned_alloc_16(1024));
    if (!e.clamp_alloc) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    for (int i = -384; i < 640; ++i) e.clamp_alloc[i + 384] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
    e.clamp = e.clamp_alloc + 384;
    const size_t luma = static_cast<size_t>(e.width) * e.height;
    const size_t chroma = static_cast<size_t>(e.chroma_width) * e.chroma_height;
    for (Picture& s : e.store)
        for (int k = 0; k < 3; ++k) {
            const size_t size = k == 0 ? luma : chroma;
            s.plane[k] = static_cast<uint8_t*>(aligned_alloc_16(size));
            if (!s.plane[k]) {
                engine_set_error(kEngineOutOfMemory);
                return 0;
            }
            std::memset(s.plane[k], k == 0 ? 16 : 128, size);
        }
    const size_t count = static_cast<size_t>(e.mb_width) * e.mb_height;
    e.mbs = new (std::nothrow) MacroblockRecord[count]();
    e.blocks = static_cast<int16_t*>(aligned_alloc_16(count * 6 * 64 * sizeof(int16_t)));
    if (!e.mbs || !e.blocks) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    AheadPicture& a = Ahead();
    const int asked = video_engine_threads(e);
    const int threads = video_engine_pool_threads(asked, work_pool_threads(0), e.source_threads);
    e.read_ahead = asked > 1;
    if (threads > 1) {
        // The workers serve this context's runs alone: each binds it for its life.
        EngineContext* context = bound_engine_context();
        e.pool = new (std::nothrow) WorkPool(threads, [context, own = &e] {
            bind_engine_context(context);
            t_engine = own;
        });
        if (!e.pool || !AllocBuffers(a.spare[0]) || !AllocBuffers(a.spare[1]) || !AllocPicture(a.source)) {
            engine_set_error(kEngineOutOfMemory);
            return 0;
        }
    }
    a.count = 0;
    a.rebuild_grid = -1;
    WorkPool::Advance(a.rebuilt, 0);
    StepTiming& timing = Timing();
    timing = StepTiming{};
    timing.on = std::getenv("DVDSUITE_ENCODER_TIMING") != nullptr;
    return alloc_frame_ring();
}

void close_pass() {
    VideoEngineState& e = Own();
    // A picture estimated ahead when the run failed or was cancelled: its workers leave it
    // before the buffers go.
    EndGrids();
    AheadPicture& a = Ahead();
    StepTiming& timing = Timing();
    a.count = 0;
    if (timing.on && timing.pictures > 0) {
        const StepTiming& t = timing;
        std::fprintf(stderr,
                     "timing: %ld pictures, ms per picture: step %.3f = wait %.3f (I %.3f P %.3f B %.3f) code %.3f "
                     "end %.3f recon %.3f ahead %.3f fetch %.3f; %ld frames filtered again\n",
                     t.pictures, 1e3 * t.step / t.pictures, 1e3 * t.wait / t.pictures, 1e3 * t.waitByType[1] / t.pictures,
                     1e3 * t.waitByType[2] / t.pictures, 1e3 * t.waitByType[3] / t.pictures, 1e3 * t.code / t.pictures,
                     1e3 * t.end / t.pictures, 1e3 * t.recon / t.pictures, 1e3 * t.ahead / t.pictures,
                     1e3 * t.fetch / t.pictures, t.unready);
        timing.pictures = 0;
    }
    for (PictureBuffers& b : a.spare) FreeBuffers(b);
    FreePicture(a.source);
    // The reader may be pulling a frame; it finishes that one and ends.
    StopFrameReader();
    // The last byte may be partial when no sequence end code follows.
    if (e.bw.buffer) bitwriter_align(&e.bw);
    bitwriter_close(&e.bw);
    FreeRing();
    e.search_planes_set = false;
    aligned_free_16(e.clamp_alloc);
    e.clamp_alloc = nullptr;
    e.clamp = nullptr;
    for (Picture& s : e.store)
        for (uint8_t*& pl : s.plane) {
            aligned_free_16(pl);
            pl = nullptr;
        }
    delete[] e.mbs;
    e.mbs = nullptr;
    aligned_free_16(e.blocks);
    e.blocks = nullptr;
    delete e.pool;
    e.pool = nullptr;
}

namespace {
// Runs job(k) for k = 0 .. count - 1 on the pass's threads, or on the caller's alone.
void ForStrips(int count, const std::function<void(int)>& job) {
    const VideoEngineState& e = Own();
    if (e.pool) {
        e.pool->Run(count, job);
        return;
    }
    for (int k = 0; k < count; ++k) job(k);
}
}  // namespace

// A prefilter over the whole luminance plane, strip by strip on the pass's threads. The
// filters read only the rows next to the one they write, so each strip filters its rows with
// one row of context above and below into its own scratch rows and keeps its own: the same
// bytes as one call over the plane.
static void FilterInStrips(PrefilterFunc filter, const uint8_t* src, uint8_t* dst) {
    VideoEngineState& e = Own();
    const int H = e.height, W = e.width;
    // One thread filters the plane in one call, which the strips must equal.
    if (!e.pool) {
        filter(src, dst, W, H);
        return;
    }
    ForStrips(StripCount(H), [&](int k) {
        const int a = k * kStrip, b = std::min(H, a + kStrip);
        const int from = std::max(a - 1, 0), to = std::min(b + 1, H);
        uint8_t* out = e.filter_scratch + static_cast<size_t>(k) * (kStrip + 2) * W;
        filter(src + static_cast<long>(from) * W, out, W, to - from);
        std::memcpy(dst + static_cast<long>(a) * W, out + static_cast<long>(a - from) * W, static_cast<size_t>(b - a) * W);
    });
}

namespace {

// The decimated luminance planes of the pyramid search, from the slot's finished luminance,
// in strips on the pass's threads: each strip of 32 rows gives 16 and 8 rows of the two
// planes, the bytes of one call over the plane.
void DecimateSearchPlanes(RingSlot& s) {
    VideoEngineState& e = Own();
    const int W = e.width, H = e.height;
    const int strip = e.pool ? kStrip : H;
    ForStrips((H + strip - 1) / strip, [&](int k) {
        const int a = k * strip, rows = std::min(strip, H - a);
        uint8_t* half = s.plane[3] + static_cast<long>(a / 2) * (W / 2);
        decimate_2x2(s.plane[0] + static_cast<long>(a) * W, half, W, W / 2, rows / 2);
        decimate_2x2(half, s.plane[4] + static_cast<long>(a / 4) * (W / 4), W / 2, W / 4, rows / 4);
    });
}

PrefilterFunc LevelFilter(int level) {
    return level == 1 ? prefilter_level1 : level == 2 ? prefilter_level2 : prefilter_blend;
}

// Frames pulled and converted ahead of the coding on a thread of their own, in display
// order, up to kDepth frames ahead of the picture step: the source's own wait and the
// colour conversion leave the coding's path. The prefilter and the search planes decimated
// from the filtered picture depend on the rate control's state when the picture step takes
// the frame; a second thread makes them, one frame behind the first, at the level the step
// took its last frame with, which is nearly always the level it then asks for, so the
// finished planes just change places with the ring slot's. At another level the step
// filters and decimates itself, as on one thread.
class FrameReader {
public:
    static constexpr int kDepth = 4;

    bool Active() const { return thread_.joinable(); }

    // Reads frames from .. last. False when the buffers or the thread cannot be had; the
    // picture step then reads for itself.
    bool Start(int64_t from, int64_t last) {
        VideoEngineState& e = Own();
        engine_ = &e;
        context_ = bound_engine_context();
        const size_t luma = static_cast<size_t>(e.width) * e.height;
        const size_t chroma = static_cast<size_t>(e.chroma_width) * e.chroma_height;
        // A picture that fills its planes needs no padding, and the fused pass converts it
        // into decimated chroma planes directly: no full-size ones.
        fused_ = convert_decimate_ycbcr && !e.planar_input && e.p.horizontal_size == e.width &&
                 e.p.vertical_size == e.height;
        for (Frame& f : frames_) {
            f.luma = static_cast<uint8_t*>(aligned_alloc_16(luma));
            f.filtered = static_cast<uint8_t*>(aligned_alloc_16(luma));
            f.half = static_cast<uint8_t*>(aligned_alloc_16(luma / 4));
            f.quarter = static_cast<uint8_t*>(aligned_alloc_16(luma / 16));
            for (int c = 0; c < 2; ++c) {
                f.chroma[c] = static_cast<uint8_t*>(aligned_alloc_16(chroma));
                if (!fused_) f.wide[c] = static_cast<uint8_t*>(aligned_alloc_16(luma));
            }
            try {
                f.activity.assign(static_cast<size_t>(e.mb_width) * e.mb_height, 0);
            } catch (const std::bad_alloc&) {
                Free();
                return false;
            }
            if (!f.luma || !f.filtered || !f.half || !f.quarter || !f.chroma[0] || !f.chroma[1] ||
                (!fused_ && (!f.wide[0] || !f.wide[1]))) {
                Free();
                return false;
            }
        }
        level_.store(rate_prefilter_level(), std::memory_order_relaxed);
        next_read_ = next_done_ = next_take_ = from;
        taken_ = -1;
        for (Frame& f : frames_) f.busy = false;
        last_ = last;
        failed_ = stop_ = false;
        try {
            // The conversion that also pads and decimates is shared with a helper when the run
            // has threads to spare. The fused one is cheap enough that handing half of each
            // frame to another thread costs more in wake-ups than it saves (paired whole-job
            // runs at two and at eight threads: less CPU and no more time without it).
            if (e.pool && e.pool->Threads() > 1 && !e.planar_input && !fused_) helper_.Start();
            thread_ = std::thread([this] {
                BindThread();
                Loop();
            });
            finisher_ = std::thread([this] {
                BindThread();
                FinishLoop();
            });
        } catch (const std::system_error&) {
            Stop();
            return false;
        }
        return true;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        for (std::condition_variable* cv : {&read_cv_, &finish_cv_, &take_cv_}) cv->notify_all();
        for (std::thread* t : {&thread_, &finisher_})
            if (t->joinable()) t->join();
        helper_.Stop();
        Free();
    }

    // Moves frame `display`, the next in order, into the ring slot: its chroma planes change
    // places with the slot's. When the reader filtered it at `level` (and made its search
    // planes, if `searchPlanes`), the finished luminance and search planes do too and *ready
    // is set; otherwise the luminance plane does only when `filtered` is false (the prefilter
    // writes the slot's from it). Null when the source failed at that frame.
    const uint8_t* Take(int64_t display, RingSlot& s, int level, bool filtered, bool searchPlanes, bool* ready) {
        *ready = false;
        // At a new level the finisher filters the frames it has finished and not yet handed
        // out again, so that only those taken meanwhile need the picture step's own filtering.
        std::unique_lock<std::mutex> lock(mutex_);
        if (level_.exchange(level, std::memory_order_relaxed) != level) finish_cv_.notify_one();
        Frame& f = frames_[display % kDepth];
        take_cv_.wait(lock, [&] {
            return (next_done_ > display && !f.busy) || (failed_ && next_done_ == next_read_) || display > last_ ||
                   display != next_take_;
        });
        if (display != next_take_ || display >= next_done_) return nullptr;
        taken_ = display;
        if (!f.ok) return nullptr;
        std::swap(s.plane[1], f.chroma[0]);
        std::swap(s.plane[2], f.chroma[1]);
        if (f.level == level && f.searchPlanes == searchPlanes) {
            std::swap(s.plane[0], filtered ? f.filtered : f.luma);
            if (searchPlanes) {
                std::swap(s.plane[3], f.half);
                std::swap(s.plane[4], f.quarter);
            }
            if (engine_->measured) engine_->measured->Put(display, s.plane[0], f.activity.data());
            *ready = true;
        } else if (!filtered) {
            std::swap(s.plane[0], f.luma);
        }
        return f.luma;
    }

    // The frame taken last may be overwritten. The reader is not woken for it: it looks for
    // free frames every millisecond while all are full, so that the picture step's thread
    // pays no wake-up per frame.
    void Release(int64_t display) {
        std::lock_guard<std::mutex> lock(mutex_);
        next_take_ = display + 1;
    }

private:
    struct Frame {
        uint8_t* luma = nullptr;      // padded
        uint8_t* filtered = nullptr;  // the prefilter's output at `level`, padded
        uint8_t* half = nullptr;      // the search planes of the luminance at `level`
        uint8_t* quarter = nullptr;
        uint8_t* chroma[2] = {};      // decimated
        uint8_t* wide[2] = {};        // full-size chroma before decimation (none when fused_)
        bool ok = false;
        int level = -1;               // the prefilter level of `filtered`
        bool busy = false;            // the finisher works on it (under the reader's lock)
        bool searchPlanes = false;    // half and quarter were made
        std::vector<uint32_t> activity;  // the block variances of `filtered` (or `luma` unfiltered)
    };

    void Free() {
        for (Frame& f : frames_) {
            for (uint8_t** pl : {&f.luma, &f.filtered, &f.half, &f.quarter}) {
                aligned_free_16(*pl);
                *pl = nullptr;
            }
            for (int c = 0; c < 2; ++c) {
                aligned_free_16(f.chroma[c]);
                aligned_free_16(f.wide[c]);
                f.chroma[c] = f.wide[c] = nullptr;
            }
            std::vector<uint32_t>().swap(f.activity);
        }
    }

    void Loop() {
        for (;;) {
            int64_t k;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                const auto ready = [&] {
                    return stop_ || (!failed_ && next_read_ <= last_ && next_read_ - next_take_ < kDepth);
                };
                while (!read_cv_.wait_for(lock, std::chrono::milliseconds(1), ready)) {
                }
                if (stop_) return;
                k = next_read_;
            }
            Frame& f = frames_[k % kDepth];
            f.ok = Read(k, f);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++next_read_;
                if (!f.ok) failed_ = true;
            }
            finish_cv_.notify_one();
            take_cv_.notify_one();
        }
    }

    // A finished frame not yet taken whose level is not the one the picture step took its
    // last frame with (-1: none). Under the lock.
    int64_t StaleFrame() const {
        const int level = level_.load(std::memory_order_relaxed);
        for (int64_t k = std::max(next_take_, taken_ + 1); k < next_done_; ++k) {
            const Frame& f = frames_[k % kDepth];
            if (f.ok && f.level != level) return k;
        }
        return -1;
    }

    // The second thread: the prefilter and search planes of each frame read, in order, and
    // again at a new level for those finished but not yet taken.
    void FinishLoop() {
        for (;;) {
            int64_t k;
            bool again = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                finish_cv_.wait(lock, [&] { return stop_ || next_done_ < next_read_ || StaleFrame() >= 0; });
                if (stop_) return;
                if (next_done_ < next_read_) {
                    k = next_done_;
                } else {
                    k = StaleFrame();
                    again = true;
                }
                frames_[k % kDepth].busy = true;
            }
            Frame& f = frames_[k % kDepth];
            if (f.ok) Finish(f, level_.load(std::memory_order_relaxed));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                f.busy = false;
                if (!again) ++next_done_;
            }
            take_cv_.notify_one();
        }
    }

    // The reader's threads work for the run that started them.
    void BindThread() {
        bind_engine_context(context_);
        t_engine = engine_;
    }

    // Pull, conversion, padding and chroma decimation of one frame: the bytes of the
    // one-thread path, where each is one call over the whole picture.
    bool Read(int64_t display, Frame& f) {
        const VideoEngineState& e = *engine_;
        const MpegVideoParam& p = e.p;
        if (TakesByExchange(e)) return ExchangeFrame(e, display, f.luma, f.chroma[0], f.chroma[1]);
        unsigned stride = 0;
        unsigned char* data = nullptr;
        if (!e.pull || e.pull(static_cast<unsigned>(display), &stride, &data, e.user) != 0 || !data ||
            stride < 4u * static_cast<unsigned>(p.horizontal_size))
            return false;
        if (e.planar_input) {
            CopyPlanarPicture(e, data, stride, f.luma, f.chroma[0], f.chroma[1]);
            return true;
        }
        // Rows a .. b of the picture (counted from its top line) into the three planes.
        const uint8_t* bottom = data + static_cast<size_t>(p.vertical_size - 1) * stride;
        if (fused_) {
            // Straight into the luminance and the decimated chroma, two rows at a time.
            convert_decimate_ycbcr(e.colour, bottom, f.luma, f.chroma[0], f.chroma[1], static_cast<int>(stride), e.width,
                                   e.chroma_width, e.width, p.vertical_size);
            return true;
        }
        const auto convert = [&](int a, int b) {
            const size_t at = static_cast<size_t>(a) * e.width;
            convert_to_ycbcr(e.colour, bottom - static_cast<ptrdiff_t>(a) * stride, f.luma + at, f.wide[0] + at,
                             f.wide[1] + at, static_cast<int>(stride), e.width, p.horizontal_size, b - a);
        };
        const auto finish = [&](int c) {
            PadPlane(f.wide[c], e.width, e.height, p.horizontal_size, p.vertical_size);
            decimate_2x2(f.wide[c], f.chroma[c], e.width, e.chroma_width, e.chroma_height);
        };
        // With a helper the lower half of the rows and then the second chroma plane are its
        // share; every row is converted alone, so the bytes are those of one call.
        const int half = p.vertical_size / 2;
        if (helper_.Running() && half > 0) {
            helper_.Post([&] { convert(half, p.vertical_size); });
            convert(0, half);
            helper_.Join();
            helper_.Post([&] { finish(1); });
            PadPlane(f.luma, e.width, e.height, p.horizontal_size, p.vertical_size);
            finish(0);
            helper_.Join();
            return true;
        }
        convert(0, p.vertical_size);
        PadPlane(f.luma, e.width, e.height, p.horizontal_size, p.vertical_size);
        for (int c = 0; c < 2; ++c) finish(c);
        return true;
    }

    // The prefilter at `level` and the search planes of a frame read, each over the whole
    // picture in one call.
    void Finish(Frame& f, int level) {
        const VideoEngineState& e = *engine_;
        const MpegVideoParam& p = e.p;
        const bool filtered = level != 0 || p.prefilter;
        if (filtered) {
            LevelFilter(level)(f.luma, f.filtered, e.width, e.height);
            PadPlane(f.filtered, e.width, e.height, p.horizontal_size, p.vertical_size);
        }
        f.searchPlanes = p.search_mode == 4;
        if (f.searchPlanes) {
            const int W = e.width, H = e.height;
            decimate_2x2(filtered ? f.filtered : f.luma, f.half, W, W / 2, H / 2);
            decimate_2x2(f.half, f.quarter, W / 2, W / 4, H / 4);
        }
        // The rate control's activities of the plane the picture step will code.
        if (e.measured) {
            const uint8_t* coded = filtered ? f.filtered : f.luma;
            for (int r = 0; r < e.mb_height; ++r)
                activity_variances_row(e, r, coded, f.activity.data() + static_cast<size_t>(r) * e.mb_width);
        }
        f.level = level;
    }

    // A thread that takes one job at a time from the reader: its share of a frame's
    // conversion. Both sides sleep while they wait.
    class Helper {
    public:
        bool Running() const { return thread_.joinable(); }
        void Start() {
            posted_ = done_ = 0;
            quit_ = false;
            thread_ = std::thread([this] { Loop(); });
        }
        void Stop() {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                quit_ = true;
            }
            cv_.notify_all();
            if (thread_.joinable()) thread_.join();
        }
        void Post(std::function<void()> job) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job_ = std::move(job);
                ++posted_;
            }
            cv_.notify_all();
        }
        void Join() {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return done_ == posted_; });
        }

    private:
        void Loop() {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                cv_.wait(lock, [&] { return quit_ || done_ != posted_; });
                if (quit_) return;
                lock.unlock();
                job_();
                lock.lock();
                ++done_;
                cv_.notify_all();
            }
        }
        std::thread thread_;
        std::mutex mutex_;
        std::condition_variable cv_;
        std::function<void()> job_;
        uint64_t posted_ = 0, done_ = 0;
        bool quit_ = false;
    };

    VideoEngineState* engine_ = nullptr;  // the state of the run that started the reader
    EngineContext* context_ = nullptr;    // its context
    std::thread thread_;    // pulls and converts
    std::thread finisher_;  // filters and decimates the search planes
    Helper helper_;         // converts a share of each frame with the reader (not fused)
    std::mutex mutex_;
    std::condition_variable read_cv_;    // the reader waits for a free frame
    std::condition_variable finish_cv_;  // the finisher waits for a frame read
    std::condition_variable take_cv_;    // the picture step waits for a frame finished
    Frame frames_[kDepth];
    int64_t next_read_ = 0;  // the next frame to read; those before it are read
    int64_t next_done_ = 0;  // the next frame to filter; those before it are finished
    int64_t next_take_ = 0;  // the next frame the picture step takes; it and those after it are kept
    int64_t taken_ = -1;     // the frame the picture step took last (it may still read its planes)
    int64_t last_ = 0;
    bool failed_ = false;
    bool stop_ = false;
    bool fused_ = false;  // frames go through convert_decimate_ycbcr (set by Start)
    std::atomic<int> level_{0};  // the prefilter level of the frame taken last
};

}  // namespace

// The video engine's part of a context.
struct VideoContext {
    // A run ends its reader's threads at every pass's close; this covers a context dropped
    // in between.
    ~VideoContext() { reader.Stop(); }

    VideoEngineState state;
    RateControlState rate;
    QuantReciprocals recip;
    AheadPicture ahead;
    StepTiming timing;
    FrameReader reader;
};

namespace {

VideoContext& Video() { return *bound_engine_context()->video; }
VideoEngineState& Own() { return Video().state; }
AheadPicture& Ahead() { return Video().ahead; }
StepTiming& Timing() { return Video().timing; }
FrameReader& Reader() { return Video().reader; }

void StopFrameReader() { Reader().Stop(); }

int DefaultThreads() {
    const char* v = std::getenv("DVDSUITE_ENCODER_THREADS");
    return v && *v ? std::max(0, std::atoi(v)) : 0;
}

}  // namespace

// The frame `display` into the ring slot through the pull: copied (planar input) or converted,
// padded, prefiltered when `filtered` at `level`. False when the source failed.
static bool PullSourceFrame(VideoEngineState& e, int64_t display, RingSlot& s, int level, bool filtered) {
    const MpegVideoParam& p = e.p;
    unsigned char* data = nullptr;
    if (!e.pull || e.pull(static_cast<unsigned>(display), &e.stride, &data, e.user) != 0 || !data ||
        e.stride < 4u * static_cast<unsigned>(p.horizontal_size)) {
        return false;
    }
    uint8_t* luma = filtered ? e.work[0] : s.plane[0];
    if (e.planar_input) {
        const size_t lumaStride = e.stride / 4;
        if (filtered && p.horizontal_size == e.width && p.vertical_size == e.height &&
            lumaStride == static_cast<size_t>(e.width)) {
            // The pulled luminance rows already lie as the filter reads them (no padding to
            // add): it filters them where they are instead of from a copy.
            const size_t area = static_cast<size_t>(e.width) * e.height;
            CopyPlanarChroma(e, data + area, e.stride, s.plane[1], s.plane[2]);
            FilterInStrips(LevelFilter(level), data, s.plane[0]);
        } else {
            CopyPlanarPicture(e, data, e.stride, luma, s.plane[1], s.plane[2]);
            if (filtered) FilterInStrips(LevelFilter(level), luma, s.plane[0]);
        }
        PadPlane(s.plane[0], e.width, e.height, p.horizontal_size, p.vertical_size);
    } else {
        const uint8_t* bottom = data + static_cast<size_t>(p.vertical_size - 1) * e.stride;
        convert_to_ycbcr(e.colour, bottom, luma, e.work[1], e.work[2], static_cast<int>(e.stride), e.width,
                         p.horizontal_size, p.vertical_size);
        if (filtered) {
            PadPlane(luma, e.width, e.height, p.horizontal_size, p.vertical_size);
            FilterInStrips(LevelFilter(level), luma, s.plane[0]);
        }
        PadPlane(s.plane[0], e.width, e.height, p.horizontal_size, p.vertical_size);
        PadPlane(e.work[1], e.width, e.height, p.horizontal_size, p.vertical_size);
        PadPlane(e.work[2], e.width, e.height, p.horizontal_size, p.vertical_size);
        for (int c = 1; c < 3; ++c) decimate_2x2(e.work[c], s.plane[c], e.width, e.chroma_width, e.chroma_height);
    }
    return true;
}

// The frame `display` into the ring slot by trading planes: its planes take the places of the
// slot's (of the luminance's work plane when the prefilter writes the slot's from it). False
// when the source failed.
static bool ExchangeSourceFrame(VideoEngineState& e, int64_t display, RingSlot& s, int level, bool filtered) {
    if (!ExchangeFrame(e, display, filtered ? e.work[0] : s.plane[0], s.plane[1], s.plane[2])) return false;
    if (filtered) FilterInStrips(LevelFilter(level), e.work[0], s.plane[0]);
    return true;
}

int read_source_frame(int64_t display, int slot) {
    VideoEngineState& e = Own();
    const MpegVideoParam& p = e.p;
    RingSlot& s = e.ring[slot];
    const int level = rate_prefilter_level();
    const bool filtered = level != 0 || p.prefilter;
    FrameReader& reader = Reader();
    if (reader.Active()) {
        bool ready = false;
        const uint8_t* luma = reader.Take(display, s, level, filtered, p.search_mode == 4, &ready);
        if (!luma) {
            engine_set_error(kVideoPullFailed);
            return 0;
        }
        if (!ready) {
            ++Timing().unready;
            // The step makes this frame's luminance itself, and measures it with its rows.
            if (e.measured) e.measured->Forget(display);
        }
        if (filtered && !ready) {
            FilterInStrips(LevelFilter(level), luma, s.plane[0]);
            PadPlane(s.plane[0], e.width, e.height, p.horizontal_size, p.vertical_size);
        }
        reader.Release(display);
        if (p.search_mode == 4 && !ready) DecimateSearchPlanes(s);
        return 1;
    }
    if (e.measured) e.measured->Forget(display);
    if (!(TakesByExchange(e) ? ExchangeSourceFrame(e, display, s, level, filtered)
                             : PullSourceFrame(e, display, s, level, filtered))) {
        engine_set_error(kVideoPullFailed);
        return 0;
    }
    if (p.search_mode == 4) DecimateSearchPlanes(s);
    // With threads to spare the frames after a pass's first are read ahead. The first is
    // pulled here, on the caller's thread, since a source may start over on it (the second
    // pass); without the reader's buffers or thread the picture step goes on reading itself,
    // to the same bytes.
    if (e.read_ahead && display == e.first && !reader.Active()) reader.Start(display + 1, e.first + e.count - 1);
    return 1;
}

int fetch_frame(Picture* store, int64_t d) {
    VideoEngineState& e = Own();
    const int64_t N = e.p.gop_n;
    if (d < e.ring_first) {
        engine_set_error(kVideoPullFailed);
        return 0;
    }
    if (d > e.ring_first + N) {
        const int64_t s = d - (e.ring_first + N);
        if (s > e.ring_slots) {
            engine_set_error(kVideoPullFailed);
            return 0;
        }
        std::rotate(e.ring, e.ring + s, e.ring + e.ring_slots);
        e.ring_first += s;
        for (int64_t k = e.ring_first + N - s + 1; k <= d; ++k)
            if (!read_source_frame(k, static_cast<int>(k - e.ring_first))) return 0;
    }
    // Each frame is fetched once, and the next read into its slot writes the three planes
    // anew: the store's planes and the slot's change places instead of being copied.
    RingSlot& slot = e.ring[d - e.ring_first];
    for (int k = 0; k < 3; ++k) std::swap(store->plane[k], slot.plane[k]);
    return 1;
}

int mpeg_video_run(const wchar_t* output, int64_t first, int64_t last, VideoPullFunc pull,
                   EngineProgressFunc progress, void* user) {
    EngineContext* context = bound_engine_context();
    VideoContext* video = context ? video_context_of(*context) : nullptr;
    if (!video) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    VideoEngineState& e = video->state;
    // The coding thread works on the run's own state (a worker thread estimating a picture
    // ahead binds that picture's copy).
    EngineScope own(&e);
    e.output = output ? output : L"";
    e.first = first;
    e.count = last - first + 1;
    e.pull = pull;
    e.progress = progress;
    e.user = user;
    engine_clear_run_state();
    if (!output) {
        engine_set_error(kEngineCannotCreate);
        return 0;
    }
    // Nothing to pull is a failed source, not an empty success.
    if (!pull || e.count < 1) {
        engine_set_error(kVideoPullFailed);
        return 0;
    }
    MpegVideoParam& p = e.p;
    const int savedTwoPass = p.two_pass, savedSeq = p.progressive_sequence, savedFrame = p.progressive_frame;
    const int savedTff = p.top_field_first, savedRff = p.repeat_first_field;
    if (e.count == 1) {
        p.two_pass = 0;
        p.progressive_sequence = 1;
        p.progressive_frame = 1;
    }
    auto restore = [&]() {
        p.two_pass = savedTwoPass;
        if (e.count == 1) {
            p.progressive_sequence = savedSeq;
            p.progressive_frame = savedFrame;
        }
        p.top_field_first = savedTff;
        p.repeat_first_field = savedRff;
        if (p.pulldown == 1 || p.pulldown == 2) p.progressive_frame = savedFrame;
    };
    e.passes = p.two_pass ? 2 : 1;
    if (e.passes == 2 && !CreateTempFile()) {
        restore();
        return 0;
    }
    auto fail = [&]() {
        close_pass();
        DeleteTempFile();
        restore();
        return 0;
    };
    for (e.pass = 0; e.pass < e.passes; ++e.pass) {
        e.stride = 4u * static_cast<unsigned>(p.horizontal_size);
        e.prev_anchor = e.latest_anchor = first;
        if (e.temp) std::rewind(e.temp);
        if (!open_pass()) return fail();
        install_block_sad_kernels();
        install_motion_kernels();
        install_transform_kernels();
        install_activity_kernel();
        install_prediction_kernels();
        install_quant_kernels();
        if (!rate_init_sequence()) return fail();
        PutSequenceHeaders();
        for (int64_t i = 0; i < e.count; ++i) {
            const StepResult r = PictureStep(i);
            if (r == kStepFailed) return fail();
            if (r == kStepEndOfInput) break;
        }
        if (!rate_end_gop()) return fail();
        put_sequence_end();
        const bool writeError = e.bw.writeError != 0;
        close_pass();
        // The closing flush may be what fails on a full disk.
        if (writeError || e.bw.writeError) {
            engine_set_error(kVideoWriteFailed);
            DeleteTempFile();
            restore();
            return 0;
        }
    }
    DeleteTempFile();
    Progress(100);
    restore();
    return 1;
}

VideoContext* video_context_of(EngineContext& context) {
    if (!context.video) context.video = new (std::nothrow) VideoContext();
    return context.video;
}

void video_context_free(VideoContext* video) { delete video; }

VideoEngineState& video_engine() { return t_engine ? *t_engine : Own(); }

RateControlState& rate_state() { return Video().rate; }

QuantReciprocals& quant_reciprocals() { return Video().recip; }

EngineScope::EngineScope(VideoEngineState* state) : saved_(t_engine) { t_engine = state; }
EngineScope::~EngineScope() { t_engine = saved_; }

int load_video_params(const MpegVideoParam* block) {
    EngineContext* context = bound_engine_context();
    VideoContext* video = context ? video_context_of(*context) : nullptr;
    if (!video) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    video->state.p = *block;
    return 1;
}

const MpegVideoParam* video_engine_params(const EngineContext& context) {
    return context.video ? &context.video->state.p : nullptr;
}

int video_engine_set_reconstruction_hook(EngineContext& context, ReconstructionHook hook, void* user) {
    VideoContext* video = video_context_of(context);
    if (!video) return 0;
    video->state.recon_hook = hook;
    video->state.recon_user = user;
    return 1;
}

int video_engine_set_fixed_quant(EngineContext& context, int scale) {
    VideoContext* video = video_context_of(context);
    if (!video) return 0;
    video->state.fixed_quant = scale;
    return 1;
}

int video_engine_set_planar_input(EngineContext& context, bool on) {
    VideoContext* video = video_context_of(context);
    if (!video) return 0;
    video->state.planar_input = on;
    return 1;
}

bool video_engine_planar_input(EngineContext& context) {
    VideoContext* video = video_context_of(context);
    return video && video->state.planar_input;
}

int video_engine_set_exchange(EngineContext& context, VideoExchangeFunc exchange) {
    VideoContext* video = video_context_of(context);
    if (!video) return 0;
    video->state.exchange = exchange;
    return 1;
}

int video_engine_set_threads(EngineContext& context, int threads) {
    VideoContext* video = video_context_of(context);
    if (!video) return 0;
    video->state.threads = std::max(0, threads);
    return 1;
}

int video_engine_set_source_threads(EngineContext& context, int threads) {
    VideoContext* video = video_context_of(context);
    if (!video) return 0;
    video->state.source_threads = std::max(0, threads);
    return 1;
}

int video_engine_threads(const VideoEngineState& state) {
    return work_pool_threads(state.threads > 0 ? state.threads : DefaultThreads());
}

}  // namespace mpegenc
