// CTVStandard: the television system a disc is authored for, as a value. Everything that
// differs between NTSC and PAL is asked of it: the picture's lines, the frame rate and frame
// durations, how the 640 × 480 menu canvas maps onto the picture, and where captions stand.
//
// The settings, the authoring script and the authoring library keep the system as an integer
// code, 0 for NTSC and 1 for PAL. A code read from a file is kept as it is, also one that names
// neither (IsKnown false): the checks that refuse an unknown system go on refusing it, and the
// values below give NTSC's answers for it.
#pragma once

#include <cstdint>
#include <numeric>

#include "platform/base/types.h"

class CTVStandard {
public:
    enum Standard { NTSC = 0, PAL = 1 };

    // A whole-number ratio (a frame rate, a scale).
    struct Ratio {
        int num;
        int den;
    };

    // The menu canvas every page, button and caption is placed on, whatever the system.
    static constexpr int kCanvasWidth = 640;
    static constexpr int kCanvasHeight = 480;

    constexpr CTVStandard() = default;  // NTSC
    constexpr CTVStandard(Standard standard) : m_code(standard) {}
    // The system stored as `code`, kept as it is.
    static constexpr CTVStandard FromCode(int code) {
        CTVStandard standard;
        standard.m_code = code;
        return standard;
    }

    // The stored code: 0 NTSC, 1 PAL, anything else as it was read.
    constexpr int Code() const { return m_code; }
    constexpr bool IsKnown() const { return m_code == NTSC || m_code == PAL; }
    constexpr bool IsNTSC() const { return m_code == NTSC; }
    constexpr bool IsPAL() const { return m_code == PAL; }
    // This system when it is NTSC or PAL, else `fallback`.
    constexpr CTVStandard KnownOr(CTVStandard fallback) const { return IsKnown() ? *this : fallback; }

    // ---- The picture ----
    constexpr int Width() const { return 720; }
    constexpr int Lines() const { return IsPAL() ? 576 : 480; }

    // ---- Time ----
    // Frames a second: 30000/1001 or 25/1.
    constexpr Ratio FrameRate() const { return IsPAL() ? Ratio{25, 1} : Ratio{30000, 1001}; }
    // The whole number of frames a second that slide shows count their chapters by: 30 or 25.
    constexpr int WholeFrameRate() const { return IsPAL() ? 25 : 30; }
    // One frame in 100-ns units (NTSC's 333 666.67 rounded): 333667 or 400000.
    constexpr int64_t FrameDuration() const { return IsPAL() ? 400000 : 333667; }
    // One frame in ticks of the 90-kHz system clock: 3003 or 3600.
    constexpr int FrameTicks() const { return IsPAL() ? 3600 : 3003; }

    // ---- The menu canvas on the picture ----
    // Picture pixels per canvas pixel across (720 / 640 = 1.125) and down (1.0 or 1.2).
    constexpr double CanvasScaleAcross() const { return static_cast<double>(Width()) / kCanvasWidth; }
    constexpr double CanvasScaleDown() const { return static_cast<double>(Lines()) / kCanvasHeight; }
    // What a picture made for the disc is shrunk by to fit the canvas: the canvas's share of the
    // picture along the side where it is smaller, 640/720 = 8/9 or 480/576 = 5/6.
    constexpr Ratio CanvasShrink() const {
        const int canvas = IsPAL() ? kCanvasHeight : kCanvasWidth, picture = IsPAL() ? Lines() : Width();
        const int common = std::gcd(canvas, picture);
        return Ratio{canvas / common, picture / common};
    }
    // Where captions are anchored on the canvas: the anchors of the nine placements lie on this
    // rectangle's corners, edge middles and centre.
    constexpr RECT CaptionArea() const {
        return IsPAL() ? RECT{80, 66, 560, 414} : RECT{82, 73, 558, 407};
    }
    // The TV safe area drawn over the canvas: its outline's first and last pixel on each side.
    static constexpr RECT SafeArea() { return RECT{40, 40, 599, 439}; }

    constexpr bool operator==(const CTVStandard& other) const { return m_code == other.m_code; }
    constexpr bool operator!=(const CTVStandard& other) const { return m_code != other.m_code; }

private:
    int m_code = NTSC;
};
