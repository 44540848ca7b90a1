// The audio engine's analysis: the 32-band polyphase filterbank and the psychoacoustic
// model that gives a signal-to-mask ratio per subband. Each run has a state of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mpegenc::audio {

// The filterbank histories and every model's state and tables of one run.
struct AudioAnalysis;
struct AudioAnalysisDeleter {
    void operator()(AudioAnalysis* analysis) const;
};
using AudioAnalysisPtr = std::unique_ptr<AudioAnalysis, AudioAnalysisDeleter>;
// A cleared state; null when memory is short.
AudioAnalysisPtr make_audio_analysis();

// Clears the filterbank histories and every model's state; the next calls rebuild tables.
void reset_audio_analysis(AudioAnalysis& analysis);

// One filterbank step: 32 new samples of one channel in, 32 subband samples out.
void analysis_step(AudioAnalysis& analysis, int channel, const int16_t* samples, double* out);

// Model 2: `samples` are the channel's new samples of the frame (1,152 in Layer II, the
// 448-sample buffer in Layer I); SMR in dB per subband.
void model2_smr(AudioAnalysis& analysis, const int16_t* samples, int channel, int layer, int rate, double* smr);

// Model 2's absolute threshold (energy) of spectral line 0..512 at a sample rate.
double model2_abs_threshold(int rate, int line);

// Model 1: PCM of every channel ([channel] -> 1,152 or 448 samples), the largest scale factor
// value per channel and subband, the frame parameters; SMR per channel and subband.
void model1_smr(AudioAnalysis& analysis, const int16_t* const* pcm, const double (*maxScale)[32], int channels,
                int layer, int rate, int kbpsPerChannel, int sblimit, double (*smr)[32]);

// Model 1's frequency table for a layer and sample rate: entry 0 empty, then per entry the
// spectral line, critical band rate in Bark and threshold in quiet in dB.
struct Model1Entry {
    int line;
    double bark;
    double threshold;
};
std::vector<Model1Entry> model1_frequency_table(int layer, int rate);
// Model 1's critical band boundaries as spectral lines, ascending; the last is the top line of
// the frequency table.
std::vector<int> model1_band_bounds(int layer, int rate);

}  // namespace mpegenc::audio
