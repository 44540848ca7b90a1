// The pixel library on full-HD frames: the filter chain (all eight stages, or one) and the
// bitmap stretching, at a forced processor level.
//   pixelfilter_bench chain <frames.bgra> <width> <height> <runs> <level|probe> <stage|all>
//   pixelfilter_bench stretch <frames.bgra> <width> <height> <runs> <level|probe> <outW>x<outH>
// frames.bgra holds one or more raw 32-bit frames (B, G, R, X); they are loaded once and used
// in turn. A chain run is what effectfilter does per frame: RGB to frame pixels, the chain,
// and back. Prints the frames per second and a check sum of the last output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pixel/cpu.h"
#include "pixel/stages.h"
#include "pixel/stretch.h"

namespace {

struct Stages {
    CNonInterlessFilter deinterlace;
    CNoisCutFilter noise;
    CVerticalGhostCutFilter vghost;
    CGhostCutFilter ghost;
    CSharpnessFilter sharpness;
    CEdgeFilter edge;
    CAdjustContrastFilter contrast;
    CAdjustColorFilter color;

    Stages() {
        deinterlace.mode = 1;
        vghost.SetLines(100, 200);
        ghost.SetLayer(0, 4, 100, 1);
        sharpness.neighbourhood = 1;
        contrast.SetContrast(160);
        color.brightness = 280, color.saturation = 300, color.hue = 270;
    }
    // The default filter order of a new movie.
    std::vector<std::pair<const char*, CPixelFilter*>> All() {
        return {{"deinterlace", &deinterlace}, {"noise", &noise},   {"vghost", &vghost},
                {"ghost", &ghost},             {"sharpness", &sharpness}, {"edge", &edge},
                {"contrast", &contrast},       {"color", &color}};
    }
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s chain|stretch frames.bgra width height runs level|probe stage|all|WxH\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]), runs = std::atoi(argv[5]);
    if (std::strcmp(argv[6], "probe") != 0) pixel::SetProcessorLevelOverride(std::atoi(argv[6]));
    const size_t frameBytes = size_t(width) * height * 4;
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<std::vector<uint8_t>> frames;
    for (;;) {
        std::vector<uint8_t> f(frameBytes);
        if (!in.read(reinterpret_cast<char*>(f.data()), std::streamsize(frameBytes))) break;
        frames.push_back(std::move(f));
    }
    if (frames.empty() || runs <= 0) {
        std::fprintf(stderr, "no frames in %s\n", argv[2]);
        return 1;
    }
    uint64_t sum = 0;
    double seconds = 0;
    if (mode == "chain") {
        auto stages = std::make_unique<Stages>();
        CFilterManager chain;
        for (auto& [name, stage] : stages->All())
            if (std::strcmp(argv[7], "all") == 0 || std::strcmp(argv[7], name) == 0) chain.AddStage(stage);
        if (chain.stageCount == 0) {
            std::fprintf(stderr, "unknown stage %s\n", argv[7]);
            return 2;
        }
        std::vector<uint8_t> work(frameBytes), out(frameBytes);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            const auto& f = frames[size_t(i) % frames.size()];
            chain.converters->rgbToYCbCr(f.data(), work.data(), size_t(width) * height);
            chain.Run(work.data(), out.data(), uint32_t(width), uint32_t(height), uint32_t(i));
            chain.ToRGB(out.data(), uint32_t(width) * uint32_t(height));
        }
        seconds = Seconds(start);
        for (size_t i = 0; i < out.size(); i += 97) sum += out[i];
        std::printf("level %d chain %s: %d frames in %.3f s, %.1f frames/s, check %llu\n", chain.processorLevel,
                    argv[7], runs, seconds, runs / seconds, static_cast<unsigned long long>(sum));
    } else if (mode == "stretch") {
        int ow = 0, oh = 0;
        if (std::sscanf(argv[7], "%dx%d", &ow, &oh) != 2) return 2;
        SelectBlitRoutines();
        std::vector<uint8_t> out(size_t(ow) * oh * 4);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            const auto& f = frames[size_t(i) % frames.size()];
            StretchIntoRect(f.data(), out.data(), width, height, SIZE{ow, oh}, RECT{0, 0, ow, oh}, 0, 0);
        }
        seconds = Seconds(start);
        for (size_t i = 0; i < out.size(); i += 97) sum += out[i];
        std::printf("level %d stretch %dx%d -> %dx%d: %d frames in %.3f s, %.1f frames/s, check %llu\n",
                    GetProcessorLevel(), width, height, ow, oh, runs, seconds, runs / seconds,
                    static_cast<unsigned long long>(sum));
    } else {
        return 2;
    }
    return 0;
}
