// A movie for the filter tests: its own stages (one per kind), a filter list over them, the
// chain, and frames drawn from the frame number, so every grab is reproducible.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "app/pictures/filter_movie.h"
#include "pixel/filterinfo.h"
#include "pixel/stages.h"

namespace filtertest {

// Frame k of the movie: a picture with detail that moves a little and a few pixels of noise
// per frame, 32-bit RGB, top row first.
inline void DrawFrame(int k, int width, int height, uint8_t* out) {
    uint32_t seed = 0x9E3779B9u * uint32_t(k + 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            uint8_t* p = out + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(std::clamp((x * 7 + y * 3 + k) % 200 + 20 + noise, 0, 255));
            p[1] = uint8_t(std::clamp(((x / 4 + y / 4) % 2 ? 180 : 60) + noise, 0, 255));
            p[2] = uint8_t(std::clamp(y * 255 / std::max(1, height - 1) + noise / 2, 0, 255));
            p[3] = 0;
        }
}

// One stage object of every kind, in kind order.
struct Stages {
    CAdjustColorFilter color;
    CAdjustContrastFilter contrast;
    CNoisCutFilter noise;
    CNonInterlessFilter deinterlace;
    CSharpnessFilter sharpness;
    CEdgeFilter edge;
    CGhostCutFilter ghost;
    CVerticalGhostCutFilter vghost;
    CPixelFilter* ForKind(int kind) {
        CPixelFilter* all[] = {&color, &contrast, &noise, &deinterlace, &sharpness, &edge, &ghost, &vghost};
        return kind >= 0 && kind < 8 ? all[kind] : nullptr;
    }
};

class FakeMovie : public IFilterMovie {
public:
    FakeMovie(int width, int height) : width_(width), height_(height) {}
    ~FakeMovie() override {
        for (CDigitalFilter* f : filters_) delete f;
    }

    // Appends an entry of `kind` with the record's values pushed into its stage.
    DIGITALFILTERINFO* Add(DIGITALFILTERINFO record) {
        auto* entry = new CDigitalFilter(record);
        entry->stage = stages.ForKind(record.kind);
        ApplyFilterInfoToStage(*entry->info, entry->stage);
        filters_.push_back(entry);
        return entry->info;
    }
    // The default record of a kind, enabled or not.
    static DIGITALFILTERINFO Record(int kind, int enabled) {
        DIGITALFILTERINFO set[kFilterKindCount];
        MakeDefaultFilterSet(set, [](unsigned id) { return std::wstring(L"filter ") + std::to_wstring(id); });
        for (const DIGITALFILTERINFO& r : set)
            if (r.kind == kind) {
                DIGITALFILTERINFO out = r;
                out.enabled = enabled;
                return out;
            }
        return DIGITALFILTERINFO{};
    }

    BOOL GetGrabSize(SIZE* size) override {
        if (!hasSize) return FALSE;
        size->cx = width_;
        size->cy = height_;
        return TRUE;
    }
    BOOL GetFrameDuration(int64_t* duration) override {
        *duration = frameDuration;
        return frameDuration > 0;
    }
    BOOL QueryCurrentPosition(int64_t* pos) override {
        *pos = position;
        return TRUE;
    }
    BOOL GrabFrames(uint8_t* const* frames, int count, int width, int height) override {
        ++grabs;
        lastGrabCount = count;
        if (failGrab) return FALSE;
        const int current = int(double(position) / double(frameDuration) + 0.5);
        for (int j = 0; j < count; ++j) DrawFrame(current - count + 1 + j, width, height, frames[j]);
        return TRUE;
    }
    void ClearFilterChain() override { chain.RemoveAll(); }
    void RebuildFilterChain() override {
        chain.RemoveAll();
        for (CDigitalFilter* f : filters_)
            if (f->info->enabled) chain.AddStage(f->stage);
    }
    std::vector<CDigitalFilter*>* GetFilterList() override { return &filters_; }
    BOOL IsPlaying() override { return playing; }
    void SetModified() override { ++modified; }

    Stages stages;
    CFilterManager chain;
    bool hasSize = true;
    bool failGrab = false;
    int64_t frameDuration = 333667;
    int64_t position = 0;
    int grabs = 0;
    int lastGrabCount = 0;
    BOOL playing = FALSE;
    int modified = 0;

private:
    int width_, height_;
    std::vector<CDigitalFilter*> filters_;
};

}  // namespace filtertest
