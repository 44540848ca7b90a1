// Fixed tables of MPEG-1 audio (ISO/IEC 11172-3): bit rates, scale factors, the analysis
// window, the Layer II allocation tables, the quantiser classes and the tables of
// psychoacoustic model 1.
#pragma once

namespace mpegenc::audio {

// Bit rate in kbit/s by layer (1 or 2) and bitrate_index 0..14.
int bitrate_kbps(int layer, int index);

// Scale factor values 2 * 2^(-j/3) for j = 0..62, then 1e-20 at index 63.
const double* scale_factors();  // 64 values

// Analysis window C[0..511] (Table C.1).
extern const double kAnalysisWindow[512];

// Layer II quantiser classes 0..16 (3, 5, 7, 9, 15, 31, ... 65535 steps).
struct QuantClass {
    int steps;
    int bits;   // bits per code: one code per sample, or per three samples when grouped
    int group;  // 3: one code per sample; 1: three samples share one code
    double a, b;
    int power;  // the power of two below the step count
};
extern const QuantClass kQuantClass[17];
// Signal-to-noise in dB by class + 1 (index 0: no allocation).
extern const double kSnr[18];
// Layer I signal-to-noise in dB by allocation 0..14.
extern const double kSnrLayer1[15];

// One Layer II allocation table: per subband the allocation-code bits and, per allocation
// value, the quantiser class (-1 for value 0).
struct AllocTable {
    int sblimit;
    int nbal[32];
    const signed char (*cls)[16];  // [subband][value]
};
// Table B.2a..B.2d as 0..3.
const AllocTable& alloc_table(int which);
// The table a Layer II stream uses for its bit rate (kbit/s), channels and sample rate (Hz).
int choose_alloc_table(int kbps, int channels, int rate);

// Psychoacoustic model 1 over the 1,024-point spectrum (Layer II), ISO/IEC 11172-3 Annex D:
// the frequency table (spectral line, critical band rate, threshold in quiet) and the
// critical band boundaries as spectral lines, for one sample rate.
struct Model1Row {
    int line;
    double bark;
    double quiet_db;
};
struct Model1Layer2Table {
    const Model1Row* rows;
    int row_count;
    const short* bounds;
    int bound_count;
};
// 48,000, 44,100 or 32,000 Hz; any other rate gives an empty table.
Model1Layer2Table model1_layer2_table(int rate);

}  // namespace mpegenc::audio
