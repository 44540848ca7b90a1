// What the preview tests share: COM with the media detector, ffmpeg clips and ffmpeg's decode
// of their frames, the TV system, a headless owner window and a timeline built and rendered
// as a preview builder would.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/base/volume_ctrl.h"
#include "app/model/dvd_menu.h"
#include "app/movie/timeline/basetimeline.h"
#include "app/pictures/dib/dib.h"
#include "components/comserver/vlmediadet.h"
#include "platform/audio/mmsystem.h"
#include "platform/com/com.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"

namespace fs = std::filesystem;
namespace gt = plat::gui::test;

namespace preview_test {

// Sets up the process through the global object below, whose constructor runs before the tests
// start. COM is initialised before the class is registered with it, so tests can create the media
// detector without setup of their own.
struct Apartment {
    Apartment() {
        setenv("DVDSUITE_AUDIO", "none", 1);
        CoInitialize(nullptr);
        plat::RegisterComClass(CLSID_VlMediaDet, CreateVlMediaDet);
    }
};
// Being inline, this is one object for the whole program however many test sources include the
// header, so the setup runs once.
inline Apartment g_apartment;

// The variable must be set before any call, because a std::string cannot be built from a null
// pointer.
inline std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// A clip made once by ffmpeg under the test root: lossless RGB so that frames compare exactly.
inline std::string ClipPath(int w, int h, const std::string& rate, int frames) {
    // The name carries every parameter, so different clips never share a file: 640, 480,
    // "30000/1001" and 30 frames give clip_640x480_30_2997.mkv. The fractional rate is replaced
    // because its slash would act as a directory separator.
    const std::string path = Root() + "/clip_" + std::to_string(w) + "x" + std::to_string(h) + "_" +
                             std::to_string(frames) + "_" + (rate == "30000/1001" ? "2997" : rate) + ".mkv";
    if (!fs::exists(path)) {
        // The path sits in single quotes for the shell, and stdin comes from /dev/null so that
        // ffmpeg cannot consume the test's own input.
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                std::to_string(h) + ":rate=" + rate + " -frames:v " + std::to_string(frames) +
                                " -c:v ffv1 -pix_fmt bgr0 '" + path + "' </dev/null";
        // An empty path reports failure; callers need to check for it before using the clip.
        if (std::system(cmd.c_str()) != 0) return "";
    }
    return path;
}

inline std::wstring Win(const std::string& path) { return plat::ToWindowsPath(path); }

// ffmpeg's decode of frame `n` as top-down BGRA rows; every frame of a clip is decoded once.
inline std::vector<BYTE> FfmpegFrame(const std::string& clip, int n, int w, int h) {
    // Keyed by clip path and kept until the process ends. A failed decode is stored too, as an
    // empty vector, so later calls return an empty frame without running ffmpeg again.
    static std::map<std::string, std::vector<BYTE>> decoded;
    auto it = decoded.find(clip);
    if (it == decoded.end()) {
        const std::string out = clip + ".bgra";
        const std::string cmd =
            "ffmpeg -v error -y -i '" + clip + "' -f rawvideo -pix_fmt bgra '" + out + "' </dev/null";
        std::vector<BYTE> data;
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream in(out, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        it = decoded.emplace(clip, std::move(data)).first;
    }
    // Raw output has no header, so `w` and `h` must be the clip's real size or the offsets are
    // wrong. A 640x480 frame takes 1,228,800 bytes.
    const size_t size = static_cast<size_t>(w) * h * 4;
    // The sign is tested first because `n` becomes unsigned in the multiplication. Frame 2 at
    // 640x480 needs 3,686,400 decoded bytes; a frame beyond the end comes back empty.
    if (n < 0 || (n + 1) * size > it->second.size()) return {};
    return std::vector<BYTE>(it->second.begin() + n * size, it->second.begin() + (n + 1) * size);
}

// Largest difference of the colour channels of two BGRx pictures.
inline int MaxColourDiff(const BYTE* a, const BYTE* b, size_t pixels) {
    int worst = 0;
    // Both buffers must hold four bytes per pixel. The fourth byte is skipped because it is
    // padding in BGRx and may differ between sources. Zero means all colours match.
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[i * 4 + c] - b[i * 4 + c]));
    return worst;
}

// Replaces the timeline's settings source for the lifetime of the object and puts the previous one
// back afterwards. Nested instances must end in reverse order, as locals do, or the wrong source
// is restored.
struct Settings {
    explicit Settings(int tv) {
        // `tv` is captured by value because the lambda is called after the constructor has
        // returned.
        old = CBaseTimeline::SetSettingsSource([tv] {
            TimelineSettings s;
            s.tvStandard = CTVStandard::FromCode(tv);
            s.workFolder = Win(Root());
            return s;
        });
    }
    ~Settings() { CBaseTimeline::SetSettingsSource(old); }
    CBaseTimeline::SettingsSource old;
};

// A headless window that records "Movie End Messgae" and hands graph notifications to the
// timeline it is given.
struct Window {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // `self` is still null for messages sent during CreateWindowExW, since the pointer is
        // stored only afterwards; those go to DefWindowProcW.
        if (self && msg == UWM_MOVIE_FILTER_GRAPH_NOTIFY && self->timeline) {
            self->timeline->HandleGraphEvents();
            return 0;
        }
        if (self && msg == UWM_MOVIE_END) {
            self->ends.push_back(wp);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    Window() {
        // The static makes registration happen once per process; registering the same class name a
        // second time would fail.
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = L"PlaybackTestOwner";
            wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, L"PlaybackTestOwner", L"preview", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        // The window keeps this raw address, so the object must stay where it was constructed.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Window() { DestroyWindow(hwnd); }
    HWND hwnd = nullptr;
    // Not owned: it must point to a live timeline or be null whenever messages are dispatched.
    CBaseTimeline* timeline = nullptr;
    std::vector<WPARAM> ends;
};

// What a preview builder does: probe, one video group, one track of the whole clip, preview
// mode, render.
inline std::unique_ptr<CBaseTimeline> Preview(const std::string& clip, int kind, int timing, HWND notify, HWND owner,
                                       bool render = true) {
    auto tl = std::make_unique<CBaseTimeline>();
    tl->m_nObjectKind = kind;
    tl->m_nSourceTiming = timing;
    tl->m_bWantGrabber = TRUE;
    tl->m_hNotifyWnd = notify;
    tl->m_hOwnerWnd = owner;
    if (!tl->ProbeMediaFile(Win(clip).c_str()) || !tl->AddVideoGroup()) return nullptr;
    auto* track = new TrackDesc;
    track->kind = static_cast<uint32_t>(kind);
    auto* src = new SourceDesc;
    src->filePath = Win(clip);
    // Read only after the probe above has succeeded, and makes the source end at the clip's full
    // length.
    src->outPoint = tl->m_videoLength;
    // Matches the size of the test window, whatever the clip's own size is.
    src->placement = RECT{0, 0, 640, 480};
    track->sources.push_back(src);
    tl->m_tracks.push_back(track);
    if (!tl->BuildTracks()) return nullptr;
    tl->m_pVideoGroup->SetOutputFPS(tl->m_dFrameRate);
    if (render && !tl->RenderGraph()) return nullptr;
    return tl;
}

// Holds width and height rather than right and bottom, in the order the position getters below
// fill them. Equality and the stream operator let gtest compare rectangles and print them on a
// mismatch.
struct Rect4 {
    long l, t, w, h;
    bool operator==(const Rect4& o) const { return l == o.l && t == o.t && w == o.w && h == o.h; }
};
inline std::ostream& operator<<(std::ostream& os, const Rect4& r) {
    return os << "(" << r.l << ", " << r.t << ", " << r.w << ", " << r.h << ")";
}
inline Rect4 WindowRect(CBaseTimeline& tl) {
    // Zeroed first because the call's result is not checked: if nothing is written, the caller
    // sees (0, 0, 0, 0).
    Rect4 r{};
    tl.m_pVideoWindow->GetWindowPosition(&r.l, &r.t, &r.w, &r.h);
    return r;
}
// Gives the part of the picture being shown, in the video's own pixels, whereas WindowRect gives
// the video window's position. Both need the timeline's interface pointer to be set.
inline Rect4 SourceRect(CBaseTimeline& tl) {
    Rect4 r{};
    tl.m_pBasicVideo->GetSourcePosition(&r.l, &r.t, &r.w, &r.h);
    return r;
}

}  // namespace preview_test

using namespace preview_test;
