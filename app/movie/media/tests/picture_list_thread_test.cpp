// The thumbnail loader on a real list view of the test's thread: thumbnails in the image
// list, the generic and sound images for the rest, the grid, and the loader on its own thread
// stopped while it works.
#include "app/movie/media/picture_list_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/pictures/dib/dib.h"
#include "platform/gui/user/test_input.h"

namespace {

std::wstring Root() {
    std::string r = std::getenv("DVDSUITE_TEST_ROOT");
    return std::wstring(r.begin(), r.end());
}

// The list side: a list view with an image list of four images in front, and the paths.
class CTestPicList : public IPicFileList {
public:
    // The width matters: the loader's grid depends on it, and 810 pixels give ten columns. The
    // parent stays the caller's and must outlive this object.
    CTestPicList(HWND parent, int width, const std::vector<std::wstring>& paths) : m_paths(paths) {
        m_hWnd = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 0, width, 400, parent,
                                 nullptr, nullptr, nullptr);
        m_hImages = ImageList_Create(kPictureThumbWidth, kPictureThumbHeight, ILC_COLOR32 | ILC_MASK, 4, 4);
        ImageList_SetImageCount(m_hImages, 4);
        SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_hImages));
        for (size_t i = 0; i < paths.size(); ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE;
            item.iItem = static_cast<int>(i);
            item.pszText = const_cast<LPWSTR>(L"item");
            // Items start on image 0, which no test expects at the end, so an item the loader
            // missed shows up as a wrong index.
            item.iImage = 0;
            SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        m_images.assign(paths.size(), 0);
    }
    ~CTestPicList() override {
        DestroyWindow(m_hWnd);
        ImageList_Destroy(m_hImages);
    }

    // The paths do not change after construction, so this and GetPictureFullPath can be called
    // from the loader's thread without the lock.
    int GetPictureCount() override { return static_cast<int>(m_paths.size()); }
    CString GetPictureFullPath(int item) override { return CString(m_paths.at(static_cast<size_t>(item)).c_str()); }
    HIMAGELIST GetPictureImageList() override { return m_hImages; }
    HWND GetPictureListWnd() override { return m_hWnd; }
    // May run on the loader's thread while the test polls SetCount, so the index and the counter
    // change under one lock. The counter counts calls, not different items.
    void SetPictureImageIndex(int item, int image) override {
        std::lock_guard g(m_lock);
        m_images.at(static_cast<size_t>(item)) = image;
        ++m_set;
    }

    int SetCount() {
        std::lock_guard g(m_lock);
        return m_set;
    }
    int EntryImage(int item) {
        std::lock_guard g(m_lock);
        return m_images.at(static_cast<size_t>(item));
    }
    // Asks the list view itself, while EntryImage returns what the loader reported through the
    // interface. The two are set separately and have to agree.
    int ItemImage(int item) const {
        LVITEMW it{};
        it.mask = LVIF_IMAGE;
        it.iItem = item;
        SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        return it.iImage;
    }
    POINT ItemPosition(int item) const {
        POINT pt{-1, -1};
        SendMessageW(m_hWnd, LVM_GETITEMPOSITION, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&pt));
        return pt;
    }
    // The colour at the middle of image `image` of the list.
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

    HWND m_hWnd = nullptr;

private:
    std::vector<std::wstring> m_paths;
    HIMAGELIST m_hImages = nullptr;
    std::mutex m_lock;
    std::vector<int> m_images;
    int m_set = 0;
};

class PictureListThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 0, 0, 900, 420, nullptr, nullptr,
                                   nullptr, nullptr);
        // A fatal failure here keeps the test body from running, so the tests can use m_parent
        // without checking it.
        ASSERT_NE(m_parent, nullptr);
    }
    void TearDown() override { DestroyWindow(m_parent); }

    // 80 by 60 has the 4:3 shape of the thumbnail, and a single colour survives scaling almost
    // unchanged. The EXPECT checks report a failure but still return the path, because ASSERT
    // cannot be used in a function that returns a value.
    std::wstring Bmp(const wchar_t* name, COLORREF colour) {
        std::wstring path = Root() + L"/" + name;
        CDIB d;
        EXPECT_TRUE(d.CreateFilled(80, 60, colour));
        EXPECT_TRUE(d.SaveBMP(path.c_str()));
        return path;
    }
    // The content is the same text whatever the name, so the loader's choice for these files can
    // only come from the extension or from failing to read them. If the file cannot be created,
    // for instance in a folder that does not exist, the path is returned all the same and stands
    // for a missing file.
    std::wstring Junk(const wchar_t* name) {
        std::wstring path = Root() + L"/" + name;
        std::string narrow(path.begin(), path.end());
        if (FILE* f = std::fopen(narrow.c_str(), "wb")) {
            std::fputs("not a picture\n", f);
            std::fclose(f);
        }
        return path;
    }

    HWND m_parent = nullptr;
};

TEST(PictureGridTest, ColumnsAndPositions) {
    struct Case {
        int width, columns;
    };
    // The expected values fit ten pixels of margin and 80 for each column: 810 gives exactly 10
    // and one pixel less gives 9. Narrow widths, even 0, still give one column, so positions can
    // be divided by the result.
    for (const Case& c : {Case{810, 10}, Case{809, 9}, Case{90, 1}, Case{89, 1}, Case{0, 1}, Case{170, 2}})
        EXPECT_EQ(PictureGridColumns(c.width), c.columns) << c.width;
    struct Pos {
        int item, columns, x, y;
    };
    // Columns are 80 apart starting at 20, rows 75 apart starting at 0. Item 23 with ten columns
    // is column 3 of row 2, so x is 20 + 3 * 80 = 260 and y is 2 * 75 = 150.
    for (const Pos& p : {Pos{0, 10, 20, 0}, Pos{9, 10, 740, 0}, Pos{10, 10, 20, 75}, Pos{23, 10, 260, 150},
                         Pos{3, 1, 20, 225}}) {
        POINT pt = PictureGridPosition(p.item, p.columns);
        EXPECT_EQ(pt.x, p.x) << p.item;
        EXPECT_EQ(pt.y, p.y) << p.item;
    }
}

// Run on the list's own thread: thumbnails for the pictures, 2 for sound files, 1 for the
// rest; ten items a row in an 810-pixel list.
TEST_F(PictureListThreadTest, LoaderFillsThumbnailsIndicesAndGrid) {
    const COLORREF colours[] = {RGB(200, 30, 40), RGB(20, 180, 60), RGB(30, 40, 220)};
    struct Entry {
        std::wstring path;
        int expected;  // -1: a new thumbnail
    };
    // Pictures and other files are mixed so that a thumbnail's index differs from its item number.
    // Upper-case extensions count like lower-case ones, and ".wav" in a folder's name does not
    // make the file in it a sound. The pictures must keep the order of the colours above.
    std::vector<Entry> entries = {
        {Bmp(L"red.bmp", colours[0]), -1},
        {Junk(L"song.wav"), kPictureImageSound},
        {Junk(L"notes.txt"), kPictureImageUnreadable},
        {Bmp(L"green.BMP", colours[1]), -1},
        {Junk(L"loud.MP3"), kPictureImageSound},
        {Junk(L"broken.bmp"), kPictureImageUnreadable},
        {Root() + L"/missing.jpg", kPictureImageUnreadable},
        {Junk(L"noextension"), kPictureImageUnreadable},
        {Junk(L"dir.wav/readme"), kPictureImageUnreadable},
        {Junk(L"tune.aiff"), kPictureImageSound},
        {Bmp(L"blue.bmp", colours[2]), -1},
        {Junk(L"more.txt"), kPictureImageUnreadable},
    };
    std::vector<std::wstring> paths;
    for (const auto& e : entries) paths.push_back(e.path);
    CTestPicList list(m_parent, 810, paths);
    RECT client{};
    GetClientRect(list.m_hWnd, &client);
    // The positions below assume ten columns. A border or a scroll bar would narrow the client
    // area and change the grid, so this is settled before the loader runs.
    ASSERT_EQ(client.right, 810);

    CPictureListThread loader;
    EXPECT_EQ(loader.DoWork(reinterpret_cast<WPARAM>(static_cast<IPicFileList*>(&list)), 0), 0);

    EXPECT_EQ(ImageList_GetImageCount(list.GetPictureImageList()), 4 + 3);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list.GetPictureImageList(), &cx, &cy);
    EXPECT_EQ(cx, 56);
    EXPECT_EQ(cy, 42);
    // Both advance only at a picture: the first is the index the next thumbnail must have, the
    // second its colour in the table.
    int nextThumb = 4, picture = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const int item = static_cast<int>(i);
        int expected = entries[i].expected;
        if (expected < 0) {
            expected = nextThumb++;
            // Resampling may move a channel by a step.
            const COLORREF got = list.ImageCentre(expected), want = colours[picture++];
            // The limit is on the sum over the three channels, so each may be off by one, or a
            // single one by three.
            EXPECT_LE(std::abs(GetRValue(got) - GetRValue(want)) + std::abs(GetGValue(got) - GetGValue(want)) +
                          std::abs(GetBValue(got) - GetBValue(want)),
                      3)
                << std::hex << got;
        }
        EXPECT_EQ(list.EntryImage(item), expected);
        EXPECT_EQ(list.ItemImage(item), expected);
        POINT pt = list.ItemPosition(item);
        // Files without a thumbnail take their place in the grid as well. Item 11 is the second of
        // the second row, at x = 100 and y = 75.
        EXPECT_EQ(pt.x, 20 + 80 * (item % 10));
        EXPECT_EQ(pt.y, 75 * (item / 10));
    }
}

TEST_F(PictureListThreadTest, EmptyOrMissingListReturnsAtOnce) {
    CTestPicList list(m_parent, 810, {});
    CPictureListThread loader;
    // An empty list is a normal case and returns 0, with no index reported and no image added. A
    // null list, below, returns -1.
    EXPECT_EQ(loader.DoWork(reinterpret_cast<WPARAM>(static_cast<IPicFileList*>(&list)), 0), 0);
    EXPECT_EQ(list.SetCount(), 0);
    EXPECT_EQ(ImageList_GetImageCount(list.GetPictureImageList()), 4);
    EXPECT_EQ(loader.DoWork(0, 0), -1);
}

// Pumps the test thread's messages until `done` says so or 30 s have passed.
template <class F>
bool PumpUntil(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        plat::gui::test::PumpMessages();
        // With no handles given, this sleeps until a message arrives or 5 ms are over. The time
        // limit matters because the condition may come true without any message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// On its own thread the loader changes the list through the list's thread, which keeps
// working meanwhile; stopping it half-way (the list being filled again) ends it without a
// deadlock and leaves the rest of the items alone.
TEST_F(PictureListThreadTest, LoaderThreadFillsAndStopsWhileTheListDispatches) {
    std::vector<std::wstring> few = {Bmp(L"a.bmp", RGB(1, 2, 3)), Junk(L"b.wav"), Junk(L"c.txt")};
    {
        // The inner block ends the first list's life before the second one starts. In both runs
        // the thread is stopped before its list is destroyed, because it works on the list through
        // a bare pointer.
        CTestPicList list(m_parent, 810, few);
        EnumWinThread* t = EnumWinThread::StartThread(
            RUNTIME_CLASS(CPictureListThread), reinterpret_cast<WPARAM>(static_cast<IPicFileList*>(&list)), 0);
        ASSERT_NE(t, nullptr);
        // Three calls alone do not prove that the work is over, since the loader may still have
        // something to do after the last one; the busy flag settles it.
        ASSERT_TRUE(PumpUntil([&] { return list.SetCount() == 3 && !t->IsBusy(); }));
        EXPECT_EQ(list.ItemImage(0), 4);
        EXPECT_EQ(list.ItemImage(1), kPictureImageSound);
        EXPECT_EQ(list.ItemImage(2), kPictureImageUnreadable);
        EXPECT_TRUE(EnumWinThread::StopThread(t));
        // StopThread also clears the caller's pointer, so the ended thread cannot be used by
        // mistake.
        EXPECT_EQ(t, nullptr);
    }

    // One small picture repeated 300 times, so that plenty of work is left when the first item is
    // done.
    std::vector<std::wstring> many(300, few[0]);
    CTestPicList list(m_parent, 810, many);
    EnumWinThread* t = EnumWinThread::StartThread(
        RUNTIME_CLASS(CPictureListThread), reinterpret_cast<WPARAM>(static_cast<IPicFileList*>(&list)), 0);
    ASSERT_NE(t, nullptr);
    // Waiting for the first item makes sure the stop hits a loader that is already at work and not
    // one that has yet to begin.
    ASSERT_TRUE(PumpUntil([&] { return list.SetCount() >= 1; }));
    EXPECT_TRUE(EnumWinThread::StopThread(t));
    EXPECT_EQ(t, nullptr);
    // Fewer calls than items shows that the loader gave up part of its work instead of finishing
    // before it stopped.
    EXPECT_LT(list.SetCount(), 300);
}

}  // namespace
