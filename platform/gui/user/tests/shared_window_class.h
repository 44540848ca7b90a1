// The plain window class that the shared window property tests and their second process
// publish windows of.
#pragma once

#include "platform/gui/user/winuser.h"

inline LPCWSTR SharedTestClass()
{
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.lpszClassName = L"SharedWindowTest";
        return ::RegisterClassW(&wc) != 0;
    }();
    return registered ? L"SharedWindowTest" : nullptr;
}
