// The rate control's state, open to the tests. The engine keeps one copy per context.
#pragma once

namespace mpegenc {

struct RateControlState {
    int r = 0;                      // reaction parameter
    double Xi = 0, Xp = 0, Xb = 0;  // global complexities (whole numbers)
    double di = 0, dp = 0, db = 0;  // virtual buffer fullness per picture type (whole numbers)
    double avg_act = 400;
    double R = 0;                   // bits left in the GOP
    int Np = 0, Nb = 0;
    double extra = 0;               // unspent budget of the last GOP (constant rate)
    double ovI = 0, ovP = 0, ovB = 0;
    double T1 = 0;
    double T = 0, d = 0, S0 = 0, Tmb = 0;
    double Qsum = 0, actsum = 0;
    int q_last = 0;
    int qstat_sum = 0, qstat_count = 0;
    int prefilter_level = 0;
    double t_dec = 0;
    double prev_anchor_duration = 0;
    double bits_end = 0;
    int vbv_delay = 0xFFFF;
    double max_bits = 999999999, min_bits = 0;
    double vbv_full_delay = 0;
    // Two-pass statistics (pass 0 gathers, pass 1 allocates).
    int gop_count = 0;
    double sum = 0, cmax = 0, cmin = 0, mean = 0;
    double slope_num = 0, slope_den = 1;
    // The current GOP.
    double C[32] = {};
    int k = 0, g = 0;
    double gop_mean = 0;
};

// The bound context's (video_engine.cpp).
RateControlState& rate_state();

// The picture duration in 90 kHz units used by the decoder buffer model.
double rate_picture_duration();

}  // namespace mpegenc
