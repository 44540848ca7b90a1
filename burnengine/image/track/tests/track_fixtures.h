// Test support: a scripted track, a scratch folder under the test root, and audio
// fixtures written directly or made by sox.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burnengine/image/track/track.h"

namespace tracktest {

// A track of a given kind, length and mode that records what is called.
class FakeTrack : public CTrack {
public:
    FakeTrack(int kind, DWORD blocks, int mode = kModeAudio, int needsPostGap = 0)
        : kind(kind), blocks(blocks), mode(mode), postGap(needsPostGap) {}
    int Prepare(CDriverProxy*) override { ++prepared; return prepareResult; }
    int Open() override { return 0; }
    int Read(BYTE*, DWORD, DWORD* n) override { if (n) *n = 0; return 0; }
    int Close() override { return 0; }
    int Cleanup(int) override {
        if (cleanupLog) cleanupLog->push_back(kind * 1000 + static_cast<int>(blocks));
        return cleanupResult;
    }
    int GetKind(LPSTR path) override {
        if (path) std::strcpy(path, source.c_str());
        return kind;
    }
    DWORD GetBlockCount() override { return blocks; }
    DWORD GetBlockSize() override { return mode == kModeAudio ? kBlockRaw : kBlockMode1; }
    DWORD GetDataOffset() override { return 0; }
    int GetSourceFlag() override { return 0; }
    ULONGLONG GetTempSpace() override { return 0; }
    int NeedsPostGap() override { return postGap; }
    int CanVerifyByReadBack() override { return 0; }
    int CanVerifyByCommand() override { return 0; }
    int GetModeCode() override { return mode; }
    int IsCached() override { return 0; }
    void SetCached(int) override {}
    void SetUseConverted(int flag) override { useConverted = flag; }

    int kind;
    DWORD blocks;
    int mode;
    int postGap;
    int prepared = 0;
    int prepareResult = 0;
    int cleanupResult = 0;
    int useConverted = -1;
    std::string source;
    std::vector<int>* cleanupLog = nullptr;
};

inline std::string ScratchDir() {
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / "track";
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void PutLe(std::vector<uint8_t>& v, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutBe(std::vector<uint8_t>& v, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A PCM WAV file with the given format and data bytes (a counting pattern).
inline std::string MakeWav(const std::string& name, uint16_t channels, uint32_t rate,
                           uint16_t bits, uint32_t dataBytes, uint16_t tag = 1) {
    std::vector<uint8_t> v;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    PutLe(v, 36 + dataBytes, 4);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(v, 16, 4);
    PutLe(v, tag, 2);
    PutLe(v, channels, 2);
    PutLe(v, rate, 4);
    PutLe(v, rate * channels * bits / 8, 4);
    PutLe(v, channels * bits / 8, 2);
    PutLe(v, bits, 2);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    PutLe(v, dataBytes, 4);
    for (uint32_t i = 0; i < dataBytes; ++i) v.push_back(static_cast<uint8_t>(i * 7 + 3));
    std::string path = ScratchPath(name);
    WriteBytes(path, v);
    return path;
}

inline bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// Runs sox with the arguments; true on success.
inline bool Sox(const std::string& args) {
    std::string command = "sox " + args + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// A sine tone of `samples` frames made by sox in the given format and file type.
inline std::string SoxTone(const std::string& name, uint32_t samples, uint32_t rate = 44100,
                           int channels = 2, int bits = 16) {
    std::string path = ScratchPath(name);
    std::string args = "-r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                       " -n -b " + std::to_string(bits) + " \"" + path + "\" synth " +
                       std::to_string(samples) + "s sine 440";
    return Sox(args) ? path : std::string();
}

}  // namespace tracktest
