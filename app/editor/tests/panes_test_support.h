// Shared by the side panes' tests: the editor's place of a pane, a host window as large as the
// editor that records the registered messages the panes send, the project made with the model
// (views_test_support.h) and input helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/ui/tests/views_test_support.h"

namespace panetest {

using viewtest::BoxesDuring;
using viewtest::Key;
using viewtest::Pump;
using viewtest::SavePng;
using viewtest::Text;

// Where the editor shows its side panes, and their size.
constexpr int kPaneX = 730, kPaneY = 68, kPaneWidth = 274, kPaneHeight = 558;

// The project fixture with its host window grown to the editor's size, so that a pane sits
// where the editor puts it.
class PaneTest : public viewtest::ProjectTest {
protected:
    void SetUp() override
    {
        viewtest::ProjectTest::SetUp();
        host_.MoveWindow(0, 0, 1010, 700);
    }
    // Places a created pane as the editor does and shows it.
    void Place(CWnd& pane)
    {
        pane.MoveWindow(kPaneX, kPaneY, kPaneWidth, kPaneHeight);
        pane.ShowWindow(SW_SHOW);
        Pump();
    }
    // Clicks a point of a window's client area (screen input, then the queue).
    static void ClickClient(HWND hwnd, int x, int y)
    {
        const POINT p = viewtest::ToScreen(hwnd, x, y);
        wndtest::ClickScreen(p.x, p.y);
        Pump();
    }
    // Clicks the middle of a control of `parent`.
    static void ClickControl(HWND parent, int id)
    {
        wndtest::ClickItem(parent, id);
        Pump();
    }
    // The registered messages of one kind the host heard.
    size_t Count(UINT message) const { return host_.Of(message).size(); }
};

}  // namespace panetest
