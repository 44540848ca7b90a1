// pcmbridge benchmark: ten minutes (or argv[1] seconds) of 48 kHz stereo 16-bit PCM,
// made by sox, converted to 44.1 kHz by the audio wrapper filter in 100 ms samples, file
// to file, against `sox in.wav -r 44100 out.wav` (its default high-quality rate effect)
// and `rate -q` (its quick cubic interpolation, nearest to ours). Prints the times, their
// ratios and sox's stat of both outputs. Before that a bad input (24-bit) is offered and
// must be refused with VFW_E_TYPE_NOT_ACCEPTED with nothing written.
//
//   pcmbridge_bench [seconds]                 the comparison above, timed in process
//   pcmbridge_bench convert IN.wav OUT.wav    one whole conversion for bench/pcmbridge_bench.sh
// The second form needs DVDSUITE_SETTINGS_ROOT (a scratch folder) and a 48 kHz stereo
// 16-bit IN.wav; it prints the number of frames written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/pcmbridge/filter.h"
#include "components/pcmbridge/tests/pcm_fixture.h"
#include "platform/registry/registry.h"

using namespace pcmtest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes what it receives after a 44-byte WAV header that is completed at the end.
class FilePin : public CBaseInputPin {
public:
    FilePin(CBaseFilter* f, CCritSec* lock, const WAVEFORMATEX& accept, const std::string& path)
        : CBaseInputPin(L"file", f, lock, nullptr, L"In"), accept_(accept), path_(path) {}
    ~FilePin() override { Close(); }
    HRESULT CheckMediaType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM || mt->cbFormat < 16) return VFW_E_TYPE_NOT_ACCEPTED;
        WAVEFORMATEX w{};
        std::memcpy(&w, mt->pbFormat, std::min<size_t>(mt->cbFormat, sizeof(w)));
        return w.nSamplesPerSec == accept_.nSamplesPerSec && w.nChannels == accept_.nChannels &&
                       w.wBitsPerSample == accept_.wBitsPerSample
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* s) override {
        HRESULT hr = CBaseInputPin::Receive(s);
        if (hr != S_OK) return hr;
        if (!file_) {
            file_ = std::fopen(path_.c_str(), "wb");
            if (!file_) return E_FAIL;
            std::vector<char> header(44, 0);
            std::fwrite(header.data(), 1, header.size(), file_);
        }
        BYTE* p = nullptr;
        s->GetPointer(&p);
        const long n = s->GetActualDataLength();
        std::fwrite(p, 1, static_cast<size_t>(n), file_);
        bytes_ += static_cast<uint64_t>(n);
        return S_OK;
    }
    HRESULT EndOfStream() override { return S_OK; }
    void Close() {
        if (!file_) return;
        auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file_); };
        auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file_); };
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite("RIFF", 1, 4, file_);
        put32(static_cast<uint32_t>(36 + bytes_));
        std::fwrite("WAVEfmt ", 1, 8, file_);
        put32(16);
        put16(1);
        put16(accept_.nChannels);
        put32(accept_.nSamplesPerSec);
        put32(accept_.nAvgBytesPerSec);
        put16(accept_.nBlockAlign);
        put16(accept_.wBitsPerSample);
        std::fwrite("data", 1, 4, file_);
        put32(static_cast<uint32_t>(bytes_));
        std::fclose(file_);
        file_ = nullptr;
    }
    uint64_t bytes_ = 0;

private:
    WAVEFORMATEX accept_;
    std::string path_;
    FILE* file_ = nullptr;
};

class FileSink : public CBaseFilter {
public:
    FileSink(const WAVEFORMATEX& accept, const std::string& path)
        : CBaseFilter(L"FileSink", nullptr, &lock_, GUID_NULL), pin_(this, &lock_, accept, path) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    FilePin& Pin() { return pin_; }

private:
    CCritSec lock_;
    FilePin pin_;
};

// Offset and size of the "data" chunk of a WAV file.
bool FindData(FILE* f, long& offset, uint32_t& size) {
    char id[4];
    uint32_t len = 0;
    std::fseek(f, 12, SEEK_SET);
    while (std::fread(id, 1, 4, f) == 4 && std::fread(&len, 4, 1, f) == 1) {
        if (std::memcmp(id, "data", 4) == 0) {
            offset = std::ftell(f);
            size = len;
            return true;
        }
        std::fseek(f, static_cast<long>(len + (len & 1)), SEEK_CUR);
    }
    return false;
}

std::string Stat(const std::string& path) {
    std::string out;
    FILE* p = popen(("sox '" + path + "' -n stat 2>&1 | grep -E 'Length|RMS +amplitude|Rough'").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) out += std::string("    ") + buf;
    pclose(p);
    return out;
}

double TimeCommand(const std::string& cmd) {
    auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class T>
struct Held {
    T* p;
    explicit Held(T* o) : p(o) { p->NonDelegatingAddRef(); }
    ~Held() { p->NonDelegatingRelease(); }
    T* operator->() const { return p; }
};

// Enables the converter for this user (it is off by default).
void EnableConverter() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kAudioConverterKeys[0], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const DWORD one = 1;
    RegSetValueExW(key, L"Enable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    RegCloseKey(key);
}

// 48 kHz stereo 16-bit `in` through the converter to 44.1 kHz `ours`, in 100 ms samples.
// False when the graph cannot be built or the input has no data chunk.
bool Convert(const std::string& in, const std::string& ours, double& oursSeconds, uint64_t& outBytes) {
    Held<PushSource> source(new PushSource(PcmType(Pcm(48000, 16, 2)), 19200));
    Held<CAudioConverterFilter> filter(
        static_cast<CAudioConverterFilter*>(CAudioConverterFilter::CreateInstance(nullptr, nullptr)));
    Held<FileSink> sink(new FileSink(Pcm(44100, 16, 2), ours));
    if (FAILED(source->Pin().Connect(filter->GetPin(0), nullptr)) ||
        FAILED(filter->GetPin(1)->Connect(&sink->Pin(), nullptr)))
        return false;
    sink->Pause();
    filter->Pause();
    source->Pause();
    auto t0 = Clock::now();
    FILE* f = std::fopen(in.c_str(), "rb");
    long offset = 0;
    uint32_t size = 0;
    if (!f || !FindData(f, offset, size)) return false;
    std::fseek(f, offset, SEEK_SET);
    std::vector<BYTE> chunk(19200);
    REFERENCE_TIME t = 0;
    for (uint32_t done = 0; done < size;) {
        const size_t want = std::min<size_t>(chunk.size(), size - done);
        const size_t got = std::fread(chunk.data(), 1, want, f);
        if (got == 0) break;
        source->Push(chunk.data(), static_cast<long>(got), t, t + 1000000);
        t += 1000000;
        done += static_cast<uint32_t>(got);
    }
    std::fclose(f);
    source->End();
    sink->Pin().Close();
    oursSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    outBytes = sink->Pin().bytes_;
    source->Stop();
    filter->Stop();
    sink->Stop();
    filter->GetPin(1)->Disconnect();
    sink->Pin().Disconnect();
    source->Pin().Disconnect();
    filter->GetPin(0)->Disconnect();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "convert") == 0) {
        if (!std::getenv("DVDSUITE_SETTINGS_ROOT")) {
            std::fprintf(stderr, "set DVDSUITE_SETTINGS_ROOT to a scratch folder\n");
            return 2;
        }
        EnableConverter();
        double took = 0;
        uint64_t bytes = 0;
        if (!Convert(argv[2], argv[3], took, bytes)) return 1;
        std::printf("%llu frames out\n", static_cast<unsigned long long>(bytes / 4));
        return 0;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    char tmpl[] = "/tmp/pcmbridge_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    setenv("DVDSUITE_SETTINGS_ROOT", (dir + "/settings").c_str(), 1);
    EnableConverter();

    const std::string in = dir + "/in48k.wav";
    const std::string ours = dir + "/ours44k.wav";
    const std::string bad = dir + "/bad.wav";
    if (std::system(("sox -n -r 48000 -c 2 -b 16 '" + in + "' synth " + std::to_string(seconds) +
                     " sine 1000 vol 0.5").c_str()) != 0) {
        std::fprintf(stderr, "sox is needed\n");
        return 1;
    }

    // Bad input: 24-bit samples are refused at the input, and no output is written.
    {
        CMediaType type = PcmType(Pcm(48000, 24, 2));
        Held<PushSource> source(new PushSource(type, 28800));
        Held<CAudioConverterFilter> filter(
            static_cast<CAudioConverterFilter*>(CAudioConverterFilter::CreateInstance(nullptr, nullptr)));
        HRESULT hr = source->Pin().Connect(filter->GetPin(0), &type);
        std::printf("bad input (24-bit): 0x%08X, output %s\n", static_cast<unsigned>(hr),
                    fs::exists(bad) ? "written" : "not written");
        if (hr != VFW_E_TYPE_NOT_ACCEPTED || fs::exists(bad)) return 1;
    }

    double oursSeconds = 0;
    uint64_t outBytes = 0;
    if (!Convert(in, ours, oursSeconds, outBytes)) return 1;
    const double soxHigh = TimeCommand("sox '" + in + "' -r 44100 '" + dir + "/sox44k.wav'");
    const double soxQuick = TimeCommand("sox '" + in + "' '" + dir + "/soxq44k.wav' rate -q 44100");

    std::printf("%d s of 48 kHz stereo to 44.1 kHz\n", seconds);
    std::printf("  pcmbridge: %.3f s, %llu frames out (expected %d)\n", oursSeconds,
                static_cast<unsigned long long>(outBytes / 4), seconds * 44100);
    std::printf("  sox rate (default, high quality): %.3f s -> ratio %.2f\n", soxHigh, oursSeconds / soxHigh);
    std::printf("  sox rate -q (cubic): %.3f s -> ratio %.2f\n", soxQuick, oursSeconds / soxQuick);
    std::printf("  input:\n%s  pcmbridge:\n%s  sox:\n%s", Stat(in).c_str(), Stat(ours).c_str(),
                Stat(dir + "/sox44k.wav").c_str());
    fs::remove_all(dir);
    return 0;
}
