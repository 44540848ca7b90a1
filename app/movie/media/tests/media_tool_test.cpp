// The thumbnail loader on pictures made by ImageMagick (JPEG, PNG, BMP), a WAV made by sox and
// a text file; shooting dates written by exiftool read back under a time zone set here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/movie/media/exif.h"
#include "app/movie/media/picture_list_thread.h"
#include "platform/com/com.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/module.h"
#include "testing/server_call.h"

namespace {

// Decides whether a missing tool fails the test or skips it. Only the exact text "true" counts, so
// CI=1 is treated like a developer's machine.
bool OnCi() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }
// The shell's "command -v" accepts a bare name on the PATH as well as a full path, which is why
// /usr/bin/convert can be asked for in the same way.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }
std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
// ImageMagick's own convert (the one on the PATH may be a wrapper).
std::string Magick() { return Have("magick") ? "magick" : "/usr/bin/convert"; }
// Returns the raw status of std::system, which is 0 only when the command ran and reported
// success; the tests compare it with 0 and do not decode other values.
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// FAIL and GTEST_SKIP both return from the function they stand in, so this works only directly in
// a test body or another void function. The do-while makes the macro a single statement that takes
// a semicolon.
#define NEED(tool)                                                      \
    do {                                                                \
        if (!Have(tool)) {                                              \
            if (OnCi()) FAIL() << tool << " is needed";                 \
            GTEST_SKIP() << tool << " missing";                         \
        }                                                               \
    } while (0)

#ifdef COMSERVER_PATH
HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }
#endif

// The list side for the loader: a list view of this thread with four images in front.
class CToolPicList : public IPicFileList {
public:
    // Everything the loader asks for exists once this returns: the window, the image list and one
    // item for each path, in the order of the paths. An index into m_paths is therefore also the
    // item number in the list view.
    explicit CToolPicList(const std::vector<std::string>& paths) : m_paths(paths) {
        m_hParent = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 0, 0, 820, 420, nullptr, nullptr,
                                    nullptr, nullptr);
        m_hWnd = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, 810, 400, m_hParent,
                                 nullptr, nullptr, nullptr);
        m_hImages = ImageList_Create(kPictureThumbWidth, kPictureThumbHeight, ILC_COLOR32 | ILC_MASK, 4, 4);
        // Creating the list only reserves space; setting the count makes images 0 to 3 exist. The
        // first thumbnail appended therefore gets index 4, which the tests count on.
        ImageList_SetImageCount(m_hImages, 4);
        SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImages));
        for (size_t i = 0; i < paths.size(); ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.pszText = const_cast<LPWSTR>(L"item");
            SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        // Sized here so that SetPictureImageIndex can store by item number; at() throws if the
        // loader passes a number beyond the paths.
        m_images.assign(paths.size(), 0);
    }
    ~CToolPicList() override {
        // The list view is a child window and goes with its parent, so it needs no call of its
        // own.
        DestroyWindow(m_hParent);
        ImageList_Destroy(m_hImages);
    }
    int GetPictureCount() override { return static_cast<int>(m_paths.size()); }
    CString GetPictureFullPath(int item) override { return CString(W(m_paths.at(static_cast<size_t>(item))).c_str()); }
    HIMAGELIST GetPictureImageList() override { return m_hImages; }
    HWND GetPictureListWnd() override { return m_hWnd; }
    void SetPictureImageIndex(int item, int image) override { m_images.at(static_cast<size_t>(item)) = image; }

    // Draws the image into a bitmap of thumbnail size and reads its middle pixel, (28, 21) for 56
    // by 42. The old bitmap is selected back before the deletes, because a bitmap cannot be
    // deleted while a device context holds it.
    COLORREF ImageCentre(int image) const {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bm = CreateCompatibleBitmap(screen, kPictureThumbWidth, kPictureThumbHeight);
        HGDIOBJ old = SelectObject(dc, bm);
        ImageList_Draw(m_hImages, image, dc, 0, 0, ILD_NORMAL);
        COLORREF c = GetPixel(dc, kPictureThumbWidth / 2, kPictureThumbHeight / 2);
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return c;
    }

    HWND m_hParent = nullptr;
    HWND m_hWnd = nullptr;
    HIMAGELIST m_hImages = nullptr;
    std::vector<int> m_images;

private:
    std::vector<std::string> m_paths;
};

// Compares channel by channel, not by the sum. With tolerance 6 a red of 194 still matches 200 and
// 193 does not, whatever green and blue are. The channel values widen to int before the
// subtraction, so a negative difference is handled by abs.
bool Near(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

TEST(MediaToolTest, LoaderMakesThumbnailsOfImageMagickPictures) {
    NEED("sox");
    if (!Have("magick") && !Have("/usr/bin/convert")) {
        if (OnCi()) FAIL() << "ImageMagick is needed";
        GTEST_SKIP() << "ImageMagick missing";
    }
    struct Picture {
        const char* name;
        const char* format;  // ImageMagick's output format
        COLORREF colour;
        // Largest difference allowed in each channel. JPEG is lossy and gets 6; the other formats
        // get 2, which leaves room for scaling.
        int tolerance;
    };
    std::vector<Picture> pictures = {
        {"photo.jpg", "JPEG", RGB(200, 30, 40), 6},
        {"scan.bmp", "BMP3", RGB(30, 40, 220), 2},
    };
#ifdef COMSERVER_PATH
    // Pictures other than BMP and JPEG load through the media detector, which comserver holds.
    pictures.push_back({"drawing.png", "PNG", RGB(20, 180, 60), 2});
#endif
    // Counted after the optional PNG was added. The checks below derive the sound's and the text
    // file's item numbers from it, so the list may grow without changing them.
    const int kPictures = static_cast<int>(pictures.size());
    std::vector<std::string> paths;
    for (const Picture& p : pictures) {
        const std::string path = Root() + "/" + p.name;
        char colour[32];
        std::snprintf(colour, sizeof(colour), "rgb(%d,%d,%d)", GetRValue(p.colour), GetGValue(p.colour),
                      GetBValue(p.colour));
        // The quotes keep the shell from interpreting the brackets in rgb(...). The picture has
        // the thumbnail's 4:3 shape, and being one solid colour it must show that colour at the
        // middle after scaling. The format prefix decides how the file is written, not its
        // extension.
        ASSERT_EQ(Shell(Magick() + " -size 160x120 'xc:" + colour + "' -type TrueColor " + p.format + ":'" + path + "'"),
                  0);
        paths.push_back(path);
    }
    const std::string wav = Root() + "/tone.wav";
    ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.5 sine 440"), 0);
    // The sound has to follow the pictures directly and the text file has to come last: they are
    // looked up as items kPictures and kPictures + 1.
    paths.push_back(wav);
    const std::string text = Root() + "/readme.txt";
    if (FILE* f = std::fopen(text.c_str(), "w")) {
        std::fputs("a text file\n", f);
        std::fclose(f);
    }
    paths.push_back(text);

    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
#ifdef COMSERVER_PATH
    ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
#endif
    CToolPicList list(paths);
    CPictureListThread loader;
    // Called directly, so the loader works on this thread and is finished when the call returns.
    // The list travels as a plain integer, which carries no type; it is cast to the interface
    // first so that the number is the address of the IPicFileList part.
    ASSERT_EQ(loader.DoWork(reinterpret_cast<WPARAM>(static_cast<IPicFileList*>(&list)), 0), 0);

    int cx = 0, cy = 0;
    ImageList_GetIconSize(list.m_hImages, &cx, &cy);
    EXPECT_EQ(cx, 56);
    EXPECT_EQ(cy, 42);
    // Only pictures add an image. The sound and the text file share the images in front, so two
    // pictures give 6 and three give 7.
    EXPECT_EQ(ImageList_GetImageCount(list.m_hImages), 4 + kPictures);
    for (int i = 0; i < kPictures; ++i) {
        const Picture& p = pictures[static_cast<size_t>(i)];
        SCOPED_TRACE(p.name);
        // Thumbnails are appended in item order, so picture i must have image 4 + i.
        EXPECT_EQ(list.m_images[static_cast<size_t>(i)], 4 + i);
        const COLORREF got = list.ImageCentre(4 + i);
        EXPECT_TRUE(Near(got, p.colour, p.tolerance)) << std::hex << got;
    }
    EXPECT_EQ(list.m_images[static_cast<size_t>(kPictures)], kPictureImageSound);
    EXPECT_EQ(list.m_images[static_cast<size_t>(kPictures) + 1], kPictureImageUnreadable);
#ifdef COMSERVER_PATH
    CallServer("DllUnregisterServer");
#endif
    CoUninitialize();
}

// Seconds since 1970 of a civil date and time taken as UTC.
int64_t CivilSeconds(int y, int m, int d, int hh, int mm, int ss) {
    // January and February belong to the year before in this count, so 2008-02-29 is reckoned as a
    // day of 2007.
    y -= m <= 2;
    // The calendar repeats every 400 years. Integer division rounds towards zero, so negative
    // years are moved down by 399 first to land in the right era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months run from March as 0 to February as 11. The 153 and 5 give the days before a month
    // without a table: 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the number of days from 1 March of year 0 to 1 January
    // 1970.
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

// Changes the time zone of the whole process for the life of the object, so two of them must be
// nested and not overlap in any other way. The C library works from what tzset last read, hence
// the call after each change of TZ.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The text is copied because the pointer from getenv may no longer be valid once setenv
        // has replaced the variable.
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    // Tells a TZ that was empty from one that was not set at all; the two mean different zones and
    // are restored differently.
    bool m_had = false;
};

TEST(MediaToolTest, ShootingDatesWrittenByExiftool) {
    NEED("exiftool");
    if (!Have("magick") && !Have("/usr/bin/convert")) {
        if (OnCi()) FAIL() << "ImageMagick is needed";
        GTEST_SKIP() << "ImageMagick missing";
    }
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    const std::string plain = Root() + "/plain.jpg";
    ASSERT_EQ(Shell(Magick() + " -size 64x48 xc:gray JPEG:'" + plain + "'"), 0);

    CExif exif;
    {
        // The new picture has no shooting date yet. This is checked before any tag is written, so
        // the dates found later can only come from exiftool.
        BYTE buffer[20] = {0x55};
        __int64 t = 77;
        EXPECT_EQ(exif.ReadShootingDate(W(plain).c_str(), buffer, sizeof(buffer)), 0);
        EXPECT_FALSE(exif.GetShootingTime(W(plain).c_str(), &t));
        EXPECT_EQ(t, 77);
    }

    // Nine hours east of Greenwich, no daylight saving; and a zone with summer time, in which
    // the text still counts as standard time (one hour east).
    const char* kJapan = "JST-9";
    // In this notation the sign counts west of Greenwich, so -1 means one hour ahead of UTC.
    // Summer time runs from the last Sunday in March to the last Sunday in October, which puts the
    // July case inside it and the January case outside.
    const char* kCentral = "CET-1CEST,M3.5.0,M10.5.0/3";
    struct Case {
        const char* text;
        const char* tz;
        bool ok;
        int64_t utc;  // expected seconds when ok
    };
    // The refused texts mostly have one field out of range each, and one lacks the time.
    // 1900:02:28 is a real day and is refused all the same. In July 12:00 becomes 11:00 UTC and
    // not 10:00, because summer time is not applied; 00:30 on 1 January falls into the previous
    // year.
    const Case cases[] = {
        {"2009:02:29 10:00:00", kJapan, false, 0},
        {"2008:02:29 10:00:00", kJapan, true, CivilSeconds(2008, 2, 29, 1, 0, 0)},
        {"2000:02:29 10:00:00", kJapan, true, CivilSeconds(2000, 2, 29, 1, 0, 0)},
        {"1900:02:28 10:00:00", kJapan, false, 0},
        {"2009:13:01 00:00:00", kJapan, false, 0},
        {"2009:04:31 00:00:00", kJapan, false, 0},
        {"2009:04:30 24:00:00", kJapan, false, 0},
        {"2009:04:30 23:60:00", kJapan, false, 0},
        {"2009:04:30 23:59:60", kJapan, false, 0},
        {"2009:00:10 10:00:00", kJapan, false, 0},
        {"2009:04:00 10:00:00", kJapan, false, 0},
        {"2009:04:30 -1:00:00", kJapan, false, 0},
        {"2009:04:30", kJapan, false, 0},
        {"2009:04:30 23:59:59", kJapan, true, CivilSeconds(2009, 4, 30, 14, 59, 59)},
        {"2009:07:01 12:00:00", kCentral, true, CivilSeconds(2009, 7, 1, 11, 0, 0)},
        {"2009:01:01 00:30:00", kCentral, true, CivilSeconds(2008, 12, 31, 23, 30, 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The number in the name is the position in the table. The check after the loop opens
        // dated1.jpg and expects 2008, so the second case has to stay where it is.
        const std::string path = Root() + "/dated" + std::to_string(n++) + ".jpg";
        // Each case starts from a fresh copy of the undated picture, so no tag is left over from
        // the case before.
        ASSERT_EQ(Shell("cp '" + plain + "' '" + path + "'"), 0);
        // '#' writes the text as it is, without exiftool's own date checks.
        ASSERT_EQ(Shell("exiftool -q -overwrite_original '-DateTimeOriginal#=" + std::string(c.text) + "' '" + path +
                      "'"),
                  0);
        BYTE buffer[20] = {};
        const int size = exif.ReadShootingDate(W(path).c_str(), buffer, sizeof(buffer));
        // The result is the size of the whole property, header included, not the number of bytes
        // copied. The text adds its length and a terminator: 20 for a full date, 11 for the one
        // without a time.
        EXPECT_EQ(size, static_cast<int>(sizeof(Gdiplus::PropertyItem) + std::strlen(c.text) + 1));
        // The text is read back as written even when it is no valid date; only GetShootingTime
        // judges it. strnlen keeps the comparison inside the 20 bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), 20)),
                  c.text);

        // The zone must be in place before the conversion to seconds, and it is restored at the
        // end of each round.
        ScopedTimeZone zone(c.tz);
        // A refused date must leave this value as it is, which the last check of the round tests.
        __int64 t = -5;
        EXPECT_EQ(exif.GetShootingTime(W(path).c_str(), &t), c.ok ? TRUE : FALSE);
        EXPECT_EQ(t, c.ok ? c.utc : -5);
    }

    // A small buffer gets the value's first bytes only.
    BYTE small[4] = {};
    EXPECT_GT(exif.ReadShootingDate(W(Root() + "/dated1.jpg").c_str(), small, sizeof(small)), 0);
    // Four bytes hold just the year and no terminator, so the length is given instead of reading
    // up to a zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small), 4), "2008");
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace
