// The desktop's configured size and colour depth.
#pragma once

namespace plat::gui {

// The desktop's size and colour depth from the settings root's "display.ini" ([Desktop]
// Width, Height, Depth; 1024 x 768 x 32 where missing or not positive). The first desktop
// surface takes its size from it, and the depth starts as what display DCs report as
// BITSPIXEL (surfaces stay 32-bit whatever it says). ReadDesktopSetting reads the file now.
struct DesktopSetting {
    int width = 1024;
    int height = 768;
    int depth = 32;
};
DesktopSetting ReadDesktopSetting();
// The setting as read on first use.
const DesktopSetting& GetDesktopSetting();
void SetDesktopDepth(int bits);
int GetDesktopDepth();

}  // namespace plat::gui
