// Visual styles as far as programs switch them off. This layer draws every control in one
// look and honours the colours a control is given either way; what it keeps is whether a
// window's visual style was removed, so a program (and a test) can ask.
#pragma once

#include "platform/gui/user/winuser.h"

typedef HANDLE HTHEME;

// SetWindowTheme(window, L"", L"") removes the window's visual style; any other pair of
// names (or nulls) gives it back. E_INVALIDARG for a window that does not exist.
HRESULT SetWindowTheme(HWND hwnd, LPCWSTR subAppName, LPCWSTR subIdList);
// Null for a window whose visual style was removed (or that does not exist); else the
// handle of the layer's one theme.
HTHEME GetWindowTheme(HWND hwnd);
