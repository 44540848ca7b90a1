/*
 * Drives the mixer, wave output, PlaySound and CD audio calls through their Windows-style entry
 * points and checks return codes, callback events and elapsed time. Sound is switched to the
 * silent output before the first test runs, so durations can be measured without an audio device.
 * The mixer tests share one process-wide mixer and its settings file, so a level written through
 * one handle shows up through the next. The CD tests supply the same three-track disc twice, first
 * through a provider function and then through a simulated SCSI reader, and compare the reported
 * tracks, positions and lengths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/mmsystem.h"
#include "platform/scsi/drives.h"
#include "platform/base/handles.h"
#include "platform/base/settings.h"
#include "platform/kernel/path.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tests never play sound on the machine: the silent output keeps the same timing.
const bool kSilent = [] {
    // This runs during static initialisation, ahead of every test, because the wave output reads
    // the variable once, at the first open, and keeps the outcome. The last argument replaces a
    // value already set outside.
    setenv("DVDSUITE_AUDIO", "none", 1);
    return true;
}();

// One mixer access, as the program's volume control does it.
struct MixerAccess {
    // Stays null until mixerOpen succeeds, which is how the destructor knows whether there is a
    // handle to close.
    HMIXER mixer = nullptr;
    // Filled in by Open through pamxctrl. Value takes the control id from here, so Open must have
    // succeeded first.
    MIXERCONTROLA control{};
    // Goes from the device to its speaker line and from the line to one control of the wanted
    // type, and returns the first error it meets. If a later step fails, the handle is already
    // open and is closed by the destructor.
    MMRESULT Open(DWORD controlType) {
        if (MMRESULT rc = mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER)) return rc;
        MIXERLINEA line{};
        line.cbStruct = sizeof(line);
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        if (MMRESULT rc = mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &line,
                                            MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE))
            return rc;
        MIXERLINECONTROLSA controls{};
        controls.cbStruct = sizeof(controls);
        controls.dwLineID = line.dwLineID;
        controls.dwControlType = controlType;
        // The one-by-type query selects by dwControlType and fills a single structure, so the
        // count is one and cbmxctrl is the size of that structure.
        controls.cControls = 1;
        controls.cbmxctrl = sizeof(control);
        controls.pamxctrl = &control;
        return mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(mixer), &controls,
                                     MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
    }
    // Reads or writes one DWORD of the control found by Open. The same details block serves both
    // directions: paDetails points to the caller's value, which is the source when set is true and
    // the destination otherwise.
    MMRESULT Value(DWORD* value, bool set) {
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof(details);
        details.dwControlID = control.dwControlID;
        // One channel means a single value for the control as a whole, not separate left and right
        // values.
        details.cChannels = 1;
        details.cbDetails = sizeof(DWORD);
        details.paDetails = value;
        auto object = reinterpret_cast<HMIXEROBJ>(mixer);
        return set ? mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
                   : mixerGetControlDetails(object, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
    }
    ~MixerAccess() {
        if (mixer) mixerClose(mixer);
    }
};

// Checks that a machine without a mixer refuses both ways in, by open and by direct device number,
// and that the device works again once it is present.
TEST(Mixer, MachineWithoutMixerHasNoDeviceToOpen) {
    // The switch is process-wide. It is turned back on below, as the other mixer tests need a
    // device.
    plat::SetMixerPresent(false);
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    HMIXER mixer = nullptr;
    EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    EXPECT_EQ(mixer, nullptr);
    MIXERLINEA line{};
    line.cbStruct = sizeof(line);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    // MIXER_OBJECTF_MIXER makes the first argument a device number, so null means device 0 here,
    // not a missing handle.
    EXPECT_EQ(mixerGetLineInfoA(nullptr, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    plat::SetMixerPresent(true);
    MixerAccess access;
    EXPECT_EQ(access.Open(MIXERCONTROL_CONTROLTYPE_VOLUME), MMSYSERR_NOERROR);
}

// Writes volume and mute through handles that are closed again, then reads both back through new
// ones. The block scopes matter: each ends with the MixerAccess destructor closing its mixer
// before the next one opens.
TEST(Mixer, VolumeAndMutePersistAcrossReopen) {
    ASSERT_EQ(mixerGetNumDevs(), 1u);
    {
        MixerAccess access;
        ASSERT_EQ(access.Open(MIXERCONTROL_CONTROLTYPE_VOLUME), MMSYSERR_NOERROR);
        EXPECT_EQ(access.control.Bounds.dwMaximum, 65535u);
        DWORD level = 1000;
        ASSERT_EQ(access.Value(&level, true), MMSYSERR_NOERROR);
        // 70000 lies above the maximum of 65535 and must be refused, not clamped. The 1000 read
        // back further down shows that the refused write left the old level in place.
        level = 70000;
        EXPECT_EQ(access.Value(&level, true), static_cast<MMRESULT>(MIXERR_INVALVALUE));
    }
    {
        MixerAccess access;
        ASSERT_EQ(access.Open(MIXERCONTROL_CONTROLTYPE_MUTE), MMSYSERR_NOERROR);
        DWORD muted = 1;
        ASSERT_EQ(access.Value(&muted, true), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(plat::MixerOutputLevel(), 0u);  // muted
    {
        MixerAccess volume, mute;
        ASSERT_EQ(volume.Open(MIXERCONTROL_CONTROLTYPE_VOLUME), MMSYSERR_NOERROR);
        ASSERT_EQ(mute.Open(MIXERCONTROL_CONTROLTYPE_MUTE), MMSYSERR_NOERROR);
        DWORD level = 0, muted = 0;
        ASSERT_EQ(volume.Value(&level, false), MMSYSERR_NOERROR);
        ASSERT_EQ(mute.Value(&muted, false), MMSYSERR_NOERROR);
        // Muting brought the output level to 0 but did not overwrite the stored volume, so both
        // values can be read independently.
        EXPECT_EQ(level, 1000u);
        EXPECT_EQ(muted, 1u);
        muted = 0;
        ASSERT_EQ(mute.Value(&muted, true), MMSYSERR_NOERROR);
    }
    // Clearing the mute alone brings the 1000 back, with no new volume write.
    EXPECT_EQ(plat::MixerOutputLevel(), 1000u);
    std::ifstream stored(plat::SettingsPath("audio/mixer.ini"));
    EXPECT_TRUE(stored.good());

    // A damaged file is read as far as it makes sense; nothing crashes.
    { std::ofstream(plat::SettingsPath("audio/mixer.ini")) << "control.1=abc\ncontrol.1=99999999\ngarbage\n"; }
    MixerAccess access;
    ASSERT_EQ(access.Open(MIXERCONTROL_CONTROLTYPE_VOLUME), MMSYSERR_NOERROR);
    DWORD level = 0;
    ASSERT_EQ(access.Value(&level, false), MMSYSERR_NOERROR);
    // Full scale instead of the earlier 1000 shows that the replaced file was read again within
    // the same process. Neither the non-numeric value nor the oversized 99999999 reaches the
    // caller.
    EXPECT_EQ(level, 65535u);
}

// Covers wrong handles, device numbers, line types, structure sizes and control ids, each of which
// has its own error code.
TEST(Mixer, BadArguments) {
    MIXERLINEA line{};
    line.cbStruct = sizeof(line);
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    // 0x1234 did not come from mixerOpen, and the HMIXER flag has it looked up as a handle, so the
    // error concerns the handle and not the device.
    EXPECT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(0x1234), &line,
                                MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
    EXPECT_EQ(mixerGetLineInfoA(nullptr, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
              MMSYSERR_NOERROR);
    line.dwComponentType = 0x1003;  // microphone: not present
    EXPECT_EQ(mixerGetLineInfoA(nullptr, &line, MIXER_GETLINEINFOF_COMPONENTTYPE), static_cast<MMRESULT>(MIXERR_INVALLINE));
    // A size smaller than the structure has to be caught before any field beyond it is used.
    line.cbStruct = 4;
    EXPECT_EQ(mixerGetLineInfoA(nullptr, &line, 0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));

    HMIXER mixer = nullptr;
    // mixerGetNumDevs reports one device, so 0 is the only valid number and 3 is out of range.
    EXPECT_EQ(mixerOpen(&mixer, 3, 0, 0, MIXER_OBJECTF_MIXER), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
    DWORD value = 0;
    // The initialisers follow the field order: structure size, control id 99, one channel, the
    // empty union, the size of one value and the place for it. No control has id 99.
    MIXERCONTROLDETAILS details{sizeof(MIXERCONTROLDETAILS), 99, 1, {}, sizeof(DWORD), &value};
    EXPECT_EQ(mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details, MIXER_OBJECTF_HMIXER),
              static_cast<MMRESULT>(MIXERR_INVALCONTROL));
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
    // The first close ended the handle's life, so the same value is now unknown.
    EXPECT_EQ(mixerClose(mixer), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));

    MIXERCAPSW caps;
    ASSERT_EQ(mixerGetDevCapsW(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.cDestinations, 1u);
}

// ---- Wave output ----

WAVEFORMATEX Pcm16(DWORD rate, WORD channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Collects the callback messages of one output. Open and close messages arrive on the calling
// thread and completions mostly on the player thread, so events is touched only under lock while
// the output is active. The object must outlive the output that holds its address.
struct Recorder {
    std::mutex lock;
    // Message and header in order of arrival. The header is null for open and close messages.
    std::vector<std::pair<UINT, WAVEHDR*>> events;
    // Static because the API takes a plain function pointer. The object itself travels through the
    // instance value given to waveOutOpen.
    static void Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        auto* self = reinterpret_cast<Recorder*>(instance);
        std::lock_guard<std::mutex> guard(self->lock);
        self->events.push_back({message, reinterpret_cast<WAVEHDR*>(p1)});
    }
    size_t Count(UINT message) {
        std::lock_guard<std::mutex> guard(lock);
        size_t n = 0;
        for (auto& e : events) n += e.first == message;
        return n;
    }
};

// Polls every 5 ms until the condition holds or the limit has passed. The last check after the
// loop counts a condition that came true during the final sleep.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Follows two short buffers through the queue, then resets a long one, then checks volume and
// close. The steps build on each other: the event counts add up over the whole test.
TEST(WaveOut, BuffersCompleteInOrderAfterTheirPlayingTime) {
    ASSERT_TRUE(kSilent);
    // 8000 samples of 2 bytes make 16000 bytes per second, so the 800-byte buffers below last 50
    // ms each.
    WAVEFORMATEX format = Pcm16(8000, 1);
    Recorder recorder;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Recorder::Callback),
                          reinterpret_cast<DWORD_PTR>(&recorder), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // No waiting is needed, as the open message is sent from inside waveOutOpen before it returns.
    EXPECT_EQ(recorder.Count(WOM_OPEN), 1u);
    std::vector<char> samples(800, 0);  // 50 ms each
    WAVEHDR first{}, second{};
    // Both headers can share one sample block because playing only reads it.
    for (WAVEHDR* h : {&first, &second}) {
        h->lpData = samples.data();
        h->dwBufferLength = static_cast<DWORD>(samples.size());
    }
    // The refused header is not queued and produces no event, so the count of three below stays
    // exact.
    EXPECT_EQ(waveOutWrite(out, &first, sizeof(first)), static_cast<MMRESULT>(WAVERR_UNPREPARED));
    ASSERT_EQ(waveOutPrepareHeader(out, &first, sizeof(first)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(out, &second, sizeof(second)), MMSYSERR_NOERROR);
    const auto start = Clock::now();
    ASSERT_EQ(waveOutWrite(out, &first, sizeof(first)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &second, sizeof(second)), MMSYSERR_NOERROR);
    // Closing is refused while a buffer is queued or playing, and the refused call leaves playback
    // running.
    EXPECT_EQ(waveOutClose(out), static_cast<MMRESULT>(WAVERR_STILLPLAYING));
    ASSERT_TRUE(WaitFor([&] { return recorder.Count(WOM_DONE) == 2; }, std::chrono::seconds(5)));
    // Played one after the other, the buffers need 100 ms. Had they overlapped, 50 ms would do, so
    // the 90 ms bound tells the cases apart with some slack for timing.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_TRUE(first.dwFlags & WHDR_DONE);
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        // Entry 0 is the open message, which leaves entries 1 and 2 for the completions in the
        // order written.
        ASSERT_EQ(recorder.events.size(), 3u);
        EXPECT_EQ(recorder.events[1].second, &first);
        EXPECT_EQ(recorder.events[2].second, &second);
    }

    // A reset hands back everything at once.
    std::vector<char> longSamples(16000 * 10, 0);  // ten seconds
    WAVEHDR slow{};
    slow.lpData = longSamples.data();
    slow.dwBufferLength = static_cast<DWORD>(longSamples.size());
    waveOutPrepareHeader(out, &slow, sizeof(slow));
    // Drops the WHDR_DONE left from the first round, so that the check after the reset sees only
    // this round's completion.
    first.dwFlags = WHDR_PREPARED;
    ASSERT_EQ(waveOutWrite(out, &slow, sizeof(slow)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &first, sizeof(first)), MMSYSERR_NOERROR);
    // Gives the player thread time to take the long buffer, so the reset normally meets one buffer
    // playing and one still queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto resetAt = Clock::now();
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    // The long buffer would last ten seconds, so returning within two shows that its wait was cut
    // short.
    EXPECT_LT(Clock::now() - resetAt, std::chrono::seconds(2));
    EXPECT_TRUE(slow.dwFlags & WHDR_DONE);
    EXPECT_TRUE(first.dwFlags & WHDR_DONE);
    // Two completions from the first round plus the long and the short buffer of this one.
    EXPECT_EQ(recorder.Count(WOM_DONE), 4u);

    DWORD volume = 0;
    // The high word is the right channel (0x8000) and the low word the left (0x4000). Unequal
    // halves would reveal a swap.
    ASSERT_EQ(waveOutSetVolume(out, 0x80004000), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x80004000u);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder.Count(WOM_CLOSE), 1u);
    EXPECT_EQ(waveOutWrite(out, &first, sizeof(first)), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

// Takes the place of an event object in the handle table and counts how often it is signalled. The
// count is atomic because the player thread raises it while the test thread polls.
class CountingEvent : public plat::KernelObject {
public:
    bool Signal() override {
        ++count;
        return true;
    }
    std::atomic<int> count{0};
};

// Checks which formats and devices are refused, then plays one buffer with an event in place of a
// callback function.
TEST(WaveOut, FormatsAndEventCallback) {
    WAVEFORMATEX bad = Pcm16(44100, 2);
    // Only 8 and 16 bits per sample are accepted, so this fails although the format is otherwise
    // plain PCM.
    bad.wBitsPerSample = 24;
    HWAVEOUT out = nullptr;
    EXPECT_EQ(waveOutOpen(&out, 0, &bad, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(WAVERR_BADFORMAT));
    WAVEFORMATEX good = Pcm16(44100, 2);
    // A format query opens nothing, so a null output pointer is accepted here.
    EXPECT_EQ(waveOutOpen(nullptr, 0, &good, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(&out, 5, &good, 0, 0, 0), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));

    auto event = std::make_shared<CountingEvent>();
    // The test keeps its own shared pointer next to the handle, so it can read the count directly.
    HANDLE handle = plat::InsertHandle(event);
    ASSERT_EQ(waveOutOpen(&out, 0, &good, reinterpret_cast<DWORD_PTR>(handle), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    // 176400 bytes per second divided by 100 gives 1764 bytes, or 441 stereo frames.
    std::vector<char> samples(good.nAvgBytesPerSec / 100, 0);  // 10 ms
    WAVEHDR h{};
    h.lpData = samples.data();
    h.dwBufferLength = static_cast<DWORD>(samples.size());
    waveOutPrepareHeader(out, &h, sizeof(h));
    waveOutWrite(out, &h, sizeof(h));
    // The header is marked done just before the event is signalled, so wait for both.
    ASSERT_TRUE(WaitFor([&] { return (h.dwFlags & WHDR_DONE) != 0 && event->count.load() >= 2; },
                        std::chrono::seconds(5)));  // open and done
    EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof(h)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    // Closed after the output, because waveOutClose signals this handle once more for its close
    // message.
    CloseHandle(handle);
}

// Builds a complete PCM file image: a 44-byte header followed by 16-bit silence. 8000 Hz mono for
// 100 ms gives 1600 data bytes and 1644 bytes in all.
std::vector<BYTE> MakeWave(WORD channels, DWORD rate, DWORD milliseconds) {
    const DWORD bytes = rate * channels * 2 * milliseconds / 1000;
    std::vector<BYTE> w;
    // WAVE numbers are little-endian whatever the host uses: 1600 is stored as 40 06 00 00 in
    // hexadecimal.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<BYTE>(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { w.push_back(static_cast<BYTE>(v)); w.push_back(static_cast<BYTE>(v >> 8)); };
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of header remain, plus the data.
    put32(36 + bytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put32(bytes);
    w.resize(w.size() + bytes, 0);
    return w;
}

// Tells synchronous from asynchronous playing by elapsed time with a 100 ms sound, then tries
// refusal, memory images and unusable files.
TEST(PlaySound, SyncWaitsAsyncReturnsAndPurgeStops) {
    std::vector<BYTE> wave = MakeWave(1, 8000, 100);
    std::string native = plat::SettingsPath("beep.wav");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // PlaySoundW opens it.
    std::ofstream(native, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()), wave.size());
    std::wstring path = plat::ToWindowsPath(native);

    auto start = Clock::now();
    ASSERT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_SYNC));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));

    start = Clock::now();
    ASSERT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(90));
    // 150 ms is longer than one pass of the sound, so the loop has had time to start again when it
    // is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));  // stops the loop, and waits for it
    // This succeeds only because the call before waited for the looping player to finish. The new
    // sound is counted before the call returns, so the next call sees it even if its thread has
    // hardly started.
    EXPECT_TRUE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));  // one plays
    // From memory, synchronously.
    ASSERT_TRUE(PlaySoundA(reinterpret_cast<LPCSTR>(wave.data()), nullptr, SND_MEMORY | SND_SYNC));

    EXPECT_FALSE(PlaySoundW(L"C:\\no\\such.wav", nullptr, SND_FILENAME | SND_SYNC));
    std::vector<BYTE> broken = wave;
    // 30 bytes end inside the fmt chunk: its body starts at byte 20 and declares 16 bytes, but
    // only 10 are left. The parser tolerates such a cut in the data chunk alone.
    broken.resize(30);
    std::ofstream(native, std::ios::binary).write(reinterpret_cast<const char*>(broken.data()), broken.size());
    EXPECT_FALSE(PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_SYNC));
}

// ---- MCI cdaudio ----

bool ThreeTrackDisc(const std::wstring& drive, plat::CdToc* toc) {
    // Answers for drive D: and for an empty name, which stands for a device opened without an
    // element. Returning false means there is no disc.
    if (drive != L"D:" && !drive.empty()) return false;
    toc->firstTrack = 1;
    // Starts are counted in frames, 75 to the second, from the first track: 0, 13500 and 31500.
    toc->trackStarts = {0, 75 * 60 * 3, 75 * 60 * 7};  // 0:00, 3:00, 7:00
    toc->audio = {true, true, false};
    // The lead-out lies at frame 45155, so the third track spans 13655 frames, or 3:02:05.
    toc->leadOut = 75 * 60 * 10 + 75 * 2 + 5;
    return true;
}

// Opens the device with no disc, then supplies one to the same open device and checks times,
// formats and track types, first by command and then by string.
TEST(MciCdAudio, NoDiscThenTableOfContents) {
    plat::SetCdAudioProvider(nullptr);
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = "cdaudio";
    ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
    // The id stays in use when the provider changes below, so a disc can appear without the device
    // being opened again.
    const MCIDEVICEID id = open.wDeviceID;
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_MEDIA_PRESENT;
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    EXPECT_EQ(status.dwReturn, 0u);
    status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
    // Asking whether a disc is present works without one, but anything taken from the table of
    // contents is refused as not ready.
    EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)),
              static_cast<MCIERROR>(MCIERR_DEVICE_NOT_READY));

    plat::SetCdAudioProvider(ThreeTrackDisc);
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    EXPECT_EQ(status.dwReturn, 3u);
    status.dwItem = MCI_STATUS_LENGTH;
    status.dwTrack = 2;
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    // 31500 less 13500 is 18000 frames, which is 240 seconds.
    EXPECT_EQ(status.dwReturn, MCI_MAKE_MSF(4, 0, 0));
    // The last track is reported one frame short of the lead-out: 3:02:05 less a frame.
    status.dwTrack = 3;
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    EXPECT_EQ(status.dwReturn, MCI_MAKE_MSF(3, 2, 4));
    status.dwItem = MCI_STATUS_POSITION;
    status.dwTrack = 1;
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    // The first track starts at frame 0 of the provider's table, yet it is reported two seconds
    // (150 frames) in.
    EXPECT_EQ(status.dwReturn, MCI_MAKE_MSF(0, 2, 0));
    status.dwTrack = 9;
    EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, reinterpret_cast<DWORD_PTR>(&status)),
              static_cast<MCIERROR>(MCIERR_OUTOFRANGE));

    MCI_SET_PARMS set{};
    set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
    ASSERT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)), 0u);
    status.dwItem = MCI_STATUS_LENGTH;
    // Without MCI_TRACK the whole disc is meant, and the 9 still in dwTrack is ignored.
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    // 45155 frames divided by 75 are 602.0667 seconds, cut to whole milliseconds. The one-frame
    // reduction of the last track does not apply to the whole disc.
    EXPECT_EQ(status.dwReturn, 602066u);  // 10:02 and 5 frames
    set.dwTimeFormat = 77;
    EXPECT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set)),
              static_cast<MCIERROR>(MCIERR_BAD_TIME_FORMAT));
    status.dwItem = MCI_CDA_STATUS_TYPE_TRACK;
    status.dwTrack = 3;
    ASSERT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, reinterpret_cast<DWORD_PTR>(&status)), 0u);
    EXPECT_EQ(status.dwReturn, static_cast<DWORD_PTR>(MCI_CDA_TRACK_OTHER));
    ASSERT_EQ(mciSendCommandA(id, MCI_CLOSE, 0, 0), 0u);
    EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));

    // The string form.
    char answer[64];
    // The alias names the device in the commands that follow, until it is closed.
    ASSERT_EQ(mciSendStringA("open cdaudio alias cd wait", answer, sizeof(answer), nullptr), 0u);
    ASSERT_EQ(mciSendStringA("set cd time format msf", answer, sizeof(answer), nullptr), 0u);
    ASSERT_EQ(mciSendStringA("status cd number of tracks", answer, sizeof(answer), nullptr), 0u);
    EXPECT_STREQ(answer, "3");
    ASSERT_EQ(mciSendStringA("status cd length track 1", answer, sizeof(answer), nullptr), 0u);
    EXPECT_STREQ(answer, "03:00:00");
    EXPECT_EQ(mciSendStringA("status cd loudness", answer, sizeof(answer), nullptr),
              static_cast<MCIERROR>(MCIERR_UNRECOGNIZED_KEYWORD));
    ASSERT_EQ(mciSendStringA("close cd", answer, sizeof(answer), nullptr), 0u);
    EXPECT_EQ(mciSendStringA("open waveaudio", answer, sizeof(answer), nullptr),
              static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_NAME));
    // The provider is process-wide, so it is taken away again for whatever runs next.
    plat::SetCdAudioProvider(nullptr);
}

// A reader that answers READ TOC for a disc of two audio tracks and a data track.
class TocDevice : public plat::scsi::Device {
public:
    // The id matches the last part of the drives.ini entry written by the test.
    TocDevice() { info_.id = "cd0"; info_.vendor = "TEST"; info_.product = "TOC READER"; }
    const plat::scsi::DeviceInfo& Info() const override { return info_; }
    bool Execute(const plat::scsi::Request& request, plat::scsi::Result& result) override {
        ++commands;
        // Only the plain table of contents with block addresses is answered: the low bits of byte
        // 2 select the format, and bit 1 of byte 1 would ask for minutes, seconds and frames.
        // Anything else gets target status 2 (check condition), while true says that the command
        // itself was delivered.
        if (request.cdb[0] != 0x43 || (request.cdb[2] & 0x0F) != 0 || (request.cdb[1] & 0x02)) {
            result.targetStatus = 2;
            return true;
        }
        // The same layout as ThreeTrackDisc, with the lead-out as the fourth entry under track
        // number 0xAA. In the control bytes, bit 2 marks a data track, hence 0x14 against 0x10.
        const uint32_t starts[] = {0, 13500, 31500, 45155};
        const uint8_t numbers[] = {1, 2, 3, 0xAA};
        const uint8_t control[] = {0x10, 0x10, 0x14, 0x14};
        // The length field does not count its own two bytes: 2 for the track numbers plus four
        // descriptors of 8 make 34, in a reply of 36 bytes.
        uint8_t out[4 + 4 * 8] = {0, 2 + 4 * 8, 1, 3};
        for (int i = 0; i < 4; ++i) {
            uint8_t* d = out + 4 + i * 8;
            d[1] = control[i];
            d[2] = numbers[i];
            // Addresses are big-endian: 13500 becomes 00 00 34 BC in hexadecimal.
            for (int b = 0; b < 4; ++b) d[4 + b] = static_cast<uint8_t>(starts[i] >> (24 - 8 * b));
        }
        // A caller with a smaller buffer gets only what fits, and transferred tells it how much.
        const uint32_t n = std::min<uint32_t>(request.dataLength, sizeof(out));
        std::memcpy(request.data, out, n);
        result.transferred = n;
        return true;
    }
    int commands = 0;

private:
    plat::scsi::DeviceInfo info_;
};

// Hands out one shared device whatever id is asked for, so the test can look at its command
// counter afterwards.
class TocProvider : public plat::scsi::Provider {
public:
    std::string Name() const override { return "toc"; }
    std::vector<plat::scsi::DeviceInfo> Enumerate() override { return {device->Info()}; }
    std::shared_ptr<plat::scsi::Device> Open(const std::string&) override { return device; }
    std::shared_ptr<TocDevice> device = std::make_shared<TocDevice>();
};

// Maps drive K to the simulated reader and checks that the device reads its table of contents when
// no provider function is set.
TEST(MciCdAudio, WithoutAProviderTheDriveAtTheElementIsRead) {
    plat::SetCdAudioProvider(nullptr);
    // The variable must be set by whoever runs the tests, as a std::string cannot be built from a
    // null pointer.
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    std::ofstream(root + "/scsi.ini") << "[Options]\nLinuxDevices=0\n";
    std::ofstream(root + "/drives.ini") << "[Drives]\nK=device:toc:cd0\n";
    auto provider = std::make_shared<TocProvider>();
    plat::scsi::RegisterProvider("toc", provider);
    // Comes after both files are written and the provider is registered, since the drive list is
    // built from them.
    plat::scsi::RefreshDrives();

    // The letter works in either case, and without an element the device finds the reader by
    // itself. L: is not mapped to anything.
    struct Case {
        const wchar_t* element;
        bool present;
    } cases[] = {{L"K:", true}, {L"k:", true}, {nullptr, true}, {L"L:", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element ? c.element : L"(none)");
        MCI_OPEN_PARMSW open{};
        open.lpstrDeviceType = L"cdaudio";
        open.lpstrElementName = c.element;
        ASSERT_EQ(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | (c.element ? MCI_OPEN_ELEMENT : 0),
                                  reinterpret_cast<DWORD_PTR>(&open)), 0u);
        const MCIDEVICEID id = open.wDeviceID;
        MCI_STATUS_PARMS status{};
        status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
        const MCIERROR rc = mciSendCommandW(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status));
        // Opening succeeds even for an unknown drive; the problem shows only when the disc is
        // asked about.
        if (!c.present) {
            EXPECT_EQ(rc, static_cast<MCIERROR>(MCIERR_DEVICE_NOT_READY));
            mciSendCommandW(id, MCI_CLOSE, 0, 0);
            continue;
        }
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(status.dwReturn, 3u);
        // Positions count from the lead-in's 150 frames; the data track has its real start.
        const struct {
            // Track 3 starts at block 31500. With 150 frames added that is 31650 frames, or 422
            // seconds, which gives 7:02:00.
            DWORD item, track;
            DWORD_PTR value;
        } answers[] = {{MCI_STATUS_POSITION, 1, MCI_MAKE_MSF(0, 2, 0)},
                       {MCI_STATUS_POSITION, 3, MCI_MAKE_MSF(7, 2, 0)},
                       {MCI_STATUS_LENGTH, 2, MCI_MAKE_MSF(4, 0, 0)},
                       {MCI_STATUS_LENGTH, 3, MCI_MAKE_MSF(3, 2, 4)},
                       {MCI_CDA_STATUS_TYPE_TRACK, 2, MCI_CDA_TRACK_AUDIO},
                       {MCI_CDA_STATUS_TYPE_TRACK, 3, MCI_CDA_TRACK_OTHER}};
        for (const auto& a : answers) {
            status.dwItem = a.item;
            status.dwTrack = a.track;
            ASSERT_EQ(mciSendCommandW(id, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK, reinterpret_cast<DWORD_PTR>(&status)), 0u);
            EXPECT_EQ(status.dwReturn, a.value) << a.item << " of track " << a.track;
        }
        mciSendCommandW(id, MCI_CLOSE, 0, 0);
    }
    // Shows that the answers came from the simulated reader.
    EXPECT_GT(provider->device->commands, 0);
    // The registration and both files would outlast this test, so they are cleared here.
    plat::scsi::RegisterProvider("toc", nullptr);
    std::remove((root + "/scsi.ini").c_str());
    std::remove((root + "/drives.ini").c_str());
}

}  // namespace
