// A menu page's buttons as the timelines read them.
#include <gtest/gtest.h>

#include "app/model/dvd_menu.h"

namespace {

TEST(DVDMenu, ButtonsByIndexAndRemoval) {
    CDVDMenu menu;
    EXPECT_EQ(menu.GetButtonCount(), 0);
    EXPECT_EQ(menu.GetButton(0), nullptr);
    auto* a = new CDVDButton;
    auto* b = new CDVDButton;
    menu.AddButton(a);
    menu.AddButton(b);
    EXPECT_EQ(menu.GetButtonCount(), 2);
    // An index just outside either end, -1 or the count itself, gives null, so callers can probe
    // without checking the range first.
    for (int i : {-1, 2}) EXPECT_EQ(menu.GetButton(i), nullptr) << i;
    EXPECT_EQ(menu.GetButton(0), a);
    EXPECT_EQ(menu.GetButton(1), b);
    EXPECT_EQ(a->GetParent(), &menu);
    // Removal closes the gap: b moves from index 1 to 0, so indices taken earlier no longer fit.
    menu.RemoveButton(a);
    EXPECT_EQ(menu.GetButtonCount(), 1);
    EXPECT_EQ(menu.GetButton(0), b);
    EXPECT_FALSE(menu.HasMovingThumbnails());
}

}  // namespace
