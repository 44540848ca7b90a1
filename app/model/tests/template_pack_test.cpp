// The shipped template pack loads whole through the facade, and every answer lies inside the
// title-safe area of the 640 × 480 menu canvas (a tenth of each side kept clear).
#include <gtest/gtest.h>

#include <set>

#include "app/model/template_manager.h"
#include "app/model/tests/pack_support.h"
#include "app/model/tests/recording_owner.h"

namespace {

namespace fs = std::filesystem;
using modeltest::BmpSize;

// A tenth of 640 is 64 and of 480 is 48, which leaves x from 64 to 576 and y from 48 to 432.
constexpr int kSafeLeft = 64, kSafeTop = 48, kSafeRight = 576, kSafeBottom = 432;

// The path must start with a drive letter and colon, as those two characters are dropped unread;
// substr throws on a text shorter than that.
std::wstring Native(const std::wstring& winPath) {
    // "C:\a\b" is "/a/b".
    std::wstring p = winPath.substr(2);
    for (auto& c : p)
        if (c == L'\\') c = L'/';
    return p;
}

// The point is the box's top left corner. Its far edge may touch the limit but not cross it: a
// picture 80 wide can start at x 496 at most, since 496 + 80 = 576.
void ExpectBoxOnCanvas(POINT pt, std::pair<int, int> size, const std::string& what) {
    EXPECT_GE(pt.x, kSafeLeft) << what;
    EXPECT_GE(pt.y, kSafeTop) << what;
    EXPECT_LE(pt.x + size.first, kSafeRight) << what;
    EXPECT_LE(pt.y + size.second, kSafeBottom) << what;
}

// For texts, whose size is not known here, only the anchor is checked. A long text may still run
// out of the area.
void ExpectPointOnCanvas(POINT pt, const std::string& what) { ExpectBoxOnCanvas(pt, {0, 0}, what); }

TEST(TemplatePack, LoadsWholeWithEveryAnswerOnTheCanvas) {
    ASSERT_TRUE(fs::is_directory(modeltest::PackDir())) << "the build draws the pack beside the program";
    modeltest::RecordingOwner owner;
    CRootTemplate root(&owner);  // the templates beside the program
    ASSERT_EQ(root.LoadTemplates(), 1);
    EXPECT_TRUE(owner.events.empty()) << "no type lacks its templates";

    // Bad templates are left out without a message, so the loaded count is later compared with the
    // number of folders on disk. A template that failed to load shows up there.
    const size_t menuFolders = modeltest::PackFolders("MenuTemplate").size();
    const size_t musicFolders = modeltest::PackFolders("MusicTemplate").size();
    EXPECT_GE(menuFolders, 3u);
    EXPECT_GE(musicFolders, 2u);

    for (int kind : {TEMPLATE_KIND_MENU, TEMPLATE_KIND_MUSICMENU}) {
        CTemplateManager* manager = root.SelectKind(kind);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(static_cast<size_t>(manager->GetCount()), kind == TEMPLATE_KIND_MENU ? menuFolders : musicFolders);
        std::set<std::wstring> names;
        for (int i = 0; i < manager->GetCount(); ++i) {
            const CTemplate* t = manager->GetAt(i);
            // The manager sorts by Index, so an Index equal to its position means the numbers run
            // 0, 1, 2 without gap or duplicate.
            EXPECT_EQ(t->m_nIndex, i);  // distinct Indexes from 0
            names.insert(t->GetName());
            // Kana and kanji have codes above 0x3000, Latin letters far below it.
            EXPECT_TRUE(t->GetName()[0] > 0x3000) << "a Japanese name";
            // The facade answers from the template with this Index, so it must be set before any
            // query on root below.
            root.m_nCurTemplateIndex = t->m_nIndex;
            const std::string what = fs::path(t->GetFolder().substr(2)).parent_path().filename().string();

            CString path;
            const auto frame = BmpSize(Native(root.GetFramePath(path).GetString()));
            // The later box checks rely on this size; an unreadable picture would make them
            // meaningless, so the test stops here.
            ASSERT_GT(frame.first, 0) << what;
            const auto mark = BmpSize(Native(root.GetReturnPath(path).GetString()));
            ASSERT_GT(mark.first, 0) << what;
            RECT rc{};
            root.GetContentRect(rc);
            // The content rectangle is measured from the frame picture's own corner, not the
            // canvas, and must not be empty.
            EXPECT_TRUE(rc.left >= 0 && rc.top >= 0 && rc.right <= frame.first && rc.bottom <= frame.second &&
                        rc.left < rc.right && rc.top < rc.bottom)
                << what;
            // This grey is what the facade answers without a template, so meeting it would suggest
            // the template's own colour was not used.
            for (COLORREF c : {root.GetSelectColor(), root.GetActionColor()}) EXPECT_NE(c, 0x808080u) << what;

            const int patterns = kind == TEMPLATE_KIND_MENU ? t->GetPatternCount() : 1;
            const int rows = kind == TEMPLATE_KIND_MENU ? 6 : 16;
            if (kind == TEMPLATE_KIND_MENU) {
                EXPECT_GE(patterns, 3) << what;
                // The number the definition declares and the number really loaded are separate
                // values, and a pattern that failed would make them differ.
                EXPECT_EQ(t->GetLoadedPatternCount(), patterns) << what;
            }
            for (int p = 0; p < patterns; ++p) {
                root.SelectPattern(p);
                POINT pt{};
                ExpectPointOnCanvas(root.GetMenuTitlePos(pt), what);
                ExpectBoxOnCanvas(root.GetReturnPos(pt), mark, what);
                for (int code : {root.GetMenuTitleBasePos(), root.GetButtonTitleBasePos()}) {
                    EXPECT_GE(code, 0) << what;
                    EXPECT_LE(code, 8) << what;
                }
                // A layout exists for each number of buttons r, with places 0 to r - 1. For a menu
                // that makes 1 + 2 + ... + 6 = 21 positions per pattern, for music 136.
                for (int r = 1; r <= rows; ++r)
                    for (int c = 0; c < r; ++c) {
                        ASSERT_TRUE(root.GetButtonPos(pt, c, r)) << what << " row " << r;
                        ExpectBoxOnCanvas(pt, frame, what + " row " + std::to_string(r));
                    }
                EXPECT_FALSE(root.GetButtonPos(pt, 0, rows + 1)) << what;
            }
            if (kind == TEMPLATE_KIND_MUSICMENU) {
                // The entry page has its own kind but shares the manager, so the current template
                // stays selected. The kind is set back afterwards so the next template is again
                // queried as a music menu.
                root.SelectKind(TEMPLATE_KIND_MUSICENTRY);
                using PointQuery = POINT& (CRootTemplate::*)(POINT&) const;
                for (PointQuery q : {&CRootTemplate::GetMusicNamePos, &CRootTemplate::GetArtistNamePos,
                                     &CRootTemplate::GetMusicLengthPos, &CRootTemplate::GetMemoPos}) {
                    POINT pt{};
                    ExpectPointOnCanvas((root.*q)(pt), what);
                }
                POINT pt{};
                ExpectBoxOnCanvas(root.GetLeftArrowPos(pt), BmpSize(Native(root.GetLeftArrowPath(path).GetString())), what);
                ExpectBoxOnCanvas(root.GetRightArrowPos(pt), BmpSize(Native(root.GetRightArrowPath(path).GetString())), what);
                ExpectBoxOnCanvas(root.GetMusicReturnPos(pt), BmpSize(Native(root.GetEntryReturnPath(path).GetString())), what);
                root.SelectKind(TEMPLATE_KIND_MUSICMENU);
            }
        }
        // A set keeps equal names once, so a repeated name makes it smaller than the template
        // count.
        EXPECT_EQ(names.size(), static_cast<size_t>(manager->GetCount())) << "names differ";
    }

    // The calendar templates load too, though the facade leaves them alone.
    CTemplateManager calendar(TEMPLATE_TYPE_CALENDAR);
    EXPECT_EQ(calendar.Load(TEMPLATE_TYPE_CALENDAR), 0);
    EXPECT_EQ(static_cast<size_t>(calendar.GetCount()), modeltest::PackFolders("CalendarTemplate").size());
    EXPECT_GE(calendar.GetCount(), 1);
}

}  // namespace
