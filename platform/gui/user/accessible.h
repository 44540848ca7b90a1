// Accessible names: what an accessibility tool (a screen reader, a program driving this one)
// reads for a window. The window map (WindowMapText in winuser.h) ends each window's line
// with it, after the focused flag, escaped like the text.
#pragma once

#include <string>

#include "platform/gui/user/winuser.h"

namespace plat::gui {

// The name of a window: the name given with SetWindowAccessibleName; else the window's
// text (a button's or a static's without its '&' mnemonic marks); else the text of a tool
// tip whose tool is the whole window; else, for a button, the text label that follows it.
// A control whose text is its value (an edit, a combo box, a list, a tree, a slider) is
// named by the text label just before it instead, else by its tool tip. A button its owner
// draws is named by its tool tip ahead of its text (its face shows, not its text). A window
// that shows its text only as a picture (a bitmap button, a message its window draws)
// names it here. An empty name removes the given one.
void SetWindowAccessibleName(HWND hwnd, const std::wstring& name);
std::wstring WindowAccessibleName(HWND hwnd);
// Kept by the tool-tip control for a tool that is a whole window (empty: none any more).
void SetWindowToolTipName(HWND hwnd, const std::wstring& text);

}  // namespace plat::gui
