// Wave output and PlaySound. Each open output has a player thread that takes the queued
// buffers in order, hands their samples (scaled by the output's and the mixer's levels) to
// SDL when a device is open, and marks each buffer done after its playing time. Without a
// device the same timing is kept, silently. Every wait is bounded by the buffer's length.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/mmsystem.h"
#include "platform/base/codepage.h"
#include "platform/base/handles.h"
#include "platform/kernel/path.h"

namespace {

// ---- SDL ----

std::mutex gSdlLock;
int gSdlState = 0;  // 0 untried, 1 ready, -1 unavailable

// Tries SDL at most once and remembers the answer, a failure included, so the environment variable
// counts only at the first call. The lock keeps two outputs opened at the same time from both
// initialising it.
bool SdlReady() {
    std::lock_guard<std::mutex> guard(gSdlLock);
    if (gSdlState == 0) {
        const char* forced = std::getenv("DVDSUITE_AUDIO");
        if (forced && std::strcmp(forced, "none") == 0) gSdlState = -1;
        else gSdlState = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 1 : -1;
    }
    return gSdlState == 1;
}

// The audio subsystem started by SdlReady is shut down when the process ends, which frees
// what SDL holds for it.
struct SdlShutdown {
    // gSdlLock is defined earlier in the file, so it is destroyed after this object and can still
    // be locked here.
    ~SdlShutdown() {
        std::lock_guard<std::mutex> guard(gSdlLock);
        if (gSdlState == 1) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gSdlState = 0;
    }
} gSdlShutdown;

// Level given to outputs opened from now on: left in the low word, right in the high word, full on
// both by default. Each output takes its own copy, so a later change does not reach those already
// open.
std::atomic<DWORD> gDefaultVolume{0xFFFFFFFF};

// One open output with its queue and player thread. Headers belong to the caller and are only
// pointed to, so header and samples must stay alive until WHDR_DONE is set. Callbacks are made
// without holding lock_, which lets them write the next buffer.
class WaveOut : public plat::KernelObject {
public:
    WaveOut(const WAVEFORMATEX& format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
        : format_(format), callback_(callback), instance_(instance), flags_(flags & CALLBACK_TYPEMASK),
          volume_(gDefaultVolume.load()) {}

    // A std::thread that is destroyed while still joinable ends the process, so the player is
    // stopped and joined first.
    ~WaveOut() override { Stop(); }

    // False when the player thread cannot be started.
    bool Start(HWAVEOUT handle) {
        // Stored before the thread starts, because every callback passes it on.
        handle_ = handle;
        if (SdlReady()) {
            SDL_AudioSpec want{}, have{};
            want.freq = static_cast<int>(format_.nSamplesPerSec);
            want.format = format_.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
            want.channels = static_cast<Uint8>(format_.nChannels);
            want.samples = 4096;
            // The zero forbids changes to the format, so SDL converts internally if the hardware
            // differs. If the open fails, device_ stays 0 and the output keeps time in silence.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            // SDL opens a device paused, so it has to be started explicitly.
            if (device_) SDL_PauseAudioDevice(device_, 0);
        }
        try {
            worker_ = std::thread([this] { Run(); });
        } catch (...) {
            return false;
        }
        // Sent on the opening thread before waveOutOpen has stored the handle for its caller, so a
        // callback must use the handle it is passed.
        Notify(WOM_OPEN, 0);
        return true;
    }

    // Sets the flag under the lock so that the player cannot miss it between its test and its
    // wait. The device is closed only after the join, as the player queues samples to it. A second
    // call, such as the destructor's after waveOutClose, finds nothing left to do. It must not run
    // on the player thread, which cannot join itself.
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
        if (device_) {
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
    }

    // Marks the header as queued before the player can see it, as the lock is held throughout.
    // Clearing WHDR_DONE lets a finished header be written again without further preparation.
    MMRESULT Write(WAVEHDR* header) {
        std::lock_guard<std::mutex> guard(lock_);
        header->dwFlags &= ~WHDR_DONE;
        header->dwFlags |= WHDR_INQUEUE;
        queue_.push_back(header);
        wake_.notify_all();
        return MMSYSERR_NOERROR;
    }

    // Takes the waiting buffers out of the queue, ends the one playing, and then hands the waiting
    // ones back. The playing buffer therefore normally comes back first, which keeps the order of
    // writing.
    void Reset() {
        std::deque<WAVEHDR*> returned;
        {
            std::lock_guard<std::mutex> guard(lock_);
            returned.swap(queue_);
            ++generation_;  // ends the wait on the buffer that plays now
            paused_ = false;
            // SDL already holds the samples of the playing buffer; without this they would go on
            // sounding after the reset.
            if (device_) SDL_ClearQueuedAudio(device_);
        }
        wake_.notify_all();
        // The playing buffer is handed back by the player thread; wait for that, so that
        // every buffer is back when this returns (not when called from the callback).
        if (std::this_thread::get_id() != worker_.get_id()) {
            std::unique_lock<std::mutex> guard(lock_);
            // playing_ falls only after the completion callback has returned, so that callback is
            // over as well when the wait succeeds. The limit keeps a callback that hangs from
            // blocking the reset for ever.
            idle_.wait_for(guard, std::chrono::seconds(5), [this] { return !playing_; });
        }
        // Done calls out to the program, so it runs after the lock is released.
        for (WAVEHDR* h : returned) Done(h);
    }

    // Stops or resumes both the SDL device and the player's clock. While paused, Run takes no new
    // buffer and keeps the remaining time of the current one.
    void SetPaused(bool paused) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            paused_ = paused;
            if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
        }
        wake_.notify_all();
    }

    // playing_ is still set while the player thread makes its completion callback. A waveOutClose
    // from inside that callback is therefore refused, rather than having the thread join itself.
    bool Busy() {
        std::lock_guard<std::mutex> guard(lock_);
        return !queue_.empty() || playing_;
    }

    // Only sends the message. waveOutClose calls it after Stop, so no completion from the player
    // can follow it.
    void Close() { Notify(WOM_CLOSE, 0); }

    DWORD volume() const { return volume_; }
    void set_volume(DWORD v) { volume_ = v; }
    const WAVEFORMATEX& format() const { return format_; }

private:
    // Body of the player thread. It holds lock_ except while waiting and while handing back a
    // buffer, so flags and queue are consistent at every test.
    void Run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stop_ || (!queue_.empty() && !paused_); });
            if (stop_) return;
            WAVEHDR* header = queue_.front();
            queue_.pop_front();
            playing_ = true;
            // Reset raises generation_, so a difference from this copy means that the buffer was
            // cancelled.
            const uint64_t generation = generation_;
            // A buffer marked WHDR_BEGINLOOP is repeated dwLoops times by itself; a count of zero
            // is treated as one pass.
            const DWORD loops = (header->dwFlags & WHDR_BEGINLOOP) && header->dwLoops ? header->dwLoops : 1;
            for (DWORD loop = 0; loop < loops && generation == generation_ && !stop_; ++loop) {
                if (device_) Queue(header);
                const double seconds =
                    format_.nAvgBytesPerSec ? static_cast<double>(header->dwBufferLength) / format_.nAvgBytesPerSec : 0;
                // The playing time follows from the size: 800 bytes at 16000 bytes per second are
                // 0.05 s, or 50000 microseconds. A zero-length buffer is due at once.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
                // A pause stops the clock; reset or close ends the wait.
                while (!stop_ && generation == generation_) {
                    if (paused_) {
                        // Keeps what is left rather than the old deadline: 50 ms paused after 30
                        // leaves 20 to play, however long the pause lasts.
                        auto left = deadline - std::chrono::steady_clock::now();
                        wake_.wait(guard, [&] { return stop_ || !paused_ || generation != generation_; });
                        deadline = std::chrono::steady_clock::now() + left;
                        continue;
                    }
                    // Only a timeout means that the time is up. A wake for another reason, such as
                    // a newly written buffer, goes round again with the same deadline.
                    if (wake_.wait_until(guard, deadline) == std::cv_status::timeout) break;
                }
            }
            // The callback may call waveOutWrite, which takes the same non-recursive lock, so
            // holding it here would deadlock.
            guard.unlock();
            Done(header);
            guard.lock();
            // Cleared after the callback, because Reset and Busy read it as the sign that the
            // buffer is fully handed back.
            playing_ = false;
            idle_.notify_all();
        }
    }

    // Scales the samples by this output's and the mixer's levels and queues them.
    void Queue(const WAVEHDR* header) {
        // Read once per pass, so a change of the mixer is heard from the next buffer on and not in
        // samples already queued.
        const DWORD master = plat::MixerOutputLevel();
        // The two levels multiply: an output level of 0x4000 (about 0.25) with the mixer at 32768
        // (about 0.5) gives about 0.125.
        const double left = (volume_ & 0xFFFF) / 65535.0 * master / 65535.0;
        const double right = (volume_ >> 16) / 65535.0 * master / 65535.0;
        // Works on a copy, since the caller's samples must stay as they are and may be played
        // again at another level.
        std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(header->lpData),
                                  reinterpret_cast<const uint8_t*>(header->lpData) + header->dwBufferLength);
        const int channels = format_.nChannels;
        if (format_.wBitsPerSample == 16) {
            // The bound skips an odd last byte, which does not make up a whole sample.
            for (size_t i = 0; i + 1 < data.size(); i += 2) {
                int16_t s;
                std::memcpy(&s, &data[i], 2);
                // Stereo samples alternate left and right, so odd sample numbers take the right
                // level. Mono uses the left one.
                const double gain = (channels == 2 && (i / 2) % 2) ? right : left;
                s = static_cast<int16_t>(s * gain);
                std::memcpy(&data[i], &s, 2);
            }
        } else {
            for (size_t i = 0; i < data.size(); ++i) {
                const double gain = (channels == 2 && i % 2) ? right : left;
                // Eight-bit samples are unsigned with silence at 128, so only the distance from
                // 128 is scaled: 200 at half gain becomes 164.
                data[i] = static_cast<uint8_t>(128 + (data[i] - 128) * gain);
            }
        }
        // SDL copies the bytes, so the local buffer may go away when this returns.
        SDL_QueueAudio(device_, data.data(), static_cast<Uint32>(data.size()));
    }

    // Updates the flags before notifying, so a callback or a thread woken by the event finds the
    // header free for reuse.
    void Done(WAVEHDR* header) {
        header->dwFlags &= ~WHDR_INQUEUE;
        header->dwFlags |= WHDR_DONE;
        Notify(WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    }

    // A function gets the message and its parameter; an event is merely signalled, the same way
    // for open, done and close. Window and thread callbacks are accepted by waveOutOpen but get no
    // message here.
    void Notify(UINT message, DWORD_PTR param) {
        if (flags_ == CALLBACK_FUNCTION && callback_) {
            reinterpret_cast<LPWAVECALLBACK>(callback_)(handle_, message, instance_, param, 0);
        } else if (flags_ == CALLBACK_EVENT && callback_) {
            plat::SignalHandle(reinterpret_cast<HANDLE>(callback_));
        }
    }

    WAVEFORMATEX format_;
    DWORD_PTR callback_;
    DWORD_PTR instance_;
    DWORD flags_;
    // Atomic because it is set by the program's threads while the player reads it, without lock_.
    std::atomic<DWORD> volume_;
    HWAVEOUT handle_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    // Guards queue_, stop_, paused_, playing_ and generation_.
    std::mutex lock_;
    // Wakes the player for new buffers, pause changes, reset and stop.
    std::condition_variable wake_;
    // Tells a waiting Reset that the player has handed back its buffer.
    std::condition_variable idle_;
    std::deque<WAVEHDR*> queue_;
    bool stop_ = false;
    bool paused_ = false;
    bool playing_ = false;
    uint64_t generation_ = 0;
    std::thread worker_;
};

// The returned reference keeps the output alive for the length of a call, even if another thread
// closes the handle meanwhile.
std::shared_ptr<WaveOut> Lookup(HWAVEOUT hwo) { return plat::LookupHandleAs<WaveOut>(hwo); }

// Besides the ranges, the derived fields must agree exactly: 16-bit stereo at 44100 Hz needs a
// block of 4 and 176400 bytes per second. The player computes its deadlines from that byte rate.
// Null is unsupported.
bool FormatSupported(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) && f->nSamplesPerSec >= 1000 &&
           f->nSamplesPerSec <= 192000 && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
           f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

}  // namespace

UINT waveOutGetNumDevs() { return 1; }

MMRESULT waveOutGetDevCapsA(UINT_PTR id, WAVEOUTCAPSA* caps, UINT size) {
    if (!caps || size < sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
    // The id may also be the handle of an open output.
    if (id != 0 && id != WAVE_MAPPER && !Lookup(reinterpret_cast<HWAVEOUT>(id))) return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof(*caps));
    caps->vDriverVersion = 0x0100;
    std::strcpy(caps->szPname, "DVD Suite Wave Out");
    caps->dwFormats = 0x00000FFF;
    caps->wChannels = 2;
    caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    return MMSYSERR_NOERROR;
}

// The order of checks matters to callers: a format query succeeds before phwo is looked at, so it
// may be null there, and an unusable format is reported even for a query.
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                     DWORD fdwOpen) {
    if (uDeviceID != 0 && uDeviceID != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    if (!pwfx) return MMSYSERR_INVALPARAM;
    if (!FormatSupported(pwfx)) return WAVERR_BADFORMAT;
    if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!phwo) return MMSYSERR_INVALPARAM;
    const DWORD kind = fdwOpen & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION && kind != CALLBACK_EVENT && kind != CALLBACK_WINDOW &&
        kind != CALLBACK_THREAD)
        return MMSYSERR_INVALFLAG;
    if ((kind == CALLBACK_FUNCTION || kind == CALLBACK_EVENT) && !dwCallback) return MMSYSERR_INVALPARAM;
    auto output = std::make_shared<WaveOut>(*pwfx, dwCallback, dwInstance, fdwOpen);
    // The handle has to exist before Start, which passes it to the open callback. If Start fails,
    // closing the handle gives up the table's reference to the output.
    HANDLE h = plat::InsertHandle(output);
    if (!h) return MMSYSERR_NOMEM;
    if (!output->Start(reinterpret_cast<HWAVEOUT>(h))) {
        plat::CloseKernelHandle(h);
        return MMSYSERR_NOMEM;
    }
    *phwo = reinterpret_cast<HWAVEOUT>(h);
    return MMSYSERR_NOERROR;
}

// Refuses while a buffer is out, then joins the player, sends the close message and only then
// removes the handle, so the handle is still valid inside that last callback.
MMRESULT waveOutClose(HWAVEOUT hwo) {
    auto output = Lookup(hwo);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (output->Busy()) return WAVERR_STILLPLAYING;
    output->Stop();
    output->Close();
    plat::CloseKernelHandle(hwo);
    return MMSYSERR_NOERROR;
}

// Only sets a flag, so preparing twice does no harm. Null data is accepted if the length is zero.
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    if (!Lookup(hwo)) return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh < sizeof(WAVEHDR) || (!pwh->lpData && pwh->dwBufferLength)) return MMSYSERR_INVALPARAM;
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    if (!Lookup(hwo)) return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    // A queued header still belongs to the player. One that was never prepared passes and stays
    // unprepared.
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    pwh->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    auto output = Lookup(hwo);
    if (!output) return MMSYSERR_INVALHANDLE;
    if (!pwh || cbwh < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    // The same header cannot be in the queue twice, because its flags can describe only one round
    // at a time.
    if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    return output->Write(pwh);
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
    auto output = Lookup(hwo);
    if (!output) return MMSYSERR_INVALHANDLE;
    output->SetPaused(true);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
    auto output = Lookup(hwo);
    if (!output) return MMSYSERR_INVALHANDLE;
    output->SetPaused(false);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    auto output = Lookup(hwo);
    if (!output) return MMSYSERR_INVALHANDLE;
    output->Reset();
    return MMSYSERR_NOERROR;
}

// Zero and WAVE_MAPPER are device numbers rather than handles and set the level for outputs opened
// later. A handle changes just that output.
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    const UINT_PTR id = reinterpret_cast<UINT_PTR>(hwo);
    if (id == 0 || id == WAVE_MAPPER) {
        gDefaultVolume = dwVolume;
        return MMSYSERR_NOERROR;
    }
    auto output = Lookup(hwo);
    if (!output) return MMSYSERR_INVALHANDLE;
    output->set_volume(dwVolume);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume) {
    if (!pdwVolume) return MMSYSERR_INVALPARAM;
    const UINT_PTR id = reinterpret_cast<UINT_PTR>(hwo);
    if (id == 0 || id == WAVE_MAPPER) {
        *pdwVolume = gDefaultVolume;
        return MMSYSERR_NOERROR;
    }
    auto output = Lookup(hwo);
    if (!output) return MMSYSERR_INVALHANDLE;
    *pdwVolume = output->volume();
    return MMSYSERR_NOERROR;
}

// ---- WAVE files ----

namespace plat {

// Walks the chunks until it has both format and samples, in either order, and skips chunks it does
// not know. It returns false if one of them is missing, and the outputs may then be partly filled.
// Whether the format can be played is left to the caller.
bool ParseWave(const BYTE* data, size_t size, WAVEFORMATEX* format, std::vector<BYTE>* samples) {
    // Neither reader checks bounds; the loop condition and the size test on the fmt chunk do that
    // for them.
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24); };
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false, haveData = false;
    size_t at = 12;
    // Makes sure that a whole chunk header is there, which also keeps size - body from wrapping
    // below zero.
    while (at + 8 <= size) {
        const uint32_t length = u32(at + 4);
        const size_t body = at + 8;
        // Compared with the remaining space instead of adding length to body, so a huge declared
        // length cannot overflow the sum.
        if (length > size - body) {
            // A data chunk cut short (a recording that was not finished) keeps what is there.
            if (std::memcmp(data + at, "data", 4) != 0) return false;
        }
        const size_t available = std::min<size_t>(length, size - body);
        if (std::memcmp(data + at, "fmt ", 4) == 0) {
            // The fields read below reach up to byte 15 of the body.
            if (available < 16) return false;
            format->wFormatTag = u16(body);
            format->nChannels = u16(body + 2);
            format->nSamplesPerSec = u32(body + 4);
            format->nAvgBytesPerSec = u32(body + 8);
            format->nBlockAlign = u16(body + 12);
            format->wBitsPerSample = u16(body + 14);
            format->cbSize = 0;
            haveFormat = true;
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            samples->assign(data + body, data + body + available);
            haveData = true;
        }
        if (haveFormat && haveData) break;
        // Chunks start at even offsets: a body of 5 bytes is followed by one byte of padding, so
        // the step is 6.
        at = body + available + (available & 1);
    }
    return haveFormat && haveData;
}

}  // namespace plat

// ---- PlaySound ----

namespace {

std::mutex gSoundLock;
// Number of the latest request. Each player remembers its own and stops once this one has moved
// on.
std::atomic<uint64_t> gSoundGeneration{0};
// Raised before a player starts and lowered on each way out of PlayToEnd, so it covers players
// whose thread has not run yet.
std::atomic<int> gSoundsPlaying{0};

// Plays a sound to its end (or until another PlaySound call stops it), looping if asked.
// The caller counted the sound in gSoundsPlaying; this uncounts it when done.
void PlayToEnd(WAVEFORMATEX format, std::shared_ptr<std::vector<BYTE>> samples, bool loop, uint64_t generation) {
    HWAVEOUT out = nullptr;
    struct Signal {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
    } signal;
    // Captures nothing, so the plus sign can turn it into the plain function pointer the API
    // wants. The open message arrives here too and must not count as a completion.
    auto callback = [](HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        if (message != WOM_DONE) return;
        auto* s = reinterpret_cast<Signal*>(instance);
        std::lock_guard<std::mutex> guard(s->lock);
        s->done = true;
        s->cv.notify_all();
    };
    if (waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(+callback),
                    reinterpret_cast<DWORD_PTR>(&signal), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        --gSoundsPlaying;
        return;
    }
    WAVEHDR header{};
    // Points into the shared sample vector, which this function's own reference keeps alive on a
    // detached thread.
    header.lpData = reinterpret_cast<LPSTR>(samples->data());
    header.dwBufferLength = static_cast<DWORD>(samples->size());
    waveOutPrepareHeader(out, &header, sizeof(header));
    do {
        {
            std::lock_guard<std::mutex> guard(signal.lock);
            // Cleared before the write, not after it, or the completion of a very short sound
            // could be wiped out and waited for in vain.
            signal.done = false;
        }
        waveOutWrite(out, &header, sizeof(header));
        std::unique_lock<std::mutex> guard(signal.lock);
        // Wake now and then to see whether another call stopped this sound.
        while (!signal.done) {
            signal.cv.wait_for(guard, std::chrono::milliseconds(20));
            if (gSoundGeneration != generation && !signal.done) {
                // The reset makes the player call back, and the callback takes signal.lock.
                // Keeping it locked here would block the callback while waveOutReset waits for it.
                guard.unlock();
                waveOutReset(out);
                guard.lock();
            }
        }
    } while (loop && gSoundGeneration == generation);
    waveOutUnprepareHeader(out, &header, sizeof(header));
    waveOutClose(out);
    // Comes last, since StopSounds takes the lowered count to mean that this player is finished.
    --gSoundsPlaying;
}

// Stops the sound that plays and waits (at most two seconds) until its player is gone.
uint64_t StopSounds() {
    // Raising the number tells the running player to stop; the new value is returned for the sound
    // that comes next.
    const uint64_t generation = ++gSoundGeneration;
    for (int i = 0; i < 200 && gSoundsPlaying > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return generation;
}

// Stops the current sound, loads the new one from memory or file, and plays it here or on a thread
// of its own. The calling thread parses everything first, so a missing or unusable sound gives
// FALSE even when asynchronous.
BOOL PlaySoundImpl(const std::wstring* fileName, const BYTE* memory, DWORD flags) {
    // A new sound, or none, stops the one playing.
    if ((flags & SND_NOSTOP) && gSoundsPlaying > 0) return FALSE;
    // Happens before the new sound is examined, so a call that then fails has still silenced the
    // old one.
    const uint64_t generation = StopSounds();
    if ((!fileName && !memory) || (flags & SND_PURGE)) return TRUE;
    std::vector<BYTE> bytes;
    if (memory) {
        // A RIFF image in memory carries its own length.
        if (std::memcmp(memory, "RIFF", 4) != 0) return FALSE;
        // The stored length leaves out the first 8 bytes: 1636 means an image of 1644. The
        // caller's memory must really hold that many, as there is no other size to check against.
        const uint32_t length = memory[4] | memory[5] << 8 | memory[6] << 16 | static_cast<uint32_t>(memory[7]) << 24;
        if (length > (1u << 30)) return FALSE;
        bytes.assign(memory, memory + 8 + length);
    } else {
        std::string native = plat::ToNativePath(*fileName);
        if (native.empty()) return FALSE;
        std::ifstream in(native, std::ios::binary);
        if (!in) return FALSE;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    WAVEFORMATEX format{};
    auto samples = std::make_shared<std::vector<BYTE>>();
    if (!plat::ParseWave(bytes.data(), bytes.size(), &format, samples.get())) return FALSE;
    if (!FormatSupported(&format)) return FALSE;
    // Looping counts only together with SND_ASYNC; a synchronous loop would keep the caller
    // waiting until another thread stopped it.
    const bool loop = (flags & SND_LOOP) && (flags & SND_ASYNC);
    // Counted here and not in the player, so a SND_NOSTOP call made right afterwards already sees
    // this sound.
    ++gSoundsPlaying;
    if (flags & SND_ASYNC) {
        // A sound still playing when the program ends is stopped before the layer goes.
        static const bool stopAtExit = [] { return std::atexit([] { StopSounds(); }) == 0; }();
        (void)stopAtExit;
        try {
            // The thread gets its own copy of the format and a share of the samples, so nothing
            // depends on this call's locals after the detach.
            std::thread(PlayToEnd, format, samples, loop, generation).detach();
        } catch (...) {
            // No player ran, so the count it would have lowered is taken back here.
            --gSoundsPlaying;
            return FALSE;
        }
    } else {
        PlayToEnd(format, samples, false, generation);
    }
    return TRUE;
}

}  // namespace

// Sorts the request by its flags: a memory image, a file name, or a null name that only stops the
// current sound.
BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
    if (sound && (flags & SND_MEMORY)) return PlaySoundImpl(nullptr, reinterpret_cast<const BYTE*>(sound), flags);
    if (sound && !(flags & SND_FILENAME) && !(flags & SND_PURGE)) {
        // Aliases and resources name system sounds, which do not exist here: quietly
        // nothing, as Windows does with SND_NODEFAULT.
        StopSounds();
        return (flags & SND_NODEFAULT) ? FALSE : TRUE;
    }
    std::wstring name = sound ? sound : L"";
    return PlaySoundImpl(sound ? &name : nullptr, nullptr, flags);
}

// Memory images are handled before any conversion, because the pointer then leads to binary data
// and not to text. Names are widened and take the same path as PlaySoundW.
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags) {
    if (sound && (flags & SND_MEMORY)) return PlaySoundImpl(nullptr, reinterpret_cast<const BYTE*>(sound), flags);
    if (!sound) return PlaySoundW(nullptr, module, flags);
    std::wstring wide = plat::AnsiToWide(sound);
    return PlaySoundW(wide.c_str(), module, flags);
}
