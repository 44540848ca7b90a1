// The video engine: its state record (one per encoder context), the macroblock record, the
// picture passes and the kernel slots. The engine codes frame pictures (I, P, B) of an MPEG-1
// or MPEG-2 video elementary stream; the entries are in encoder/api/engine.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "encoder/api/engine.h"
#include "encoder/api/params.h"
#include "encoder/common/bitio.h"
#include "encoder/common/work_pool.h"

namespace mpegenc {

// Engine error codes of the video engine (beyond the shared ones).
enum VideoEngineError : int {
    kVideoTempRead = 6,      // a record of the two-pass file cannot be read back
    kVideoTempWrite = 7,     // a record of the two-pass file cannot be written
    kVideoWriteFailed = 8,   // the stream could not be written completely (disk full...)
    kVideoPullFailed = 11,   // the pull callback failed
    kVideoMatrixFile = 13,   // a quantiser matrix file cannot be read or holds a bad value
};

// Macroblock type flags.
enum MacroblockFlag : int {
    kMbIntra = 1,
    kMbPattern = 2,
    kMbBackward = 4,
    kMbForward = 8,
    kMbQuant = 16,
};

enum PictureType : int { kPictureI = 1, kPictureP = 2, kPictureB = 3 };

struct MacroblockRecord {
    int mb_type;
    int dct_type;
    int quant;
    int cbp;
    int skipped;
    int forward[2];   // half samples
    int backward[2];
    double activity;
};

// Indices of the six picture stores.
enum PictureStore : int {
    kPastSource = 0, kFutureSource, kBSource, kPastReference, kFutureReference, kPrediction,
    kStoreCount
};

struct Picture {
    uint8_t* plane[3];  // Y, Cb, Cr
};

struct MeasuredActivities;

struct RingSlot {
    uint8_t* plane[5];  // Y, Cb, Cr, Y/2, Y/4
};

// Called after every reconstructed (I or P) picture with its display number.
typedef void (*ReconstructionHook)(int64_t display, const Picture* ref, int width, int height,
                                   int chromaWidth, void* user);

// A whole-sample search: the absolute position of the best 16-row block in *x, *y.
// direction: 1 forward, 0 backward.
typedef void (*MotionSearchFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx,
                                 int ry, int rows, int width, int height, int direction, int* x, int* y);

// The RGB to Y/Cb/Cr weights of a matrix_coefficients code in units of 1/32768: Y, Cb and Cr
// each from R, G and B in `coef`; the luminance weights already multiplied by 219/256 (the
// form the SSE2 conversion takes) in `luma`.
struct ColourMatrix {
    int32_t coef[9];
    int32_t luma[3];
};
// Codes outside 1..7 give code 3's.
ColourMatrix load_colour_matrix(int code);

// The tables of the reciprocal quantisers (kernel sets 3 and 5), by scale 1..112 (row 0
// unused): 16 / (W[i] * qs) of the intra and the non-intra matrix; for set 5 also the
// non-intra reconstruction factors qs * Wn[i] / 32 and the forward levels' limits as vectors.
struct QuantReciprocals {
    alignas(16) float intra[113][64];
    alignas(16) float non_intra[113][64];
    alignas(16) float non_intra_recon[113][64];
    alignas(16) int16_t level_max[8];
    alignas(16) int16_t level_min[8];
};

struct VideoEngineState {
    MpegVideoParam p;
    std::wstring output;
    int64_t first = 0;
    int64_t count = 0;
    VideoPullFunc pull = nullptr;
    EngineProgressFunc progress = nullptr;
    void* user = nullptr;
    unsigned stride = 0;

    // Derived sizes.
    int mb_width = 0, mb_height = 0, width = 0, height = 0, chroma_width = 0, chroma_height = 0;

    Picture store[kStoreCount] = {};
    MacroblockRecord* mbs = nullptr;
    int16_t* blocks = nullptr;
    uint8_t* clamp_alloc = nullptr;
    const uint8_t* clamp = nullptr;  // valid for indices -384..639

    // Quantiser matrices.
    uint8_t intra_matrix[64] = {};
    uint8_t non_intra_matrix[64] = {};
    int load_intra = 0, load_non_intra = 0;
    uint16_t non_intra16[64] = {};
    uint16_t non_intra_recip[64] = {};

    // Look-ahead ring.
    RingSlot* ring = nullptr;
    int ring_slots = 0;
    int64_t ring_first = 0;
    uint8_t* work[3] = {};
    // Output rows of the prefilter strips run on the pass's threads (see FilterInStrips).
    uint8_t* filter_scratch = nullptr;

    int64_t prev_anchor = 0, latest_anchor = 0;
    BitWriter bw;

    // Current picture.
    int pass = 0, passes = 1;
    int picture_type = kPictureI;
    int temporal_reference = 0;
    int f_code[2][2] = {{15, 15}, {15, 15}};
    int search[2][2] = {};
    int frame_pred_frame_dct = 1, q_scale_type = 0, intra_vlc_format = 0, alternate_scan = 0;
    int64_t display = 0;

    // Coding state of a picture: the predictors, and what the coding carries from one
    // macroblock row to the next (on the coding thread alone).
    int dc_pred[3] = {};
    int pmv[2][2] = {};
    int coding_q_prev = 0;
    int coding_pending = 1;

    // Two-pass record file.
    std::FILE* temp = nullptr;
    std::string temp_path;

    // The run's choices that the kernels read: the colour matrix of the input conversion,
    // the whole-sample search of its search mode, the forward quantisers' reciprocals of its
    // matrices (kernel sets 3 and 5; in the context's VideoContext).
    ColourMatrix colour{};
    MotionSearchFunc motion_search = nullptr;
    const QuantReciprocals* recip = nullptr;

    // Test seam: a scale above 0 replaces the rate control's quantiser for every macroblock.
    int fixed_quant = 0;
    // Seam of the benchmark and tests: the pull delivers planar 4:2:0 pictures instead of
    // BGRx ones (see video_engine_set_planar_input).
    bool planar_input = false;
    // With planar input, the pull that trades planes instead of lending a picture (see
    // video_engine_set_exchange).
    VideoExchangeFunc exchange = nullptr;

    ReconstructionHook recon_hook = nullptr;
    void* recon_user = nullptr;

    // Worker threads of a pass: the motion estimation, prediction, transform, reconstruction
    // and input conversion spread the macroblock rows over them. The stream does not depend
    // on their number. `threads` 0 means one per processor core.
    int threads = 0;
    // Threads the source of the pulled frames keeps busy beside the engine (a timeline that
    // decodes and composes them: one); 0 for a source that only hands over frames.
    int source_threads = 0;
    WorkPool* pool = nullptr;
    // Set for a pass on more than one thread: its frames after the first are read, converted
    // and filtered ahead on the frame reader's threads (with or without a pool).
    bool read_ahead = false;
    // Set while the activities of the current picture were measured with its motion
    // estimation.
    bool activity_ready = false;
    // The block variances the frame reader measured on the frames it finished, by display
    // number and the luminance plane they were measured on: a picture's rows take theirs
    // from here instead of measuring them again (null without the reader's threads).
    MeasuredActivities* measured = nullptr;
    // The pyramid search's half and quarter luminance planes of the picture ([0]), its past
    // ([1]) and its future anchor ([2]), taken from the frame ring as the picture's motion
    // estimation begins, so that the ring may move on while it runs (see take_search_planes).
    const uint8_t* search_planes[3][2] = {};
    bool search_planes_set = false;
};

// The video engine's part of an encoder's context (video_engine.cpp): the state, the rate
// control's state, the picture estimated ahead, the frame reader and the quantisers'
// reciprocals. Made by the first use on the thread that owns the context; null when memory is
// short.
VideoContext* video_context_of(EngineContext& context);
void video_context_free(VideoContext* video);

// The state the calling thread works on: that of its bound context's video engine, or on a
// worker thread that estimates a picture ahead of the one being coded, that picture's copy of
// it.
VideoEngineState& video_engine();
// The bound context's quantiser reciprocals.
QuantReciprocals& quant_reciprocals();
// Makes `state` the calling thread's engine state (null: the bound context's own) until it
// ends.
class EngineScope {
public:
    explicit EngineScope(VideoEngineState* state);
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    VideoEngineState* saved_;
};

// Test seams, for the later runs on a context (0 when its video part cannot be made).
int video_engine_set_reconstruction_hook(EngineContext& context, ReconstructionHook hook, void* user);
int video_engine_set_fixed_quant(EngineContext& context, int scale);
// With `on`, the pull's data is a planar 4:2:0 picture, top row first: the luminance rows
// (stride / 4 bytes apart, so that a BGRx-sized buffer holds it), then the Cb and the Cr rows
// (stride / 8 bytes apart), each plane right after the one before. The engine codes those
// samples as they are, without its colour conversion and chroma decimation: given what the
// conversion makes of a BGRx picture whose sizes are multiples of 16, the stream is the one
// coded from that picture.
int video_engine_set_planar_input(EngineContext& context, bool on);
bool video_engine_planar_input(EngineContext& context);
// With planar input, pictures that fill the coded picture are taken by `exchange` instead of
// the pull (null: by the pull), straight into the engine's planes without a copy.
int video_engine_set_exchange(EngineContext& context, VideoExchangeFunc exchange);
// Worker threads (0: one per processor core, the default). The environment variable
// DVDSUITE_ENCODER_THREADS, when set to a number, gives the default instead.
int video_engine_set_threads(EngineContext& context, int threads);
// Threads the source of the pulled frames keeps busy beside the engine (see
// VideoEngineState::source_threads).
int video_engine_set_source_threads(EngineContext& context, int threads);
// The threads a run with this state's setting gets.
int video_engine_threads(const VideoEngineState& state);
// The threads of a pass's pool (1: no pool, the caller's thread alone) for a run on
// `threads` threads with `cores` processors and a source that keeps `sourceThreads` busy.
// The frame reader's two threads run beside the pool, so where the run's threads would
// outnumber the processors the pool gives up two: a worker whose core another of the run's
// threads takes stalls every macroblock row below its own, while the reader's threads only
// wait now and then.
int video_engine_pool_threads(int threads, int cores, int sourceThreads);
// Runs job(row) for every macroblock row of the picture on the pass's threads (on the
// caller's alone outside a pass).
void for_each_macroblock_row(const std::function<void(int)>& job);

// Pass set-up and input (main loop).
int open_pass();
void close_pass();
int fetch_frame(Picture* store, int64_t display);
int read_source_frame(int64_t display, int slot);
const uint8_t* ring_plane(int64_t display, int plane);
// The search planes of the picture `s` describes from the ring, into s.search_planes.
void take_search_planes(VideoEngineState& s);

// Bitstream syntax.
int load_quant_matrices();
void put_sequence_header();
void put_sequence_extension();
void put_sequence_display_extension();
void put_gop_header(int64_t f0, int closed);
void put_sequence_end();
void put_picture_header();
void put_picture_coding_extension();
void put_picture_display_extension();
void put_slice_header(int row, int quant);
void put_address_increment(int n);
void put_macroblock_type(int pictureType, int flags);
void put_motion_vector(int delta, int fcode);
void put_intra_block(int component, const int16_t* block);
void put_inter_block(const int16_t* block);
void put_quantiser_code(int quant);
void put_coded_block_pattern(int cbp);
uint32_t frame_to_time_code(int64_t frame);
int quantiser_scale_code(int scale, int qScaleType);
extern const uint8_t kZigzag[64];
extern const uint8_t kAlternateScan[64];
extern const uint8_t kDefaultIntraMatrix[64];
extern const uint8_t kDefaultNonIntraMatrix[64];
extern const uint8_t kNonLinearScale[32];

// Macroblock passes.
void predict_picture(const Picture* past, const Picture* future, Picture* pred);
void transform_picture(const Picture* pred, const Picture* cur);
// One macroblock row of each; a row reads only its own macroblock records.
void predict_row(int row, const Picture* past, const Picture* future, Picture* pred);
void transform_row(int row, const Picture* pred, const Picture* cur);
int choose_dct_type(const Picture* pred, const Picture* cur, int x, int y);
void encode_picture(const uint8_t* sourceLuma);
// encode_picture in three steps: the picture's rate set-up and headers, the macroblocks of
// each row in order (a row needs only its own motion estimation and transform), the rate
// update. The inverse quantiser runs in reconstruct_picture.
void encode_picture_begin(const uint8_t* sourceLuma);
void encode_row(int row);
void encode_picture_end();
void reconstruct_picture(const Picture* pred, Picture* target);
// One macroblock row of it from the given records and blocks (the thread's engine state
// gives only the sizes and matrices), or the row's macroblocks from..to - 1 alone.
void reconstruct_row(int row, const MacroblockRecord* mbs, int16_t* blocks, const Picture* pred, Picture* target,
                     int from = 0, int to = -1);

// Motion estimation: the decision per macroblock and the five whole-sample searches.
int estimate_picture_motion();
// The same, calling after_row(row) on the thread that estimated a row as soon as the row is
// done (not once the run is being stopped), so that work on the row's macroblocks alone can
// follow without waiting for the whole picture.
int estimate_picture_motion(const std::function<void(int)>& after_row);
// The same, then follow(row) for every row in order on the caller's thread, each once the
// row and its after_row are done: on several threads while the rows below are still being
// estimated, on one after the whole picture.
int estimate_picture_motion(const std::function<void(int)>& after_row, const std::function<void(int)>& follow);
// The same as a grid begun on the pool's worker threads and left running (see
// WorkPool::BeginGrid), for the picture `state` describes: every macroblock decision,
// before_cell(r, c) (when given: before the decision of macroblock c of row r, once the row
// above is two macroblocks further) and after_row(r) run with `state` as their thread's
// engine state, so that the caller's thread can code another picture meanwhile. The state and
// the planes it names must stay as they are until the grid has ended.
void begin_picture_motion(WorkPool& pool, WorkPool::Wavefront& grid, VideoEngineState& state,
                          std::function<void(int, int)> before_cell, std::function<void(int)> after_row);
// The installers put the kernel set's choices in the process's kernel slots (see
// kernel_slot_mutex); install_motion_kernels also sets the calling thread's state's
// motion_search from its search mode.
void install_block_sad_kernels();
void install_motion_kernels();

// Motion search cost kernels. C is the current block, R the reference block; h and v are the
// half-sample flags of the prediction; a row is 16 samples unless the name says otherwise.
typedef int (*SadHalfpelFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int h, int v, int rows, int limit);
typedef int (*SseHalfpelFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int h, int v, int rows);
typedef int (*SseBidirFunc)(const uint8_t* refF, const uint8_t* refB, const uint8_t* cur, int stride, int hf,
                            int vf, int hb, int vb, int rows);
typedef int (*ZeroMotionFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int rows);
typedef int (*IntraCostFunc)(const uint8_t* cur, int stride, int rows);
typedef int (*BlockSadFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int rows);
typedef void (*SadFiveFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int rows, int out[5]);
// The SADs of a 4 x 4 block at eight consecutive positions ref + k (k = 0..7) in out[k], and
// the smallest of them as the result. Reads 16 bytes of each of the four reference rows.
typedef int (*SadEightFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int out[8]);
// The same at sixteen consecutive positions (k = 0..15), without a result; reads 24 bytes
// of each of the four reference rows.
typedef void (*SadSixteenFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int out[16]);
// The SADs of the nine half-sample positions around the whole-sample position ref of a
// 16 x 16 block: out[3 * (dy + 1) + (dx + 1)] for the offset (dx, dy) in half samples, each
// what sad_halfpel gives without a limit. Reads one sample and one row around the block.
typedef void (*SadHalfpelNineFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int out[9]);
// sad_16 (16 rows) or sad_8 (8 rows) at the nine whole-sample positions around ref:
// out[3 * (dy + 1) + (dx + 1)] for the offset (dx, dy).
typedef void (*BlockSadNineFunc)(const uint8_t* ref, const uint8_t* cur, int stride, int out[9]);
// The quarter-level step of the pyramid search. Of the positions (left..right, top..bottom,
// both ends inclusive) of the 4 x 4 block `cur` in the plane `ref` (`stride` samples wide,
// the block's four rows inside it at every position), the three of the lowest cost
// (SAD << 16) + (x - cx)^2 + (y - cy)^2, equal costs in the order rows down, columns right,
// go to cand[0..2] as (x, y) from the best; the number of positions is the result (cand[k]
// of k at or past it is (0, 0)).
struct QuarterWindow {
    const uint8_t* ref;
    const uint8_t* cur;
    int stride;
    int left, right, top, bottom;
    int cx, cy;
};
typedef int (*QuarterBestFunc)(const QuarterWindow& window, int cand[3][2]);
// The plain form, through the kernel set's sad_4_sixteen, sad_4_eight and sad_4_five.
int quarter_best_plain(const QuarterWindow& window, int cand[3][2]);
extern SadHalfpelFunc sad_halfpel;
extern SseHalfpelFunc sse_halfpel;
extern SseBidirFunc sse_bidir;
extern ZeroMotionFunc zero_motion_test;
extern IntraCostFunc intra_cost;
extern BlockSadFunc sad_16;
extern BlockSadFunc sad_8;
extern SadFiveFunc sad_4_five;
extern SadEightFunc sad_4_eight;
extern SadSixteenFunc sad_4_sixteen;
extern SadHalfpelNineFunc sad_halfpel_nine;
extern BlockSadNineFunc sad_16_nine;
extern BlockSadNineFunc sad_8_nine;
extern QuarterBestFunc quarter_best;
void search_spiral(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                   int width, int height, int direction, int* x, int* y);
void search_cross(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                  int width, int height, int direction, int* x, int* y);
void search_alternating(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry,
                        int rows, int width, int height, int direction, int* x, int* y);
void search_diagonal(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                     int width, int height, int direction, int* x, int* y);
void search_pyramid(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                    int width, int height, int direction, int* x, int* y);
// The planes one macroblock decision reads (luminance, stride `width`).
struct MotionPlanes {
    const uint8_t* past_source;
    const uint8_t* future_source;
    const uint8_t* past_reference;
    const uint8_t* future_reference;
    const uint8_t* current;
    int rx, ry, brx, bry;  // forward and backward search ranges
};
void estimate_macroblock(const MotionPlanes& planes, int x0, int y0, MacroblockRecord* mb);
// Zero-motion test, whole-sample search and half-sample refinement of one direction;
// the cost, and the half-sample position in *hx, *hy.
int search_vector(const uint8_t* sourceRef, const uint8_t* reconRef, const uint8_t* cur, int x0, int y0, int rx,
                  int ry, int direction, int* hx, int* hy);

// Rate control: GOP budget, picture targets and the macroblock quantiser from a virtual
// buffer with activity modulation; the decoder buffer model of constant-rate runs.
int rate_init_sequence();
int rate_init_gop(int np, int nb);
int rate_end_gop();
void rate_init_picture(const uint8_t* sourceLuma);
// The activities of one macroblock row (rate_init_picture measures every row unless
// `activity_ready` says the picture step did).
void rate_activity_row(int row, const uint8_t* sourceLuma);
// The same activities of a row from the smallest block variances that
// activity_variances_row measured (one per macroblock of the row).
void rate_set_activity_row(int row, const uint32_t* variances);
// The smallest luminance block variance of each macroblock of row `row` of `luma` (frame
// blocks, and field blocks too for an interlaced sequence), into out[0 .. mb_width - 1].
void activity_variances_row(const VideoEngineState& e, int row, const uint8_t* luma, uint32_t* out);
void vbv_picture_start();
int rate_start_quant();
int rate_macroblock_quant(int k);
void rate_note_quant(int quant);
void rate_update_picture();
void mark_picture_end();
int rate_vbv_delay();
int rate_prefilter_level();

// Transform kernels.
typedef void (*ForwardDctFunc)(int16_t* block);
typedef void (*InverseDctFunc)(int16_t* block);
typedef void (*SubPredictionFunc)(const uint8_t* pred, const uint8_t* src, int stride, int16_t* block);
typedef void (*AddPredictionFunc)(const uint8_t* pred, uint8_t* dst, int stride, const int16_t* block);
typedef void (*FieldSumsFunc)(const uint8_t* src, const uint8_t* pred, int stride, int* s0, int* s1,
                              int* q0, int* q1, int* s01);
extern ForwardDctFunc forward_dct;
// A transform of the two consecutive blocks blocks[0..63] and blocks[64..127]: what the
// single-block kernel gives for each (forward_dct, inverse_dct).
typedef void (*DctPairFunc)(int16_t* blocks);
extern DctPairFunc forward_dct_pair;
extern DctPairFunc inverse_dct_pair;
extern InverseDctFunc inverse_dct;
extern SubPredictionFunc sub_prediction;
extern AddPredictionFunc add_prediction;
extern FieldSumsFunc field_sums;
void install_transform_kernels();
void forward_dct_portable(int16_t* block);
void inverse_dct_portable(int16_t* block);

// Prediction and activity kernels.
typedef void (*PredictBlockFunc)(const uint8_t* ref, uint8_t* dst, int stride, int width, int rows,
                                 int x, int y, int mx, int my, int average);
typedef void (*FillBlockFunc)(uint8_t* dst, int width, int rows, int stride);
typedef unsigned (*BlockVarianceFunc)(const uint8_t* block, int stride);
extern PredictBlockFunc predict_block;
extern FillBlockFunc fill_block_128;
extern BlockVarianceFunc block_variance;
void install_prediction_kernels();
void install_activity_kernel();

// Input picture kernels.
typedef void (*ConvertFunc)(const ColourMatrix& matrix, const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                            int srcStride, int dstStride, int width, int rows);
typedef void (*DecimateFunc)(const uint8_t* src, uint8_t* dst, int srcStride, int outWidth, int outRows);
typedef void (*PrefilterFunc)(const uint8_t* src, uint8_t* dst, int width, int rows);
extern ConvertFunc convert_to_ycbcr;
extern DecimateFunc decimate_2x2;
extern PrefilterFunc prefilter_level1;
extern PrefilterFunc prefilter_level2;
void install_input_kernels();
void prefilter_blend(const uint8_t* src, uint8_t* dst, int width, int rows);

// Quantisation kernels.
typedef int (*QuantIntraFunc)(const int16_t* src, int16_t* dst, int dcPrecision, const uint8_t* wi, int qs);
typedef int (*QuantNonIntraFunc)(const int16_t* src, int16_t* dst, const uint16_t* wn16,
                                 const uint16_t* rn, int qs);
typedef void (*IquantIntraFunc)(const int16_t* src, int16_t* dst, int dcPrecision, const uint8_t* wi, int qs);
typedef void (*IquantNonIntraFunc)(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs);
extern QuantIntraFunc quant_intra;
extern QuantNonIntraFunc quant_non_intra;
extern IquantIntraFunc iquant_intra_mpeg1, iquant_intra_mpeg2;
extern IquantNonIntraFunc iquant_non_intra_mpeg1, iquant_non_intra_mpeg2;
// The block layer's reordering into scan order where the processor has a kernel for it
// (null otherwise): scanned[n] = block[index[n]], giving the scan-order mask of the nonzero
// coefficients. install_quant_kernels sets it.
typedef uint64_t (*ScanBlockFunc)(const int16_t* block, const uint16_t* index, int16_t* scanned);
extern ScanBlockFunc scan_block;
// With kernel sets 3 and 5 it also builds the bound context's reciprocal tables from the
// calling thread's state's matrices and points the state's `recip` at them.
void install_quant_kernels();
void iquant_intra(const int16_t* src, int16_t* dst, int dcPrecision, const uint8_t* wi, int qs);
void iquant_non_intra(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs);

}  // namespace mpegenc
