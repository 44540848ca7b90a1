#include "encoder/mux/mux_params.h"

#include <cstdlib>

#include "encoder/common/engine_state.h"

namespace mpegenc {

namespace {
constexpr MuxParams kDvd = {0, 180, 180, 180, 2048, 1, 4, 4, 232, 0, 2, 4, 3,
                            0, 1, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0};
constexpr MuxParams kSvcd = {0, 180, 180, 180, 2324, 1, 4, 4, 230, 0, 2, 3, 3,
                             0, 1, 6972, 0, 0, 1, 0, 0, 0, 1, 1, 1};
constexpr MuxParams kVcd = {400, 344, 344, 344, 2324, 1, 4, 4, 46, 0, 0, 1, 0,
                            1, 0, 3528, 0, 0, 1, 0, 0, 0, 1, 1, 1};
}  // namespace

void mpeg_mux_param_dvd(MuxParams* b) { *b = kDvd; }
void mpeg_mux_param_svcd(MuxParams* b) { *b = kSvcd; }
void mpeg_mux_param_vcd(MuxParams* b) { *b = kVcd; }

MuxParams* mpeg_mux_param_new() {
    auto* b = static_cast<MuxParams*>(std::malloc(sizeof(MuxParams)));
    if (!b) {
        engine_set_error(kEngineOutOfMemory);
        return nullptr;
    }
    mpeg_mux_param_vcd(b);
    return b;
}

void mpeg_mux_param_free(MuxParams* b) { std::free(b); }

void mpeg_mux_param_preset(MuxParams* b, int preset) {
    if (!b) return;
    switch (preset) {
        case 2: case 3: mpeg_mux_param_dvd(b); break;
        case 10: case 11: mpeg_mux_param_svcd(b); break;
        case 12: case 13: mpeg_mux_param_vcd(b); break;
        default: break;
    }
}

void mpeg_mux_param_set_write_end_code(MuxParams* b, int flag) { b->writeEndCode = flag; }
int mpeg_mux_param_get_write_end_code(const MuxParams* b) { return b->writeEndCode; }

}  // namespace mpegenc
