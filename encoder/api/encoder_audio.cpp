#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "encoder/api/engine.h"
#include "encoder/api/media_grab.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/api/params.h"
#include "platform/base/handles.h"
#include "platform/kernel/fileapi.h"

using namespace mpegenc;

namespace {

int AudioPresetOf(int format) {
    switch (format) {
        case AUDIO_FORMAT_48000: return 2;
        case AUDIO_FORMAT_44100: return 10;
        case AUDIO_FORMAT_44100_2: return 12;
        default: return 0;
    }
}

int PullAudio(unsigned first, unsigned* samples, unsigned* bytes, unsigned char** data, void* user) {
    return static_cast<CMpegAudioEncoder*>(user)->AudioFunc(first, samples, bytes, data);
}

void AudioProgress(const wchar_t* text, int percent, void* user) {
    static_cast<CMpegAudioEncoder*>(user)->ProgressFunc(text, percent);
}

// A buffer of `bytes` + 31 zeroed bytes and its 32-byte aligned start.
unsigned char* AllocAligned32(long bytes, unsigned char** alloc) {
    *alloc = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(bytes) + 31));
    if (!*alloc) return nullptr;
    return reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(*alloc) + 31) &
                                            ~uintptr_t{31});
}

}  // namespace

CMpegAudioEncoder::CMpegAudioEncoder(tag_AUDIO_FORMAT format)
    : m_engine(new (std::nothrow) EngineContext()),
      m_format(format),
      m_param(mpeg_audio_param_new()),
      m_grab(CreateMediaGrab()),
      m_pcmBuffer(nullptr),
      m_pcmAlloc(nullptr),
      m_callback(nullptr),
      m_user(nullptr),
      m_dsErr(S_OK) {
    mpeg_audio_param_preset(m_param, AudioPresetOf(format));
}

CMpegAudioEncoder::~CMpegAudioEncoder() {
    delete m_engine;
    mpeg_audio_param_free(m_param);
    delete m_grab;
    std::free(m_pcmAlloc);
}

LONG CMpegAudioEncoder::GetDirectShowErr() { return m_dsErr; }

tag_ENCODE_ERR CMpegAudioEncoder::Encode(const wchar_t* source, const wchar_t* output,
                                         ENCODE_PROGRESS_CALLBACK callback, void* user) {
    if (!m_grab) return ENCODE_ERR_OUT_OF_MEMORY;
    IAMTimeline* timeline = nullptr;
    // Formats 1 and 2 give a file without sound a silent audio track of the file's length.
    const int audioTrack = (m_format == AUDIO_FORMAT_44100 || m_format == AUDIO_FORMAT_44100_2);
    m_dsErr = m_grab->BuildFileTimeline(source, audioTrack, &timeline);
    if (FAILED(m_dsErr) || !timeline) {
        if (timeline) m_grab->ReleaseFileTimeline(timeline);
        if (SUCCEEDED(m_dsErr)) m_dsErr = E_FAIL;
        return ENCODE_ERR_DIRECTSHOW;
    }
    tag_ENCODE_ERR result = Encode(timeline, output, callback, user);
    m_grab->ReleaseFileTimeline(timeline);
    return result;
}

tag_ENCODE_ERR CMpegAudioEncoder::Encode(IAMTimeline* timeline, const wchar_t* output,
                                         ENCODE_PROGRESS_CALLBACK callback, void* user) {
    m_callback = callback;
    m_user = user;
    if (!m_engine || !m_param || !m_grab) return ENCODE_ERR_OUT_OF_MEMORY;
    if (!timeline) {
        m_dsErr = E_POINTER;
        return ENCODE_ERR_DIRECTSHOW;
    }
    const int rate = m_param->sample_rate;
    m_dsErr = m_grab->StartAudio(timeline, rate, 16, 2);
    if (FAILED(m_dsErr)) return m_dsErr == VFW_E_NOT_FOUND ? ENCODE_ERR_NO_AUDIO : ENCODE_ERR_DIRECTSHOW;

    LONGLONG length = 0;
    m_dsErr = m_grab->GetAudioLength(timeline, rate, &length);
    if (FAILED(m_dsErr)) {
        m_grab->Stop();
        return ENCODE_ERR_DIRECTSHOW;
    }
    if (length == 0) {
        m_grab->Stop();
        return ENCODE_ERR_NO_AUDIO;
    }
    long slotBytes = 0;
    HRESULT hr = m_grab->GetSample(nullptr, &slotBytes);
    if (FAILED(hr) || slotBytes <= 0) {
        m_dsErr = FAILED(hr) ? hr : E_UNEXPECTED;
        m_grab->Stop();
        return ENCODE_ERR_DIRECTSHOW;
    }
    std::free(m_pcmAlloc);
    m_pcmBuffer = AllocAligned32(slotBytes, &m_pcmAlloc);
    if (!m_pcmBuffer) {
        m_grab->Stop();
        return ENCODE_ERR_OUT_OF_MEMORY;
    }

    const int ok = mpeg_audio_encode(*m_engine, m_param, output, 0, length - 1, PullAudio, AudioProgress, this);

    m_grab->Stop();
    std::free(m_pcmAlloc);
    m_pcmAlloc = nullptr;
    m_pcmBuffer = nullptr;
    if (ok) return ENCODE_ERR_NONE;
    return static_cast<tag_ENCODE_ERR>(encode_err_from_engine(mpeg_engine_error(*m_engine)));
}

int CMpegAudioEncoder::AudioFunc(unsigned, unsigned* samples, unsigned* bytes,
                                 unsigned char** data) {
    if (!m_grab || !m_pcmBuffer) return 10;
    long got = 0;
    if (FAILED(m_grab->GetSample(m_pcmBuffer, &got)) || got < 0) return 10;
    *bytes = static_cast<unsigned>(got);
    *samples = static_cast<unsigned>(got) / 4;  // 16-bit stereo sample frames
    *data = m_pcmBuffer;
    return 0;
}

void CMpegAudioEncoder::ProgressFunc(const wchar_t*, int percent) {
    if (m_callback && m_callback(percent, m_user) == 0 && m_engine) mpeg_engine_cancel(*m_engine);
}

CPcmAudioEncoder::CPcmAudioEncoder() : m_grab(CreateMediaGrab()), m_dsErr(S_OK) {}

CPcmAudioEncoder::~CPcmAudioEncoder() { delete m_grab; }

LONG CPcmAudioEncoder::GetDirectShowErr() { return m_dsErr; }

tag_ENCODE_ERR CPcmAudioEncoder::Encode(const wchar_t* source, const wchar_t* output,
                                        ENCODE_PROGRESS_CALLBACK callback, void* user) {
    return EncodeFileThroughTimeline(m_grab, source, m_dsErr, ENCODE_ERR_OUT_OF_MEMORY, ENCODE_ERR_DIRECTSHOW,
                                     [&](IAMTimeline* timeline) { return Encode(timeline, output, callback, user); });
}

tag_ENCODE_ERR CPcmAudioEncoder::Encode(IAMTimeline* timeline, const wchar_t* output,
                                        ENCODE_PROGRESS_CALLBACK callback, void* user) {
    if (!m_grab) return ENCODE_ERR_OUT_OF_MEMORY;
    if (!timeline) {
        m_dsErr = E_POINTER;
        return ENCODE_ERR_DIRECTSHOW;
    }
    m_dsErr = m_grab->StartAudio(timeline, 48000, 16, 2);
    if (FAILED(m_dsErr)) return ENCODE_ERR_DIRECTSHOW;

    LONGLONG length = 0;
    m_dsErr = m_grab->GetAudioLength(timeline, 48000, &length);
    if (FAILED(m_dsErr)) {
        m_grab->Stop();
        return m_dsErr == VFW_E_NOT_FOUND ? ENCODE_ERR_NO_AUDIO : ENCODE_ERR_DIRECTSHOW;
    }

    HANDLE file = output ? CreateFileW(output, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        m_grab->Stop();
        return ENCODE_ERR_FILE;
    }
    long slotBytes = 0;
    unsigned char* alloc = nullptr;
    unsigned char* buffer = nullptr;
    if (SUCCEEDED(m_grab->GetSample(nullptr, &slotBytes)) && slotBytes > 0)
        buffer = AllocAligned32(slotBytes, &alloc);
    if (!buffer) {
        CloseHandle(file);
        m_grab->Stop();
        std::free(alloc);
        return ENCODE_ERR_OUT_OF_MEMORY;
    }

    tag_ENCODE_ERR result = ENCODE_ERR_NONE;
    LONGLONG done = 0;
    int lastPercent = -1;
    while (done < length) {
        if (callback) {
            const int percent = static_cast<int>(std::floor(static_cast<double>(done) /
                                                            static_cast<double>(length) * 100.0));
            if (percent != lastPercent) {
                lastPercent = percent;
                if (callback(percent, user) == 0) {
                    result = ENCODE_ERR_CANCELLED;
                    break;
                }
            }
        }
        long got = 0;
        // A source that ends before the announced length ends the run: what was written
        // stays, and the result is a DirectShow error with the stage's reason.
        const HRESULT taken = m_grab->GetSample(buffer, &got);
        if (FAILED(taken) || got <= 0) {
            m_dsErr = FAILED(taken) ? taken : E_UNEXPECTED;
            result = ENCODE_ERR_DIRECTSHOW;
            break;
        }
        if (got > slotBytes) got = slotBytes;
        done += got / 4;
        for (long i = 0; i + 1 < got; i += 2) {
            unsigned char t = buffer[i];
            buffer[i] = buffer[i + 1];
            buffer[i + 1] = t;
        }
        DWORD written = 0;
        if (!WriteFile(file, buffer, static_cast<DWORD>(got), &written, nullptr) ||
            written != static_cast<DWORD>(got)) {
            result = ENCODE_ERR_FILE;
            break;
        }
    }

    CloseHandle(file);
    m_grab->Stop();
    std::free(alloc);
    return result;
}
