// A scripted grab stage that hands out raw frames from a file (32-bit BGRx, bottom row first,
// the coded size), as ffmpeg writes them with `-vf vflip -pix_fmt bgr0 -f rawvideo`. With
// `planar` the file holds planar 4:2:0 frames instead (`-pix_fmt yuv420p -f rawvideo`), for an
// engine told to take planar input: each is read into the start of a BGRx-sized sample.
#pragma once

#include <cstdio>
#include <string>

#include "encoder/api/media_grab.h"

namespace enctest {

struct RawSource {
    std::string path;
    int width = 0, height = 0;
    long long frames = 0;
    bool planar = false;
};

// The source every RawFileGrab made afterwards reads.
inline RawSource& raw_source() {
    static RawSource s;
    return s;
}

class RawFileGrab : public CMediaGrab {
public:
    ~RawFileGrab() override { Stop(); }
    HRESULT StartVideo(IAMTimeline*, int, int, int, int, int, int, double) override {
        Stop();
        file_ = std::fopen(raw_source().path.c_str(), "rb");
        next_ = 0;
        return file_ ? S_OK : E_FAIL;
    }
    HRESULT GetFrameCount(IAMTimeline*, double, LONGLONG* n) override {
        *n = raw_source().frames;
        return S_OK;
    }
    HRESULT GetSample(BYTE* buffer, long* bytes) override {
        const long size = static_cast<long>(raw_source().width) * raw_source().height * 4;
        *bytes = size;
        if (!buffer) return S_OK;
        if (!file_ || next_ >= raw_source().frames) return E_ABORT;
        const size_t read = raw_source().planar ? static_cast<size_t>(size) / 8 * 3 : static_cast<size_t>(size);
        if (std::fread(buffer, 1, read, file_) != read) return E_ABORT;
        ++next_;
        return S_OK;
    }
    HRESULT Restart() override {
        if (!file_) return E_FAIL;
        std::rewind(file_);
        next_ = 0;
        return S_OK;
    }
    void Stop() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    long Delivered() const override { return static_cast<long>(next_); }

    static CMediaGrab* Make() { return new RawFileGrab(); }

private:
    std::FILE* file_ = nullptr;
    long long next_ = 0;
};

}  // namespace enctest
