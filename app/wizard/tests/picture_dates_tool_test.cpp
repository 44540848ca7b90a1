// Pictures made by ImageMagick with shooting dates written by exiftool group into the days
// the dates name (local time), pictures without a date by their file time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "app/wizard/ez_picture_build.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/base/text.h"
#include "platform/imaging/gdiplus.h"

using namespace wiztest;

namespace {

// Checks the day grouping on real image files made by command-line tools. The test creates the
// images, writes shooting dates into some and sets the file time of the others, then adds the
// whole folder to a CPicDateList that asks CEZPictureBuild::ShootingTime for dates. It reads the
// tree back as one text line per day. The time zone is fixed first, because both the file times
// and the expected days are local.
bool OnCi() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }
// `command -v` succeeds for a name found on the PATH and for the full path of an executable, so
// both forms of the ImageMagick command can be checked.
bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Sets TZ for the whole process while it lives and puts the earlier state back at scope end, also
// when an assertion leaves the test early.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        // The value is copied because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        // Makes the C library take over the new TZ.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    // Tells a TZ that was unset from one that was empty, so the destructor knows whether to
    // restore or remove it.
    bool m_had = false;
};

class WizardPictureDates : public frametest::FrameTest {};

TEST_F(WizardPictureDates, ExifDatesGroupIntoTheirLocalDays)
{
    // ImageMagick 7 installs `magick`, while version 6 has `convert`. If neither exists, the check
    // below finds the fallback path missing.
    const std::string magick = Have("magick") ? "magick" : "/usr/bin/convert";
    for (const std::string& tool : {std::string("exiftool"), magick})
        if (!Have(tool)) {
            // A missing tool fails the run on CI but skips it elsewhere. Both macros return from
            // the test, before any window or GDI+ needs releasing.
            if (OnCi()) FAIL() << tool << " is needed";
            GTEST_SKIP() << tool << " missing";
        }
    // POSIX zone strings count westward, so JST-9 means nine hours ahead of UTC, without daylight
    // saving.
    ScopedTimeZone tz("JST-9");
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    CWnd owner;
    owner.CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr);
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD, CRect(0, 0, 200, 200), &owner, 10580));
    {
        const std::string dir = temp_ + "/shots";
        std::filesystem::create_directories(dir + "/sub");
        // Half past midnight in Tokyo is the day before in UTC: the day must be the local one.
        struct Shot {
            // Path below `dir`. sub/b.JPEG also covers a sub-folder and an upper-case extension;
            // it has to land on the same day as a.jpg.
            const char* name;
            const char* exif;  // null: no shooting date
        } shots[] = {{"a.jpg", "2005:03:07 00:30:00"}, {"sub/b.JPEG", "2005:03:07 23:59:59"},
                     {"c.jpg", "2006:12:31 12:00:00"}, {"plain.jpg", nullptr}, {"d.bmp", nullptr}};
        for (const Shot& s : shots) {
            const std::string path = dir + "/" + s.name;
            ASSERT_EQ(Shell(magick + " -size 32x24 gradient:red-blue '" + path + "'"), 0) << s.name;
            if (s.exif) {
                // Without -overwrite_original, exiftool would leave a copy named a.jpg_original in
                // the folder being added.
                ASSERT_EQ(Shell("exiftool -q -overwrite_original '-DateTimeOriginal=" + std::string(s.exif) + "' '" +
                                path + "'"),
                          0);
            }
        }
        // The undated ones carry the file time of 2004-08-15 noon, local.
        struct tm t {};
        // Years count from 1900 and months from 0, so 104 and 7 are August 2004; -1 lets mktime
        // work out daylight saving.
        t.tm_year = 104, t.tm_mon = 7, t.tm_mday = 15, t.tm_hour = 12, t.tm_isdst = -1;
        const time_t when = mktime(&t);
        for (const char* name : {"plain.jpg", "d.bmp"}) {
            struct utimbuf u {when, when};
            // Done after the images are written, since writing a file sets its modification time
            // anew.
            ASSERT_EQ(utime((dir + "/" + name).c_str(), &u), 0);
        }
        // Declared in this inner block so that it is destroyed before the tree it points to.
        CPicDateList list(&tree);
        list.Reset();
        // Set before AddPath, which sorts the files into days.
        list.SetTimeCallback(CEZPictureBuild::ShootingTime, 0);
        ASSERT_EQ(list.AddPath(frametest::Win(dir), nullptr), kPicAddHandled);
        // Every day with the file names it holds.
        std::vector<std::string> days;
        for (HTREEITEM y = tree.GetRootItem(); y; y = tree.GetNextSiblingItem(y))
            for (HTREEITEM m = tree.GetChildItem(y); m; m = tree.GetNextSiblingItem(m))
                for (HTREEITEM d = tree.GetChildItem(m); d; d = tree.GetNextSiblingItem(d)) {
                    std::string line = plat::WideToUtf8((tree.GetItemText(y) + tree.GetItemText(m) + tree.GetItemText(d)).GetString());
                    std::vector<std::string> names;
                    int n = 0;
                    // The first call, without a buffer, yields the count; the second fills a
                    // vector of that size.
                    list.GetPictures(d, nullptr, &n);
                    std::vector<LPCWSTR> paths(static_cast<size_t>(n));
                    list.GetPictures(d, paths.data(), &n);
                    for (LPCWSTR p : paths) {
                        std::wstring w = p;
                        // Without a separator find_last_of returns npos, and npos + 1 wraps to 0,
                        // which keeps the whole text.
                        names.push_back(plat::WideToUtf8(w.substr(w.find_last_of(L"\\/") + 1)));
                    }
                    // Sorted because the order within a day is not under test. The days themselves
                    // are left in tree order, so the comparison below also checks that they run
                    // from oldest to newest.
                    std::sort(names.begin(), names.end());
                    for (const std::string& name : names) line += " " + name;
                    days.push_back(line);
                }
        EXPECT_EQ(days, std::vector<std::string>({"2004年08月15日 d.bmp plain.jpg", "2005年03月07日 a.jpg b.JPEG",
                                                  "2006年12月31日 c.jpg"}));
    }
    // The child window goes before its owner, and GDI+ is shut down last.
    tree.DestroyWindow();
    owner.DestroyWindow();
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace
