// Timelines previewed: the playback graph rendered from a built timeline, the video window
// in its four display modes, the transport on ffmpeg clips, graph events, saved frames,
// menu overlays in a headless owner window, release and rebuild.
#include "app/movie/tests/playback_support.h"

namespace {

TEST(PreviewWindow, DisplayModesPlaceThePictureAsTheTablesSay) {
    struct Case {
        int tv, w, h, mode;
        Rect4 window, source;
    };
    const Case cases[] = {
        // NTSC 640 × 480: the display frame is 640 × 426 at (0, 27).
        {0, 720, 480, 0, {0, 27, 640, 426}, {0, 0, 720, 480}},
        {0, 720, 480, 1, {0, 27, 640, 426}, {0, 0, 720, 480}},
        {0, 720, 480, 2, {0, 27, 640, 426}, {0, 0, 720, 480}},
        {0, 704, 480, 1, {7, 27, 625, 426}, {0, 0, 704, 480}},
        {0, 704, 480, 2, {7, 27, 625, 426}, {0, 0, 704, 480}},
        {0, 704, 480, 3, {0, 27, 640, 426}, {0, 5, 704, 470}},
        // Half-width pictures count double across; 352 × 576 does not.
        {0, 352, 480, 1, {7, 27, 625, 426}, {0, 0, 352, 480}},
        {0, 352, 480, 2, {7, 27, 625, 426}, {0, 0, 352, 480}},
        {0, 352, 576, 2, {190, 27, 260, 426}, {0, 0, 352, 576}},
        // PAL: the frame is 600 × 480 at (20, 0) and every mode shows the whole picture there.
        {1, 720, 576, 0, {20, 0, 600, 480}, {0, 0, 720, 576}},
        {1, 720, 576, 1, {20, 0, 600, 480}, {0, 0, 720, 576}},
        {1, 720, 576, 2, {20, 0, 600, 480}, {0, 0, 720, 576}},
        {1, 720, 576, 3, {20, 0, 600, 480}, {0, 0, 720, 576}},
    };
    Window owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tv " << c.tv << " " << c.w << "x" << c.h << " mode " << c.mode);
        Settings settings(c.tv);
        const std::string clip = ClipPath(c.w, c.h, c.tv ? "25" : "30000/1001", 2);
        ASSERT_FALSE(clip.empty());
        auto tl = Preview(clip, 1, 0, owner.hwnd, owner.hwnd);
        ASSERT_TRUE(tl);
        ASSERT_TRUE(tl->SetupVideoWindow(owner.hwnd, owner.hwnd));
        // A movie's window starts centred at its TV system's size.
        EXPECT_EQ(WindowRect(*tl), c.tv ? (Rect4{20, 0, 600, 480}) : (Rect4{0, 27, 640, 426}));
        ASSERT_TRUE(tl->ApplyDisplayMode(c.mode));
        EXPECT_EQ(WindowRect(*tl), c.window);
        EXPECT_EQ(SourceRect(*tl), c.source);
        long visible = 0;
        tl->m_pVideoWindow->get_Visible(&visible);
        EXPECT_EQ(visible, OATRUE);
        // Modes outside 0..3 answer FALSE and change nothing.
        for (int bad : {-1, 4}) {
            EXPECT_FALSE(tl->ApplyDisplayMode(bad));
            EXPECT_EQ(tl->m_nDisplayMode, c.mode);
            EXPECT_EQ(WindowRect(*tl), c.window);
        }
    }
}

// The path of the graph file an earlier version left at the root of C: on every run.
std::string DebugGraphPath() { return plat::ToNativePath(L"c:\\degub.grf"); }

TEST(PreviewTransport, StepsStopsAndRunsAtBothFrameRates) {
    struct Case {
        int tv;
        const char* rate;
        int64_t step;
    };
    const Case cases[] = {{0, "30000/1001", 333667}, {1, "25", 400000}};
    Window owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Settings settings(c.tv);
        const std::string clip = ClipPath(160, 120, c.rate, 10);
        auto tl = Preview(clip, 1, 0, owner.hwnd, owner.hwnd);
        ASSERT_TRUE(tl);
        ASSERT_TRUE(tl->SetupVideoWindow(owner.hwnd, owner.hwnd));
        LONGLONG duration = 0;
        int64_t pos = -1;
        ASSERT_EQ(S_OK, tl->m_pMediaSeeking->GetDuration(&duration));

        ASSERT_TRUE(tl->Stop());
        EXPECT_EQ(tl->m_nPlayState, 2);
        ASSERT_TRUE(tl->QueryCurrentPosition(&pos));
        EXPECT_EQ(pos, 0);
        EXPECT_FALSE(tl->QueryCurrentPosition(nullptr));

        // Forward, forward, back; back at the start stays at 0.
        const int64_t expected[] = {c.step, 2 * c.step, c.step, 0, 0};
        const bool forward[] = {true, true, false, false, false};
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(forward[i] ? tl->StepForward() : tl->StepBackward());
            ASSERT_TRUE(tl->QueryCurrentPosition(&pos));
            EXPECT_EQ(pos, expected[i]) << "step " << i;
            EXPECT_EQ(tl->m_nPlayState, 2);
        }

        // Past the end: the last frame; a step forward there reaches the end and stays.
        ASSERT_TRUE(tl->StopAt(duration + 50000000));
        ASSERT_TRUE(tl->QueryCurrentPosition(&pos));
        EXPECT_EQ(pos, duration - tl->m_frameDuration);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(tl->StepForward());
            ASSERT_TRUE(tl->QueryCurrentPosition(&pos));
            EXPECT_EQ(pos, duration);
        }

        // A seek to one point: start and stop there.
        ASSERT_TRUE(tl->SeekToPoint(3 * c.step));
        ASSERT_TRUE(tl->QueryCurrentPosition(&pos));
        EXPECT_EQ(pos, 3 * c.step);
        LONGLONG stop = 0;
        tl->m_pMediaSeeking->GetStopPosition(&stop);
        EXPECT_EQ(stop, 3 * c.step);
        LONGLONG all = duration;
        tl->m_pMediaSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &all, AM_SEEKING_AbsolutePositioning);

        // Run answers by its own result, whatever failed before it.
        tl->m_hr = E_FAIL;
        EXPECT_TRUE(tl->Run());
        EXPECT_EQ(tl->m_nPlayState, 1);
        // Stopping while running seeks and leaves the graph for the caller to run again.
        EXPECT_TRUE(tl->StopAt(c.step));
        EXPECT_EQ(tl->m_nPlayState, 1);
        ASSERT_TRUE(tl->Stop());
        EXPECT_EQ(tl->m_nPlayState, 2);
        EXPECT_FALSE(fs::exists(DebugGraphPath()));
    }
}

TEST(PreviewTransport, WithoutAGraphEveryCallAnswersFalse) {
    CBaseTimeline tl;
    int64_t pos = 0;
    EXPECT_FALSE(tl.Run());
    EXPECT_FALSE(tl.Pause());
    EXPECT_FALSE(tl.Stop());
    EXPECT_FALSE(tl.StopAt(0));
    EXPECT_FALSE(tl.StepForward());
    EXPECT_FALSE(tl.StepBackward());
    EXPECT_FALSE(tl.QueryCurrentPosition(&pos));
    EXPECT_FALSE(tl.SeekToPoint(0));
    EXPECT_FALSE(tl.SetBufferSamples(TRUE));
    EXPECT_EQ(tl.HandleGraphEvents(), E_FAIL);
    EXPECT_FALSE(tl.ApplyDisplayMode(1));
    // No video group: a grabber cannot be inserted, so the render fails.
    tl.m_bWantGrabber = TRUE;
    EXPECT_FALSE(tl.RenderGraph());
    EXPECT_TRUE(tl.ReleaseGraph());
}

int ColourDistance(DWORD a, DWORD b) {
    int worst = 0;
    for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(static_cast<int>((a >> (8 * c)) & 0xFF) - static_cast<int>((b >> (8 * c)) & 0xFF)));
    return worst;
}

struct BmpHeader {
    std::vector<BYTE> bytes;
    uint32_t U32(size_t at) const {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
};
BmpHeader ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return BmpHeader{std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

TEST(PreviewCapture, SavedFramesHaveTheirHeadersSizesAndPictures) {
    Settings settings(0);
    Window owner;
    const int w = 160, h = 120;
    const std::string clip = ClipPath(w, h, "30000/1001", 15);
    auto tl = Preview(clip, 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    ASSERT_TRUE(tl->Stop());
    ASSERT_TRUE(tl->m_pGrabCBPlay);
    // The first picture reaches the callback once the paused graph has cued it.
    for (int i = 0; i < 500 && tl->m_pGrabCBPlay->GetLastBuffer().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(tl->m_pGrabCBPlay->GetLastBuffer().empty());
    ASSERT_EQ(SetSpeakerMute(0), 1);

    // A frame handed over by the playback callback while the capture waits for one: a plain
    // colour, fed by this test as soon as the frame is wanted; the speaker is muted meanwhile.
    std::atomic<DWORD> mutedDuring{7};
    std::thread feeder([&] {
        for (int i = 0; i < 500 && !tl->m_pGrabCBPlay->IsFrameWanted(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DWORD m = 0;
        GetSpeakerMute(&m);
        mutedDuring = m;
        std::vector<BYTE> frame(w * h * 4);
        for (size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = 0x30;      // blue
            frame[i + 1] = 0x60;  // green
            frame[i + 2] = 0x90;  // red
        }
        tl->m_pGrabCBPlay->BufferCB(0, frame.data(), static_cast<long>(frame.size()));
    });
    const std::string fed = Root() + "/fed.bmp";
    ASSERT_TRUE(tl->SaveFrameBitmap24(Win(fed).c_str(), 80, 60));
    feeder.join();
    EXPECT_EQ(mutedDuring.load(), 1u);
    DWORD muted = 7;
    ASSERT_EQ(GetSpeakerMute(&muted), 1);
    EXPECT_EQ(muted, 0u);
    BmpHeader b = ReadFile(fed);
    ASSERT_GE(b.bytes.size(), 54u);
    EXPECT_EQ(b.bytes[0], 'B');
    EXPECT_EQ(b.bytes[1], 'M');
    EXPECT_EQ(b.U32(2), 54u + 80 * 3 * 60);
    EXPECT_EQ(b.U32(10), 54u);
    EXPECT_EQ(b.U32(14), 40u);
    EXPECT_EQ(b.U32(18), 80u);
    EXPECT_EQ(b.U32(22), 60u);
    EXPECT_EQ(b.U16(28), 24);
    EXPECT_EQ(b.bytes.size(), 54u + 80 * 3 * 60);
    CDIB dib;
    ASSERT_TRUE(dib.Load(Win(fed).c_str()));
    EXPECT_LE(ColourDistance(dib.GetPixel(40, 30), 0x906030u), 2);

    // No new frame comes while paused: after the wait the last frame recorded is saved, as
    // a 32-bit picture of the asked size.
    const std::string last = Root() + "/last.bmp";
    ASSERT_TRUE(tl->SaveFrameBitmap(Win(last).c_str(), w, h));
    b = ReadFile(last);
    ASSERT_GE(b.bytes.size(), 54u);
    EXPECT_EQ(b.U32(2), 54u + w * 4 * h);
    EXPECT_EQ(b.U16(28), 32);
    EXPECT_EQ(b.U32(18), static_cast<uint32_t>(w));
    ASSERT_TRUE(dib.Load(Win(last).c_str()));
    EXPECT_EQ(dib.GetPixel(w / 2, h / 2) & 0xFFFFFF, 0x906030u);
    EXPECT_EQ(dib.GetPixel(0, 0) & 0xFFFFFF, 0x906030u);
}

TEST(PreviewEvents, AClipsEndSendsMovieEndWithEachKindsParameter) {
    Settings settings(0);
    Window owner;
    auto tl = Preview(ClipPath(160, 120, "30000/1001", 4), 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    owner.timeline = tl.get();
    ASSERT_TRUE(tl->SetupVideoWindow(owner.hwnd, owner.hwnd));
    CDVDMenu menu;
    auto* first = new CDVDButton;
    auto* last = new CDVDButton;
    menu.AddButton(first);
    menu.AddButton(last);
    int title = 0;
    struct Case {
        int kind;
        void* owner;
        WPARAM expected;
    };
    const Case cases[] = {
        {0, &title, reinterpret_cast<WPARAM>(&title)},
        {1, &title, reinterpret_cast<WPARAM>(&title)},
        {5, &title, reinterpret_cast<WPARAM>(&title)},
        {2, static_cast<CDVDItem*>(&menu), reinterpret_cast<WPARAM>(last)},
        // Any other kind: the event's first parameter (S_OK for a completed clip).
        {7, &title, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        tl->m_nObjectKind = c.kind;
        tl->m_pOwner = c.owner;
        owner.ends.clear();
        ASSERT_TRUE(tl->Stop());
        gt::PumpMessages();
        owner.ends.clear();
        ASSERT_TRUE(tl->Run());
        for (int i = 0; i < 500 && owner.ends.empty(); ++i) gt::PumpFor(10);
        ASSERT_EQ(owner.ends.size(), 1u);
        EXPECT_EQ(owner.ends[0], c.expected);
    }
    owner.timeline = nullptr;
}

TEST(PreviewWindow, MenuOverlayShowsTheHighlightInTheMaskArea) {
    Settings settings(0);
    Window owner;
    // A grey page with a mask that is opaque in one rectangle, coloured red.
    const std::string clip = Root() + "/grey_640x480.mkv";
    if (!fs::exists(clip)) {
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=0x808080:size=640x480:rate=25 -frames:v 3 "
                               "-c:v ffv1 -pix_fmt bgr0 '" + clip + "' </dev/null").c_str()),
                  0);
    }
    CDIB mask;
    ASSERT_TRUE(mask.CreateFilled(640, 480, 0));
    for (int y = 150; y < 300; ++y)
        for (int x = 200; x < 400; ++x)
            reinterpret_cast<uint32_t*>(mask.GetBits())[(479 - y) * 640 + x] = 0xFFFFFFFF;
    auto tl = Preview(clip, 0, 1, owner.hwnd, owner.hwnd, false);
    ASSERT_TRUE(tl);
    tl->m_pOverlayMask = &mask;
    tl->m_crOverlay = RGB(255, 0, 0);
    ASSERT_TRUE(tl->RenderGraph());
    ASSERT_TRUE(tl->m_pGrabCB);
    // The display window places the mask over the page.
    tl->m_pGrabCB->SetOverlayPosition(0, 0);
    ASSERT_TRUE(tl->SetupVideoWindow(owner.hwnd, owner.hwnd));
    ASSERT_TRUE(tl->ApplyDisplayMode(0));
    ASSERT_TRUE(tl->Stop());
    for (int i = 0; i < 100 && (gt::ClientPixel(owner.hwnd, 100, 240) & 0xFFFFFF) == 0xFFFFFF; ++i) gt::PumpFor(20);
    const std::string png = Root() + "/menu_overlay.png";
    ASSERT_TRUE(gt::SaveWindowPng(owner.hwnd, png));
    if (const char* keep = std::getenv("DVDSUITE_PNG_DIR")) fs::copy_file(png, std::string(keep) + "/menu_overlay.png", fs::copy_options::overwrite_existing);
    // Mode 0 under NTSC: the page fills 640 × 426 at (0, 27); the mask rectangle lands at
    // (200, 27 + 150 × 426 / 480).
    const int top = 27 + 150 * 426 / 480, bottom = 27 + 300 * 426 / 480;
    // The opaque mask gives the colour exactly and the clear mask keeps the page's 0x80.
    EXPECT_EQ(gt::ClientPixel(owner.hwnd, 300, (top + bottom) / 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(gt::ClientPixel(owner.hwnd, 210, top + 3) & 0xFFFFFF, 0xFF0000u);
    for (auto [x, y] : {std::pair{100, 240}, std::pair{500, (top + bottom) / 2}, std::pair{300, top - 10},
                        std::pair{300, bottom + 10}})
        EXPECT_EQ(gt::ClientPixel(owner.hwnd, x, y) & 0xFFFFFF, 0x808080u) << x << ", " << y;
    // Above and below the 640 × 426 frame the owner's own white background shows.
    EXPECT_EQ(gt::ClientPixel(owner.hwnd, 300, 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(gt::ClientPixel(owner.hwnd, 300, 470) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(PreviewGraph, RebuildKeepsWindowAndModeAndReleasedTimelinesRebuild) {
    Settings settings(0);
    Window owner;
    const std::string clip = ClipPath(704, 480, "30000/1001", 2);
    auto tl = Preview(clip, 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    ASSERT_TRUE(tl->SetupVideoWindow(owner.hwnd, owner.hwnd));
    ASSERT_TRUE(tl->ApplyDisplayMode(2));
    ASSERT_TRUE(tl->Stop());
    const Rect4 before = WindowRect(*tl);
    // Moved away, the window goes back to its place in the display mode.
    tl->m_pVideoWindow->SetWindowPosition(1, 2, 3, 4);
    ASSERT_TRUE(tl->ReapplyVideoWindow());
    EXPECT_EQ(WindowRect(*tl), before);
    ASSERT_TRUE(tl->RebuildGraph(TRUE));
    EXPECT_EQ(tl->m_nDisplayMode, 2);
    EXPECT_EQ(WindowRect(*tl), before);
    OAHWND o = 0;
    tl->m_pVideoWindow->get_Owner(&o);
    EXPECT_EQ(reinterpret_cast<HWND>(o), owner.hwnd);
    EXPECT_EQ(tl->m_nPlayState, 2);
    // Hidden and shown again in the owner window.
    ASSERT_TRUE(tl->ShowVideoWindow(FALSE));
    long shown = OATRUE;
    tl->m_pVideoWindow->get_Visible(&shown);
    EXPECT_EQ(shown, OAFALSE);
    ASSERT_TRUE(tl->ShowVideoWindow(TRUE));
    tl->m_pVideoWindow->get_Visible(&shown);
    EXPECT_EQ(shown, OATRUE);
    tl->m_pVideoWindow->get_Owner(&o);
    EXPECT_EQ(reinterpret_cast<HWND>(o), owner.hwnd);
    // Rebuilt without showing: the window is hidden.
    ASSERT_TRUE(tl->RebuildGraph(FALSE));
    long visible = OATRUE;
    tl->m_pVideoWindow->get_Visible(&visible);
    EXPECT_EQ(visible, OAFALSE);

    // Released with the timeline: built again from scratch, it renders and plays.
    ASSERT_TRUE(tl->ReleaseGraph());
    EXPECT_EQ(tl->m_pTimeline, nullptr);
    EXPECT_EQ(tl->m_pGraph, nullptr);
    ASSERT_TRUE(tl->CreateTimeline());
    ASSERT_TRUE(tl->ClearTracks());
    tl->m_hNotifyWnd = owner.hwnd;
    tl->m_hOwnerWnd = owner.hwnd;
    ASSERT_TRUE(tl->ProbeMediaFile(Win(clip).c_str()));
    ASSERT_TRUE(tl->AddVideoGroup());
    auto* track = new TrackDesc;
    track->kind = 1;
    auto* src = new SourceDesc;
    src->filePath = Win(clip);
    src->outPoint = tl->m_videoLength;
    track->sources.push_back(src);
    tl->m_tracks.push_back(track);
    ASSERT_TRUE(tl->BuildTracks());
    ASSERT_TRUE(tl->RenderGraph());
    ASSERT_TRUE(tl->SetupVideoWindow(owner.hwnd, owner.hwnd));
    EXPECT_TRUE(tl->Stop());
    EXPECT_TRUE(tl->StepForward());
}

// A media control whose Stop fails, laid over a rendered graph's own.
struct StuckControl : plat::ComObject<IMediaControl> {
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT Run() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Stop() override { return E_FAIL; }
    HRESULT GetState(LONG, OAFilterState* s) override {
        if (s) *s = 0;
        return S_OK;
    }
    HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override { return E_NOTIMPL; }
};

TEST(PreviewGraph, AGraphThatCannotStopIsReleasedAllTheSame) {
    Settings settings(0);
    Window owner;
    auto tl = Preview(ClipPath(160, 120, "25", 2), 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    ASSERT_TRUE(tl->Stop());
    tl->m_pMediaControl->Stop();
    tl->m_pMediaControl->Release();
    tl->m_pMediaControl = new StuckControl;
    EXPECT_FALSE(tl->ReleaseGraph());
    EXPECT_EQ(tl->m_pMediaControl, nullptr);
    EXPECT_EQ(tl->m_pGraph, nullptr);
    EXPECT_EQ(tl->m_pRenderEngine, nullptr);
    EXPECT_EQ(tl->m_pTimeline, nullptr);
    EXPECT_EQ(tl->m_pSampleGrabber, nullptr);
    EXPECT_EQ(tl->m_pGrabCBPlay, nullptr);
    EXPECT_EQ(tl->m_pGraphSite, nullptr);
    EXPECT_EQ(tl->m_hOwnerWnd, nullptr);
    EXPECT_FALSE(tl->m_bVideoFound);
}

TEST(PreviewGraph, UtilitiesFindPinsRegisterAndSaveTheGraph) {
    Settings settings(0);
    Window owner;
    auto tl = Preview(ClipPath(160, 120, "25", 2), 1, 0, owner.hwnd, owner.hwnd);
    ASSERT_TRUE(tl);
    IPin* in = nullptr;
    ASSERT_EQ(S_OK, GetFilterPin(tl->m_pGrabberFilter, PINDIR_INPUT, 0, &in));
    EXPECT_EQ(GetInputPin(tl->m_pGrabberFilter, 0), in);
    IPin* first = GetFirstPin(tl->m_pGrabberFilter, PINDIR_OUTPUT);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetOutputPin(tl->m_pGrabberFilter, 0), first);
    EXPECT_EQ(GetOutputPin(tl->m_pGrabberFilter, 1), nullptr);
    IPin* none = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(GetFilterPin(tl->m_pGrabberFilter, PINDIR_INPUT, 1, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    first->Release();
    in->Release();

    DWORD cookie = 0;
    EXPECT_EQ(CBaseTimeline::AddGraphToRot(tl->m_pGraph, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(RemoveGraphFromRot(cookie), S_OK);

    const std::string grf = Root() + "/preview.grf";
    EXPECT_FALSE(SaveGraphFile(nullptr, Win(grf).c_str()));
    EXPECT_FALSE(SaveGraphFile(tl->m_pGraph, nullptr));
    ASSERT_TRUE(SaveGraphFile(tl->m_pGraph, Win(grf).c_str()));
    std::ifstream in2(grf);
    const std::string text((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"Grabber\""), std::string::npos);
    EXPECT_NE(text.find("\"Video Renderer\""), std::string::npos);

    // Half up from the truncation toward zero.
    struct R {
        double x;
        int64_t r;
    };
    for (const R& c : {R{333666.6667, 333667}, R{400000.0, 400000}, R{2.4999, 2}, R{2.5, 3}, R{-2.5, -2}})
        EXPECT_EQ(RoundToInt64(c.x), c.r) << c.x;
}

}  // namespace
