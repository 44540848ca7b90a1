// The filter chain: list rules, the run over enabled stages, the work area, failures, and a
// run of the same chain object from a second module.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pixel/cpu.h"
#include "pixel/layout.h"
#include "pixel/pixelfilter.h"
#include "pixel/stages.h"
#include "pixel/tests/peer_module.h"

namespace {

// A stage that adds `delta` to every Y and records what it was handed.
class AddStage : public CPixelFilter {
public:
    // The fail value becomes the return of Process, so any nonzero number makes a stage that
    // fails. The shared default code lets a test put many stages of one kind into a chain.
    explicit AddStage(int d, int fail = 0, uint8_t code = kStageEdge) : CPixelFilter(code), delta(d), result(fail) {}
    ~AddStage() = default;
    // The call is logged before the result is looked at, so a failing stage still shows which
    // buffers it was handed. It then returns without writing to d.
    int Process(const uint8_t* s, uint8_t* d, uint32_t w, uint32_t h, uint32_t frame) override {
        inputs.push_back(s);
        outputs.push_back(d);
        frames.push_back(frame);
        if (result) return result;
        const size_t bytes = size_t(w) * h * 4;
        std::memcpy(d, s, bytes);
        // Y is byte 2 of each 4-byte pixel. The sum wraps at 256, exactly as in Shifted, so
        // several stages add up to one total delta.
        for (size_t i = 2; i < bytes; i += 4) d[i] = static_cast<uint8_t>(d[i] + delta);
        return 0;
    }
    int delta, result;
    std::vector<const uint8_t*> inputs;
    std::vector<uint8_t*> outputs;
    std::vector<uint32_t> frames;
};

// Repeatable bytes (i * 7 + seed) mod 256: with seed 0 the first pixel is 0, 7, 14, 21, so its Y
// is 14.
std::vector<uint8_t> Frame(uint32_t w, uint32_t h, int seed = 0) {
    std::vector<uint8_t> f(size_t(w) * h * 4);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7 + seed);
    return f;
}

// The frame is taken by value, so the caller's source stays unchanged for later comparisons.
std::vector<uint8_t> Shifted(std::vector<uint8_t> f, int delta) {
    for (size_t i = 2; i < f.size(); i += 4) f[i] = static_cast<uint8_t>(f[i] + delta);
    return f;
}

// The three vectors need equal lengths, because the test indexes enabled and fails with the
// positions of deltas.
struct RunCase {
    const char* what;
    std::vector<int> deltas;   // one stage per entry
    std::vector<int> enabled;  // enabled byte per stage
    std::vector<int> fails;    // Process result per stage
    int expectedDelta;         // added to Y of the source
};

// A failed stage adds nothing: deltas 1, 2, 4 with the middle one failing give 1 + 4 = 5. When the
// last one fails, the earlier sum of 3 is dropped too and the destination holds the plain source.
TEST(FilterChain, RunsEnabledStagesInOrderSkippingFailures) {
    const RunCase cases[] = {
        {"empty chain copies", {}, {}, {}, 0},
        {"all disabled copies", {5, 7}, {0, 0}, {0, 0}, 0},
        {"only enabled byte 1 counts", {5, 7}, {2, 1}, {0, 0}, 7},
        {"one stage", {5}, {1}, {0}, 5},
        {"three stages", {1, 2, 4}, {1, 1, 1}, {0, 0, 0}, 7},
        {"failing middle stage is skipped", {1, 2, 4}, {1, 1, 1}, {0, 1, 0}, 5},
        {"failing last stage gives the source", {1, 2, 4}, {1, 1, 1}, {0, 0, 3}, 0},
        {"failing first stage", {1, 2}, {1, 1}, {1, 0}, 2},
        {"33 stages run only the first 32", std::vector<int>(33, 1), std::vector<int>(33, 1),
         std::vector<int>(33, 0), 32},
    };
    const auto src = Frame(4, 3);
    for (const RunCase& c : cases) {
        CFilterManager chain;
        std::vector<std::unique_ptr<AddStage>> stages;
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            stages.push_back(std::make_unique<AddStage>(c.deltas[i], c.fails[i]));
            // Only the value 1 switches a stage on. In the third case the stage with 2 is skipped,
            // leaving the delta of 7.
            stages.back()->enabled = static_cast<uint8_t>(c.enabled[i]);
            ASSERT_EQ(chain.AddStage(stages.back().get()), 0);
        }
        // The 0xCD filling would show up if a chain with nothing to run left the destination
        // unwritten instead of copying the source.
        std::vector<uint8_t> dst(src.size(), 0xCD);
        ASSERT_EQ(chain.Run(src.data(), dst.data(), 4, 3, 17), 0) << c.what;
        EXPECT_EQ(dst, Shifted(src, c.expectedDelta)) << c.what;
        // The work area holds two frames, 2 × 4 × 3 = 24 pixels, even when no stage runs.
        EXPECT_EQ(chain.workPixels, 24u) << c.what;
        // Each stage reads the last successful output; the last writes the destination.
        const uint8_t* expectedInput = src.data();
        // The walk below repeats the chain's rule: the expected input moves on only after a
        // success. With a failing middle stage, the third must read what the first wrote.
        AddStage* lastRun = nullptr;
        int ran = 0;
        for (auto& s : stages) {
            // Failed stages count towards the limit as well, since ran goes up before the result
            // is checked. Stages past the limit must never have been called.
            if (s->enabled != 1 || ran == kMaxRunStages) {
                EXPECT_TRUE(s->inputs.empty()) << c.what;
                continue;
            }
            ++ran;
            ASSERT_EQ(s->inputs.size(), 1u) << c.what;
            EXPECT_EQ(s->inputs[0], expectedInput) << c.what;
            EXPECT_EQ(s->frames[0], 17u);
            if (s->result == 0) expectedInput = s->outputs[0];
            lastRun = s.get();
        }
        // A failing stage also becomes lastRun, so this shows that the destination was offered to
        // the last enabled stage even if it wrote nothing. It stays null when no stage was
        // enabled.
        if (lastRun) {
            EXPECT_EQ(lastRun->outputs[0], dst.data()) << c.what;
        }
    }
}

TEST(FilterChain, WithoutDestinationTheResultStaysInTheWorkArea) {
    const auto src = Frame(4, 4);
    struct Case {
        const char* what;
        std::vector<int> fails;
        std::vector<int> enabled;
        int delta;
    } cases[] = {
        {"two stages", {0, 0}, {1, 1}, 3},
        {"all disabled", {0, 0}, {0, 0}, 0},
        {"last fails", {0, 1}, {1, 1}, 0},
    };
    for (const Case& c : cases) {
        CFilterManager chain;
        AddStage a(1, c.fails[0]), b(2, c.fails[1]);
        a.enabled = uint8_t(c.enabled[0]), b.enabled = uint8_t(c.enabled[1]);
        chain.AddStage(&a);
        chain.AddStage(&b);
        ASSERT_EQ(chain.Run(src.data(), nullptr, 4, 4, 0), 0) << c.what;
        // The stage that wrote last wrote into the work area; find the frame there.
        const uint8_t* result = b.outputs.empty() ? chain.WorkFrame(0) : b.outputs[0];
        // b logs its output even when it fails, so in the last case this is the frame b was given,
        // and it must hold the source without a's 1. With both stages disabled, the copy is in
        // frame 0.
        ASSERT_TRUE(result == chain.WorkFrame(0) || result == chain.WorkFrame(1)) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(result, result + src.size()), Shifted(src, c.delta)) << c.what;
    }
}

TEST(FilterChain, StageListGrowsByEightAndAnswersPastTheEnd) {
    CFilterManager chain;
    EXPECT_EQ(chain.stageCount, 0);
    EXPECT_EQ(chain.capacity, 8);
    EXPECT_EQ(chain.length, 0u);
    EXPECT_EQ(chain.processorLevel, GetProcessorLevel());
    std::vector<std::unique_ptr<AddStage>> stages;
    // Eight stages fill the first array and the ninth forces it to grow to 16. Codes run 0 to 7
    // and the ninth repeats 0.
    for (int i = 0; i < 9; ++i) {
        stages.push_back(std::make_unique<AddStage>(i, 0, static_cast<uint8_t>(i % 8)));
        ASSERT_EQ(chain.AddStage(stages.back().get()), 0);
    }
    EXPECT_EQ(chain.capacity, 16);
    EXPECT_EQ(chain.stageCount, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(chain.GetStage(i), stages[i].get());
        EXPECT_EQ(chain.GetStageCode(i), i % 8);
    }
    EXPECT_EQ(chain.GetStage(9), nullptr);
    // 0xFF is the answer for a position without a stage; it differs from the codes 0 to 7 used
    // here.
    EXPECT_EQ(chain.GetStageCode(9), 0xFF);
    EXPECT_EQ(chain.GetStage(-1), nullptr);
    EXPECT_EQ(chain.AddStage(nullptr), 1);
    EXPECT_EQ(chain.stageCount, 9);
    stages[3]->enabled = 0;
    EXPECT_EQ(chain.CountEnabled(), 8);
    // The same stage may sit twice.
    EXPECT_EQ(chain.AddStage(stages[0].get()), 0);
    // Ten entries now, with stage 0 counted twice and stage 3 disabled: 9.
    EXPECT_EQ(chain.CountEnabled(), 9);
    // Clearing also takes the capacity from 16 back to 8, and clearing an already empty list
    // succeeds. The stage objects still belong to the test's vector.
    EXPECT_EQ(chain.RemoveAll(), 0);
    EXPECT_EQ(chain.stageCount, 0);
    EXPECT_EQ(chain.capacity, 8);
    EXPECT_EQ(chain.RemoveAll(), 0);
}

TEST(FilterChain, WorkAreaFollowsTheFrameSize) {
    CFilterManager chain;
    AddStage a(1);
    chain.AddStage(&a);
    auto small = Frame(4, 4), big = Frame(16, 8);
    // Sized for the larger frame, so the same vector can serve all three runs.
    std::vector<uint8_t> out(big.size());
    ASSERT_EQ(chain.Run(small.data(), out.data(), 4, 4, 0), 0);
    uint8_t* first = chain.workBuffer;
    EXPECT_EQ(chain.workPixels, 32u);
    ASSERT_EQ(chain.Run(small.data(), out.data(), 4, 4, 1), 0);
    EXPECT_EQ(chain.workBuffer, first) << "the same size keeps the work area";
    ASSERT_EQ(chain.Run(big.data(), out.data(), 16, 8, 2), 0);
    EXPECT_EQ(chain.workPixels, 256u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), Shifted(big, 1));
    // A request for zero pixels is refused and the existing 2 × 16 × 8 = 256 pixel area keeps its
    // size.
    EXPECT_EQ(chain.AllocBuffers(0), 1);
    EXPECT_EQ(chain.workPixels, 256u);
}

TEST(FilterChain, BadInputAndFailedAllocationsGiveOneAndChangeNothing) {
    CFilterManager chain;
    std::vector<std::unique_ptr<AddStage>> stages;
    // Exactly eight stages, so the list is full and the ninth AddStage below has to allocate.
    for (int i = 0; i < 8; ++i) {
        stages.push_back(std::make_unique<AddStage>(1));
        chain.AddStage(stages.back().get());
    }
    const auto src = Frame(4, 4);
    std::vector<uint8_t> dst(src.size(), 0xCD);
    const std::vector<uint8_t> untouched = dst;
    EXPECT_EQ(chain.Run(nullptr, dst.data(), 4, 4, 0), 1);
    EXPECT_EQ(chain.Run(src.data(), dst.data(), 0, 4, 0), 1);
    EXPECT_EQ(chain.Run(src.data(), dst.data(), 4, 0, 0), 1);
    // 2^14 × 2^14 pixels of 4 bytes make 2^30 bytes per frame. The real buffers hold only 4 × 4
    // pixels, so the refusal must come before any pixel is touched.
    EXPECT_EQ(chain.Run(src.data(), dst.data(), 1u << 14, 1u << 14, 0), 1) << "frame too large";
    EXPECT_EQ(dst, untouched);
    // The refusals came before the work area was allocated.
    EXPECT_EQ(chain.workBuffer, nullptr);

    // Makes an allocation in the next call fail. It is set again before each step that needs a
    // failure, and 0 turns it off.
    pixel::SetPixelAllocFailure(1);
    EXPECT_EQ(chain.Run(src.data(), dst.data(), 4, 4, 0), 1) << "work area not allocated";
    EXPECT_EQ(dst, untouched);

    // Kept to prove that a failed growth or clearing leaves the very same array in place.
    CPixelFilter** array = chain.stages;
    pixel::SetPixelAllocFailure(1);
    AddStage ninth(1);
    EXPECT_EQ(chain.AddStage(&ninth), 1);
    EXPECT_EQ(chain.stageCount, 8);
    EXPECT_EQ(chain.capacity, 8);
    EXPECT_EQ(chain.stages, array);
    pixel::SetPixelAllocFailure(1);
    // RemoveAll allocates too, so it can fail; the list then keeps all its stages.
    EXPECT_EQ(chain.RemoveAll(), 1);
    EXPECT_EQ(chain.stageCount, 8);
    EXPECT_EQ(chain.stages, array);
    pixel::SetPixelAllocFailure(0);

    // A stage's scratch that cannot be had leaves the size 0.
    AddStage s(0);
    EXPECT_EQ(s.EnsureScratch(64), 0);
    EXPECT_EQ(s.scratchSize, 64u);
    pixel::SetPixelAllocFailure(1);
    EXPECT_EQ(s.EnsureScratch(128), 1);
    // Unlike the stage list, the scratch does not keep its old 64 bytes when growing fails, so a
    // stage must check the result before using it.
    EXPECT_EQ(s.scratch, nullptr);
    EXPECT_EQ(s.scratchSize, 0u);
    pixel::SetPixelAllocFailure(0);
}

TEST(FilterChain, ConvertsInPlaceWithItsConverterRow) {
    for (int level : {0, 5}) {
        // The override covers only the construction. The conversions below run after it is lifted,
        // so they must go by the level stored in the chain.
        pixel::SetProcessorLevelOverride(level);
        CFilterManager chain;
        pixel::SetProcessorLevelOverride(-1);
        EXPECT_EQ(chain.processorLevel, level);
        uint8_t px[16] = {255, 255, 255, 0};  // white, then three black pixels
        chain.ToYCbCr(px, 4);
        // White does not reach 255 in Y: levels 3 and up use other weights and land one lower. The
        // chroma byte is at its neutral 128.
        EXPECT_EQ(px[2], level >= 3 ? 253 : 254);
        EXPECT_EQ(px[0], 128);
        chain.ToRGB(px, 4);
        // Byte 6 is byte 2 of the second pixel (4 + 2), a black one, which must return to 0.
        EXPECT_EQ(px[6], 0);
    }
}

// ---- A second module -------------------------------------------------------------------------

TEST(FilterChainAcrossModules, PeerSeesTheSameLayoutAndRunsTheChain) {
    // Both modules fill 13 layout values from their own build of the class. A difference would
    // mean the peer reads the chain's fields at wrong places.
    size_t ours[13], theirs[13];
    pixel::ChainLayout(ours);
    PeerLayout(theirs);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(ours[i], theirs[i]) << "field " << i;

    // A chain of real stages made here, run there.
    CFilterManager chain;
    chain.length = 1234;
    CAdjustContrastFilter contrast;
    contrast.SetContrast(200);
    CEdgeFilter edge;
    CNonInterlessFilter deinterlace;
    deinterlace.mode = 4;
    chain.AddStage(&deinterlace);
    chain.AddStage(&contrast);
    chain.AddStage(&edge);
    // Switched off after being added: the chain reads the flag from the stage itself, so it counts
    // 3 stages but 2 enabled.
    edge.enabled = 0;
    int32_t count = 0, enabled = 0;
    uint32_t workPixels = 0, length = 0;
    PeerReadChain(reinterpret_cast<uintptr_t>(&chain), &count, &enabled, &workPixels, &length);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(enabled, 2);
    EXPECT_EQ(length, 1234u);

    const auto src = Frame(8, 6, 3);
    std::vector<uint8_t> here(src.size()), there(src.size());
    ASSERT_EQ(chain.Run(src.data(), here.data(), 8, 6, 0), 0);
    // The peer meets a work area of another size, frees it and makes its own.
    const auto big = Frame(16, 8, 5);
    std::vector<uint8_t> bigOut(big.size());
    ASSERT_EQ(PeerRunChain(reinterpret_cast<uintptr_t>(&chain), big.data(), bigOut.data(), 16, 8, 1), 0);
    EXPECT_EQ(chain.workPixels, 256u);
    ASSERT_EQ(PeerRunChain(reinterpret_cast<uintptr_t>(&chain), src.data(), there.data(), 8, 6, 2), 0);
    // The peer's result matches although the work area was replaced twice in between and the frame
    // number differs.
    EXPECT_EQ(here, there);
    EXPECT_EQ(chain.workPixels, 96u);
    // Guards against both runs merely copying the source, which would also make them equal.
    EXPECT_NE(here, src);
}

}  // namespace
