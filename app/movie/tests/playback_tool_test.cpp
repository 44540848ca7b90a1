// Timelines previewed, judged by ffmpeg: frames grabbed, stepped into and played from a
// preview equal ffmpeg's own decode of the same positions.
#include "app/movie/tests/playback_support.h"

namespace {

TEST(PreviewTransport, PlayingARangeEndsAtItsLastFrame) {
    Settings settings(0);
    Window owner;
    const std::string clip = ClipPath(160, 120, "30000/1001", 10);
    auto tl = Preview(clip, 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    ASSERT_TRUE(tl->Stop());
    const int64_t pos = 6 * tl->m_frameDuration;
    ASSERT_TRUE(tl->PlayFramesUpTo(pos, 3));
    // Frames 3, 4 and 5 have played: the last one the callback holds is frame 5.
    const std::vector<BYTE> last = tl->m_pGrabCBPlay->GetLastBuffer();
    const std::vector<BYTE> ref = FfmpegFrame(clip, 5, 160, 120);
    ASSERT_EQ(last.size(), ref.size());
    std::vector<BYTE> topDown(last.size());
    for (int r = 0; r < 120; ++r) std::memcpy(&topDown[r * 640], &last[(119 - r) * 640], 640);
    EXPECT_LE(MaxColourDiff(topDown.data(), ref.data(), 160 * 120), 2);
    // A failure left in the last result stops it before anything plays.
    tl->m_hr = E_FAIL;
    EXPECT_FALSE(tl->PlayFramesUpTo(pos, 3));
}

TEST(PreviewCapture, GrabbedFramesEqualFfmpegsDecodeOfTheSamePositions) {
    Settings settings(0);
    Window owner;
    const int w = 160, h = 120;
    const std::string clip = ClipPath(w, h, "30000/1001", 15);
    auto tl = Preview(clip, 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    ASSERT_TRUE(tl->Stop());
    struct Case {
        int frame, wanted, grabbed;
    };
    // At frame 0 one frame exists; at frame 3 four; from frame 9 on ten are taken.
    for (const Case& c : {Case{0, 1, 1}, Case{3, 4, 4}, Case{12, 10, 10}, Case{12, 2, 10}}) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " wanted " << c.wanted);
        std::vector<std::vector<BYTE>> frames(c.wanted, std::vector<BYTE>(w * h * 4, 0xCD));
        std::vector<BYTE*> ptrs;
        for (auto& f : frames) ptrs.push_back(f.data());
        ASSERT_TRUE(tl->GrabFrames(w, h, ptrs.data(), c.wanted, c.frame * tl->m_frameDuration));
        // The buffers hold the last `wanted` frames up to the position, in playing order.
        for (int i = 0; i < c.wanted; ++i) {
            const int n = c.frame - c.wanted + 1 + i;
            const std::vector<BYTE> ref = FfmpegFrame(clip, n, w, h);
            ASSERT_FALSE(ref.empty());
            EXPECT_LE(MaxColourDiff(frames[i].data(), ref.data(), w * h), 2) << "frame " << n;
        }
    }
}

TEST(PreviewCapture, SeekWithPrerollStepsIntoThePosition) {
    Settings settings(0);
    Window owner;
    const int w = 160, h = 120;
    const std::string clip = ClipPath(w, h, "30000/1001", 15);
    auto tl = Preview(clip, 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    ASSERT_TRUE(tl->Stop());
    // Frame 2: three steps from frame 0; frame 7: five steps from frame 3.
    for (auto [frame, steps] : {std::pair{2, 3}, std::pair{7, 5}, std::pair{0, 1}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(tl->SetBufferSamples(TRUE));
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (tl->m_pMediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        }
        ASSERT_TRUE(tl->SeekWithPreroll(frame * tl->m_frameDuration));
        int stepped = 0;
        while (tl->m_pMediaEvent->GetEvent(&code, &p1, &p2, 0) == S_OK) stepped += code == EC_STEP_COMPLETE;
        EXPECT_EQ(stepped, steps);
        // The frame last played is the one at the position.
        std::vector<BYTE> cur(w * h * 4);
        long size = static_cast<long>(cur.size());
        ASSERT_EQ(S_OK, tl->m_pSampleGrabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(cur.data())));
        const std::vector<BYTE> ref = FfmpegFrame(clip, frame, w, h);
        std::vector<BYTE> topDown(cur.size());
        for (int r = 0; r < h; ++r)
            std::memcpy(&topDown[r * w * 4], &cur[(h - 1 - r) * w * 4], w * 4);
        EXPECT_LE(MaxColourDiff(topDown.data(), ref.data(), w * h), 2);
        ASSERT_TRUE(tl->SetBufferSamples(FALSE));
    }
}

}  // namespace
