/*
 * Joins a video and an audio file into one system stream through the engine's multiplexer. The
 * constructor fills a parameter block from the format's preset, and Multiplex writes the end-code
 * setting into that block before it runs the engine. Progress travels from the engine through a
 * free function to ProgressFunc, which can cancel the run.
 */
#include <new>

#include "encoder/api/engine.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/mux/mux_params.h"

using namespace mpegenc;

namespace {

int MuxPresetOf(int format) {
    switch (format) {
        case SYSTEM_FORMAT_DVD: return 2;
        case SYSTEM_FORMAT_SVCD: return 10;
        case SYSTEM_FORMAT_VCD: return 12;
        default: return 0;
    }
}

void MuxProgress(const wchar_t* text, int percent, void* user) {
    static_cast<CMpegSystemMuliplexer*>(user)->ProgressFunc(text, percent);
}

}  // namespace

CMpegSystemMuliplexer::CMpegSystemMuliplexer(tag_SYSTEM_FORMAT format)
    : m_engine(new (std::nothrow) EngineContext()),
      m_param(mpeg_mux_param_new()),
      m_writeEndCode(1),
      m_callback(nullptr),
      m_user(nullptr) {
    // A constructor cannot return an error, so the null block is kept and Multiplex reports it as
    // out of memory.
    if (!m_param) return;
    mpeg_mux_param_preset(m_param, MuxPresetOf(format));
    m_writeEndCode = mpeg_mux_param_get_write_end_code(m_param);
}

CMpegSystemMuliplexer::~CMpegSystemMuliplexer() {
    delete m_engine;
    mpeg_mux_param_free(m_param);
}

void CMpegSystemMuliplexer::SetWritePEndcode(int flag) { m_writeEndCode = flag; }
int CMpegSystemMuliplexer::GetWritePEndcode() { return m_writeEndCode; }

tag_ENCODE_ERR CMpegSystemMuliplexer::Multiplex(const wchar_t* video, const wchar_t* audio,
                                                const wchar_t* output,
                                                ENCODE_PROGRESS_CALLBACK callback, void* user) {
    m_callback = callback;
    m_user = user;
    if (!m_engine || !m_param) return ENCODE_ERR_OUT_OF_MEMORY;
    // The setter keeps its value as given; here any nonzero flag becomes 1.
    mpeg_mux_param_set_write_end_code(m_param, m_writeEndCode != 0 ? 1 : 0);
    if (mpeg_mux_run(*m_engine, m_param, output, video, audio, nullptr, MuxProgress, this))
        return ENCODE_ERR_NONE;
    return static_cast<tag_ENCODE_ERR>(encode_err_from_engine(mpeg_engine_error(*m_engine)));
}

void CMpegSystemMuliplexer::ProgressFunc(const wchar_t*, int percent) {
    // A callback that returns 0 asks for cancellation; without a callback the run goes on
    // unreported.
    if (m_callback && m_callback(percent, m_user) == 0 && m_engine) mpeg_engine_cancel(*m_engine);
}
