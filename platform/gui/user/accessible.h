// Accessible names: what an accessibility tool (a screen reader, a program driving this one)
// reads for a window. The window map (WindowMapText in winuser.h) ends each window's line
// with it, after the focused flag, escaped like the text.
#pragma once

#include <string>

#include "platform/gui/user/winuser.h"

namespace plat::gui {

// The name of a window: the name given with SetWindowAccessibleName; else the window's
// text (a button's or a static's without its '&' mnemonic marks); else the text of a tool
// tip whose tool is the whole window. A window that shows its text only as a picture (a
// bitmap button, a message its window draws) names it here. An empty name removes the
// given one.
void SetWindowAccessibleName(HWND hwnd, const std::wstring& name);
std::wstring WindowAccessibleName(HWND hwnd);
// Kept by the tool-tip control for a tool that is a whole window (empty: none any more).
void SetWindowToolTipName(HWND hwnd, const std::wstring& text);

}  // namespace plat::gui
