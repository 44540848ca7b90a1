// Built against the encoder's public header and its library alone: the header compiles by
// itself, and every symbol the program and the library need resolves.
#include "encoder/api/mpegencoder.h"

#include <cstdio>

int main() {
    CMpegVideoEncoder video(VIDEO_FORMAT_720x480);
    video.SetBitRate(6000000.0);
    video.SetGopStruct(15, 3);
    int n = 0, m = 0;
    video.GetGopStruct(&n, &m);
    CMpegAudioEncoder audio(AUDIO_FORMAT_48000);
    CMpegSystemMuliplexer mux(SYSTEM_FORMAT_DVD);
    mux.SetWritePEndcode(1);
    const bool ok = video.GetBitRate() == 6000000.0 && n == 15 && m == 3 && mux.GetWritePEndcode() == 1 &&
                    audio.GetDirectShowErr() == 0;
    std::printf("mpegencoder: %s\n", ok ? "ok" : "unexpected values");
    return ok ? 0 : 1;
}
