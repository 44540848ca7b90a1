// Test helpers for every GUI test: drive windows through injected input, run the calling
// thread's messages until nothing is left, and read or save what is on screen.
//
// Input goes through the same routing as the presenter's (capture window or the window
// under the point, focus window for keys) and is handled when the window's thread fetches
// messages: call PumpMessages after injecting on the window's own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/user/winuser.h"

namespace plat::gui::test {

// Dispatches every message waiting for the calling thread (sent, posted, input, paint;
// due timers too) until none is left; translates key messages. Leaves a WM_QUIT in the
// queue. Returns how many messages it dispatched.
int PumpMessages();
// Pumps for `ms` milliseconds (timers fire meanwhile).
int PumpFor(DWORD ms);

// Mouse in screen coordinates.
void MoveMouse(int x, int y);
void MouseDown(int x, int y, MouseButton button = MouseButton::Left);
void MouseUp(int x, int y, MouseButton button = MouseButton::Left);
// Move, press and release, then pump.
void Click(int x, int y, MouseButton button = MouseButton::Left);
void DoubleClick(int x, int y);
// Press at the start, move in `steps` steps, release at the end; all queued, then pumped
// (so a modal loop the press starts sees the rest).
void Drag(int x0, int y0, int x1, int y1, int steps = 4);
void Wheel(int x, int y, int delta);
// Key down and up, then pump, and typed text (WM_CHAR / WM_IME_CHAR).
void PressKey(UINT vk);
void TypeText(const std::wstring& text);

// The desktop composed from every visible top-level window, and one window's pixels
// (0x00RRGGBB) as its top-level surface holds them.
bool SaveDesktopPng(const std::string& path);
bool SaveWindowPng(HWND hwnd, const std::string& path);
uint32_t DesktopPixel(int x, int y);
// A pixel of a window in its client coordinates (0xFFFFFFFF outside or for a bad window).
uint32_t ClientPixel(HWND hwnd, int x, int y);
// Every pixel of a window's client area at once, row by row (0x00RRGGBB; 0 where the area
// reaches past its top-level surface); `width` and `height` take its size. Empty for a bad
// window.
std::vector<uint32_t> ClientPixels(HWND hwnd, int* width, int* height);

}  // namespace plat::gui::test
