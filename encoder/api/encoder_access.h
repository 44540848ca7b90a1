// The engine context of an encoder object, for the tests and the benchmarks: they read what
// a run loaded and set the engine's test seams on that object's context.
#pragma once

#include "encoder/api/mpegencoder.h"

namespace mpegenc {

struct EncoderAccess {
    static EngineContext* Context(CMpegVideoEncoder& encoder) { return encoder.m_engine; }
    static EngineContext* Context(CMpegAudioEncoder& encoder) { return encoder.m_engine; }
    static EngineContext* Context(CMpegSystemMuliplexer& encoder) { return encoder.m_engine; }
};

}  // namespace mpegenc
