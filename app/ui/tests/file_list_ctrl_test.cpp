// The thumbnail file lists over folders of files that ffmpeg makes: rows at once, then the
// worker's thumbnails (movie frames fitted and centred, the sound image for a WAV, the unknown
// image for an unreadable movie, the estimate mark on a frame the grab's bound cut short); a
// folder changed mid-run; three rows dragged out as CF_HDROP;
// the picture list's loader filling, stopping and refilling; the song list's notifications.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/ui/file_list_ctrl.h"
#include "app/ui/tests/ui_test_support.h"
#include "platform/com/com.h"
#include "platform/gui/afx/afxole.h"
#include "testing/crafted_movies.h"
#include "testing/server_call.h"

namespace test = plat::gui::test;

namespace {

bool OnCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

bool Have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

#define NEED(tool)                                      \
    do {                                                \
        if (!Have(tool)) {                              \
            if (OnCi())                                 \
                FAIL() << tool << " is needed";         \
            GTEST_SKIP() << tool << " missing";         \
        }                                               \
    } while (0)

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A solid red movie of the given size, one second long.
bool MakeMovie(const std::string& path, int width, int height)
{
    return Shell("ffmpeg -v error -y -f lavfi -i color=c=red:s=" + std::to_string(width) + "x" + std::to_string(height) +
               ":r=25:d=1 -c:v mpeg2video -q:v 2 '" + path + "'");
}

#ifdef COMSERVER_PATH
HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }
#endif

class FileListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
#ifdef COMSERVER_PATH
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
#endif
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Files", WS_POPUP | WS_VISIBLE, 0, 0, 560,
                                    420, nullptr, nullptr));
    }
    void TearDown() override
    {
        parent.DestroyWindow();
        test::PumpMessages();
#ifdef COMSERVER_PATH
        CallServer("DllUnregisterServer");
#endif
        OleUninitialize();
    }
    template <class List>
    void Make(List& list, int width = 280)
    {
        HWND h = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SHOWSELALWAYS, 10, 10,
                                 width, 380, parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(720)),
                                 nullptr, nullptr);
        ASSERT_TRUE(list.SubclassWindow(h));
        test::PumpMessages();
    }
    static int Image(CListCtrl& list, int row)
    {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        list.GetItem(&item);
        return item.iImage;
    }
    static int Find(CFileListCtrl& list, const wchar_t* name)
    {
        for (int i = 0; i < list.m_rows.GetSize(); ++i)
            if (std::wstring(list.m_rows.GetAt(i).szName) == name)
                return i;
        return -1;
    }
    // Pumps until every row has left the loading image (or the bound passes).
    static bool WaitForThumbnails(CListCtrl& list, DWORD bound = 30000)
    {
        const DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < bound) {
            test::PumpFor(30);
            bool done = list.GetItemCount() > 0;
            for (int i = 0; i < list.GetItemCount(); ++i)
                done = done && Image(list, i) != kFileListImageLoading;
            if (done)
                return true;
        }
        return false;
    }
    // The thumbnail's pixels drawn over magenta, so its white (masked) parts show magenta.
    static std::vector<COLORREF> ThumbnailPixels(CImageList& images, int index)
    {
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 56, 42);
        ::ReleaseDC(nullptr, screen);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        HBRUSH magenta = ::CreateSolidBrush(RGB(255, 0, 255));
        RECT all{0, 0, 56, 42};
        ::FillRect(dc, &all, magenta);
        ::DeleteObject(magenta);
        ImageList_Draw(images.GetSafeHandle(), index, dc, 0, 0, ILD_TRANSPARENT);
        std::vector<COLORREF> out;
        for (int y = 0; y < 42; ++y)
            for (int x = 0; x < 56; ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::SelectObject(dc, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
        return out;
    }
    // The bounding box of the non-magenta pixels: left, top, right, bottom (exclusive).
    static RECT FrameBox(const std::vector<COLORREF>& pixels)
    {
        RECT box{56, 42, 0, 0};
        for (int y = 0; y < 42; ++y)
            for (int x = 0; x < 56; ++x)
                if (pixels[static_cast<size_t>(y * 56 + x)] != RGB(255, 0, 255)) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }
    CWnd parent;
};

TEST(FileListThumbnail, FitKeepsTheFrameShape)
{
    struct Case {
        int w, h, cx, cy;
    } cases[] = {{320, 180, 56, 31}, {180, 320, 23, 42}, {720, -480, 56, 37}, {56, 42, 56, 42}, {1, 1000, 1, 42},
                 {1000, 1, 56, 1}};
    for (const Case& c : cases) {
        const SIZE s = FitThumbnail(c.w, c.h);
        EXPECT_EQ(s.cx, c.cx) << c.w << "x" << c.h;
        EXPECT_EQ(s.cy, c.cy) << c.w << "x" << c.h;
    }
}

TEST_F(FileListFixture, RowsComeAtOnceThenTheWorkerThumbnails)
{
    NEED("ffmpeg");
    const std::string dir = uitest::FreshFolder("file_list_media");
    ASSERT_TRUE(MakeMovie(dir + "/wide.mpg", 320, 180));
    ASSERT_TRUE(MakeMovie(dir + "/tall.mpg", 180, 320));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=96x72:d=1 -frames:v 1 '" + dir + "/picture.jpg'"));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.5 '" + dir + "/tone.wav'"));
    uitest::WriteFile(dir + "/broken.mpg", std::string(4000, 'x'));
    uitest::WriteFile(dir + "/notes.txt", "not listed");
    std::filesystem::create_directories(dir + "/sub.mpg");  // a folder is never a row

    CFileListCtrl list;
    Make(list);
    EXPECT_EQ(list.m_nFixedImages, 4);
    list.SetFolder(CString(uitest::Win(dir).c_str()) + L"\\");
    // The rows are there before any thumbnail: five media files, every one loading.
    ASSERT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(list.m_strFolder, CString(uitest::Win(dir).c_str()));
    EXPECT_EQ(list.GetFilePath(Find(list, L"tone.wav")), CString(uitest::Win(dir + "/tone.wav").c_str()));
    EXPECT_EQ(list.GetFilePath(5), CString());  // outside the list: empty, no exception
    EXPECT_EQ(list.GetFilePath(-1), CString());
    for (int i = 0; i < 5; ++i) {
        POINT pt{};
        list.GetItemPosition(i, &pt);
        EXPECT_EQ(pt.x, 20 + 80 * (i % 3)) << i;
        EXPECT_EQ(pt.y, 75 * (i / 3)) << i;
    }

    ASSERT_TRUE(WaitForThumbnails(list));
    ASSERT_TRUE(list.StopWorker());
    EXPECT_EQ(Image(list, Find(list, L"tone.wav")), kFileListImageSound);
    EXPECT_EQ(Image(list, Find(list, L"broken.mpg")), kFileListImageUnknown);
#ifdef COMSERVER_PATH
    struct Frame {
        const wchar_t* name;
        RECT box;
    } frames[] = {
        {L"wide.mpg", {0, 5, 56, 36}},   // 56 × 31, centred vertically
        {L"tall.mpg", {16, 0, 39, 42}},  // 23 × 42, centred horizontally
    };
    for (const Frame& f : frames) {
        const int row = Find(list, f.name);
        const int image = Image(list, row);
        ASSERT_GE(image, list.m_nFixedImages) << f.name;
        EXPECT_EQ(list.m_rows.GetAt(row).nThumbIndex, image);
        const auto pixels = ThumbnailPixels(list.m_thumbImages, image);
        const RECT box = FrameBox(pixels);
        EXPECT_EQ(box.left, f.box.left) << f.name;
        EXPECT_EQ(box.top, f.box.top) << f.name;
        EXPECT_EQ(box.right, f.box.right) << f.name;
        EXPECT_EQ(box.bottom, f.box.bottom) << f.name;
        const COLORREF centre = pixels[static_cast<size_t>(21 * 56 + 28)];
        EXPECT_GT(GetRValue(centre), 200) << f.name;  // the red frame
        EXPECT_LT(GetGValue(centre), 60) << f.name;
    }
#endif
    test::PumpMessages();
    test::SaveDesktopPng(uitest::PngPath("file_list_thumbnails.png"));

    // Report view shows the names in one column.
    list.SetViewMode(0);
    EXPECT_EQ(list.GetStyle() & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
    EXPECT_EQ(list.GetColumnWidth(0), list.m_nNameWidth + 30);
    list.SetViewMode(1);
}

#ifdef COMSERVER_PATH
// MP4 movies under a name the list shows (the detector reads what a file holds, whatever its
// name): one whose first shown frame lies far past its one key frame (an edit list shows
// frames 300 on) has for thumbnail the nearest frame the grab's bound reached, marked as an
// estimate; one whose first frame is a key frame has an exact, unmarked thumbnail; one the
// detector refuses (a sample table no file of its size holds) shows the unknown image.
TEST_F(FileListFixture, AnEstimatedThumbnailCarriesTheMark)
{
    const std::string dir = uitest::FreshFolder("file_list_estimated");
    const auto write = [&](const char* name, const crafted::Bytes& bytes) {
        uitest::WriteFile(dir + "/" + name, std::string(bytes.begin(), bytes.end()));
    };
    write("late.mpg", crafted::Movie(320, 240, 400, 0, 1, 300));
    write("exact.mpg", crafted::Movie(320, 240, 50, 10));
    write("bomb.mpg", crafted::IndexBomb(80000000));

    CFileListCtrl list;
    Make(list);
    list.SetFolder(CString(uitest::Win(dir).c_str()));
    ASSERT_EQ(list.GetItemCount(), 3);
    ASSERT_TRUE(WaitForThumbnails(list, 60000));
    ASSERT_TRUE(list.StopWorker());
    EXPECT_EQ(Image(list, Find(list, L"bomb.mpg")), kFileListImageUnknown);
    for (const auto& [name, marked] : {std::pair{L"late.mpg", true}, std::pair{L"exact.mpg", false}}) {
        SCOPED_TRACE(marked ? "late.mpg" : "exact.mpg");
        const int image = Image(list, Find(list, name));
        ASSERT_GE(image, list.m_nFixedImages);
        const auto pixels = ThumbnailPixels(list.m_thumbImages, image);
        const COLORREF corner = pixels[static_cast<size_t>(41 * 56 + 55)];
        const COLORREF centre = pixels[static_cast<size_t>(21 * 56 + 28)];
        EXPECT_EQ(corner == kEstimatedMarkColour, marked);
        EXPECT_NEAR(GetRValue(centre), 130, 8);  // the key frame's grey
    }
    test::PumpMessages();
    test::SaveDesktopPng(uitest::PngPath("file_list_estimated.png"));
}
#endif

TEST_F(FileListFixture, AnotherFolderMidRunStopsTheOldWorkerFirst)
{
    NEED("ffmpeg");
    const std::string first = uitest::FreshFolder("file_list_first");
    const std::string second = uitest::FreshFolder("file_list_second");
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(MakeMovie(first + "/m" + std::to_string(i) + ".mpg", 160, 120));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.2 '" + second + "/a.wav'"));
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.2 '" + second + "/b.wav'"));

    CFileListCtrl list;
    Make(list);
    list.SetFolder(CString(uitest::Win(first).c_str()));
    ASSERT_EQ(list.GetItemCount(), 6);
    // No pumping: a worker that sent its updates would wait for this thread here.
    list.SetFolder(CString(uitest::Win(second).c_str()));
    ASSERT_EQ(list.GetItemCount(), 2);
    ASSERT_TRUE(WaitForThumbnails(list));
    EXPECT_EQ(Image(list, 0), kFileListImageSound);
    EXPECT_EQ(Image(list, 1), kFileListImageSound);
    // The first folder's late updates were dropped: the thumbnail list holds none of its frames.
    test::PumpFor(200);
    EXPECT_EQ(list.m_thumbImages.GetImageCount(), list.m_nFixedImages);

    // An empty folder name leaves the rows; a folder with nothing to show gives none.
    list.SetFolder(CString());
    EXPECT_EQ(list.GetItemCount(), 2);
    const std::string empty = uitest::FreshFolder("file_list_empty");
    uitest::WriteFile(empty + "/readme.txt", "x");
    list.SetFolder(CString(uitest::Win(empty).c_str()));
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_TRUE(list.StopWorker());
}

// A window that takes shell file lists and keeps the block it was given.
class CFileSink : public COleDropTarget {
public:
    std::vector<BYTE> block;
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD, CPoint) override
    {
        return data->IsDataAvailable(CF_HDROP) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) override
    {
        return data->IsDataAvailable(CF_HDROP) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override
    {
        HGLOBAL h = data->GetGlobalData(CF_HDROP);
        if (!h)
            return FALSE;
        const SIZE_T size = ::GlobalSize(h);
        const BYTE* p = static_cast<const BYTE*>(::GlobalLock(h));
        block.assign(p, p + size);
        ::GlobalUnlock(h);
        ::GlobalFree(h);
        return TRUE;
    }
};

TEST_F(FileListFixture, SelectedRowsDragOutAsAShellFileList)
{
    const std::string dir = uitest::FreshFolder("file_list_drag");
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        uitest::WriteFile(dir + "/" + name, "RIFF");
    CFileListCtrl list;
    Make(list);
    list.SetFolder(CString(uitest::Win(dir).c_str()));
    ASSERT_TRUE(WaitForThumbnails(list));
    list.SetItemState(-1, 0, LVIS_SELECTED);
    for (int row : {0, 2, 3})
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);

    CWnd sinkWnd;
    ASSERT_TRUE(sinkWnd.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Sink", WS_POPUP | WS_VISIBLE, 600, 100, 200, 200,
                                 nullptr, nullptr));
    CFileSink sink;
    ASSERT_TRUE(sink.Register(&sinkWnd));
    RECT icon{};
    list.GetItemRect(2, &icon, LVIR_ICON);
    POINT from{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
    list.ClientToScreen(&from);
    test::Drag(from.x, from.y, 700, 200, 8);
    test::PumpMessages();

    ASSERT_GE(sink.block.size(), 20u);
    const auto word = [&](size_t at) {
        return static_cast<DWORD>(sink.block[at] | sink.block[at + 1] << 8 | sink.block[at + 2] << 16 |
                                  sink.block[at + 3] << 24);
    };
    EXPECT_EQ(word(0), 20u);  // the list starts after the 20-byte header
    EXPECT_EQ(word(4), 0u);   // drop point 0,0
    EXPECT_EQ(word(8), 0u);
    EXPECT_EQ(word(12), 0u);  // not the non-client area
    EXPECT_EQ(word(16), 1u);  // wide characters
    std::vector<std::wstring> paths;
    std::wstring current;
    for (size_t at = 20; at + 1 < sink.block.size(); at += 2) {
        const wchar_t c = static_cast<wchar_t>(sink.block[at] | sink.block[at + 1] << 8);
        if (c == 0) {
            if (current.empty())
                break;
            paths.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], uitest::Win(dir + "/" + std::string(1, static_cast<char>(list.m_rows.GetAt(0).szName[0])) +
                                    ".wav"));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(CString(paths[static_cast<size_t>(k)].c_str()), list.GetFilePath(k == 0 ? 0 : k + 1)) << k;
    sink.Revoke();
    sinkWnd.DestroyWindow();
}

// A picture list that checks the loader holds the list's lock while it records an index.
class CCheckedPicList : public CPicFileListCtrl {
public:
    std::atomic<int> unlockedWrites{0};
    std::atomic<int> writes{0};
    void LockPictureImages() override
    {
        CPicFileListCtrl::LockPictureImages();
        locked = true;
    }
    void UnlockPictureImages() override
    {
        locked = false;
        CPicFileListCtrl::UnlockPictureImages();
    }
    void SetPictureImageIndex(int item, int image) override
    {
        ++writes;
        if (!locked)
            ++unlockedWrites;
        CPicFileListCtrl::SetPictureImageIndex(item, image);
    }

private:
    std::atomic<bool> locked{false};
};

TEST_F(FileListFixture, PictureListLoaderFillsStopsAndRefills)
{
    NEED("ffmpeg");
    const std::string dir = uitest::FreshFolder("pic_list");
    CStringArray pictures;
    for (int i = 0; i < 7; ++i) {
        const std::string path = dir + "/p" + std::to_string(i) + (i % 2 ? ".bmp" : ".jpg");
        ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=120x90:d=1 -frames:v 1 -pix_fmt bgr24 '" + path +
                        "'") ||
                    Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=120x90:d=1 -frames:v 1 '" + path + "'"));
        pictures.Add(CString(uitest::Win(path).c_str()));
    }
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=d=0.2 '" + dir + "/tone.wav'"));
    pictures.Add(CString(uitest::Win(dir + "/tone.wav").c_str()));
    uitest::WriteFile(dir + "/bad.jpg", "not a picture");
    pictures.Add(CString(uitest::Win(dir + "/bad.jpg").c_str()));

    CCheckedPicList list;
    Make(list, 340);  // (340 − 10) / 80: four pictures a line
    list.SetPictureList(pictures);
    ASSERT_EQ(list.GetItemCount(), 9);
    EXPECT_NE(list.m_pPictureThread, nullptr);
    EXPECT_EQ(list.GetFilePath(8), CString(uitest::Win(dir + "/bad.jpg").c_str()));
    ASSERT_TRUE(WaitForThumbnails(list));
    for (int i = 0; i < 7; ++i)
        EXPECT_GE(Image(list, i), list.m_nFixedImages) << i;
    EXPECT_EQ(Image(list, 7), kFileListImageSound);
    EXPECT_EQ(Image(list, 8), kFileListImageUnknown);
    for (int i = 0; i < 9; ++i) {
        POINT pt{};
        list.GetItemPosition(i, &pt);
        EXPECT_EQ(pt.x, 20 + 80 * (i % 4)) << i;
        EXPECT_EQ(pt.y, 75 * (i / 4)) << i;
    }
    test::PumpMessages();
    test::SaveDesktopPng(uitest::PngPath("pic_file_list.png"));

    // Filling again at once stops the running loader before the rows change (its updates
    // are synchronous, so the stop keeps dispatching them) and starts a new one.
    list.SetPictureList(pictures);
    list.SetPictureList(pictures);
    ASSERT_EQ(list.GetItemCount(), 9);
    ASSERT_TRUE(WaitForThumbnails(list));
    EXPECT_EQ(list.m_thumbImages.GetImageCount(), list.m_nFixedImages + 7);
    EXPECT_GE(list.writes, 18);
    EXPECT_EQ(list.unlockedWrites, 0);  // every index written under the list's mutex
    list.ClearList();
    EXPECT_EQ(list.m_pPictureThread, nullptr);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.m_thumbImages.GetImageCount(), list.m_nFixedImages);

    // An empty list starts a loader that has nothing to do.
    list.SetPictureList(CStringArray());
    EXPECT_NE(list.m_pPictureThread, nullptr);
    list.DestroyWindow();
    EXPECT_EQ(list.m_pPictureThread, nullptr);
}

class CSelectParent : public CWnd {
public:
    std::vector<std::pair<int, int>> selected;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_SELECT_LIST_ITEM)
            selected.emplace_back(static_cast<int>(wParam), static_cast<int>(lParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(EntryList, UpDownAndClicksAreReportedToTheParent)
{
    CSelectParent parent;
    ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Songs", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300,
                                nullptr, nullptr));
    CEntryListCtrl list;
    HWND h = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 10, 10, 260,
                             200, parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(730)), nullptr, nullptr);
    ASSERT_TRUE(list.SubclassWindow(h));
    list.InsertColumn(0, L"Song", LVCFMT_LEFT, 200);
    for (int i = 0; i < 3; ++i)
        list.InsertItem(i, (L"Song " + std::to_wstring(i)).c_str());
    list.SetFocus();
    struct Case {
        const char* name;
        int selected;
        UINT key;
        std::vector<std::pair<int, int>> sent;
    } cases[] = {
        {"Down from the first", 0, VK_DOWN, {{1, 0}}},
        {"Up on the first", 0, VK_UP, {}},
        {"Down on the last", 2, VK_DOWN, {}},
        {"Up from the last", 2, VK_UP, {{1, 2}}},
        {"Up with nothing selected", -1, VK_UP, {{2, 3}}},
        {"another key", 1, VK_RIGHT, {}},
    };
    for (const Case& c : cases) {
        list.SetItemState(-1, 0, LVIS_SELECTED);
        if (c.selected >= 0)
            list.SetItemState(c.selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        parent.selected.clear();
        test::PressKey(c.key);
        EXPECT_EQ(parent.selected, c.sent) << c.name;
        EXPECT_TRUE(list.m_bSelectNotify) << c.name;
    }
    // Clicks: a row, then empty space.
    parent.selected.clear();
    RECT r{};
    list.GetItemRect(1, &r, LVIR_LABEL);
    POINT row{r.left + 5, (r.top + r.bottom) / 2};
    list.ClientToScreen(&row);
    test::Click(row.x, row.y);
    POINT empty{100, 180};
    list.ClientToScreen(&empty);
    test::Click(empty.x, empty.y);
    EXPECT_EQ(parent.selected, (std::vector<std::pair<int, int>>{{1, -1}, {-1, -1}}));

    // While a selection is being reported, state changes through the list are held back.
    list.m_bSelectNotify = FALSE;
    EXPECT_TRUE(list.SetItemStateIfReady(0, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_FALSE(list.GetItemState(0, LVIS_SELECTED));
    list.m_bSelectNotify = TRUE;
    EXPECT_TRUE(list.SetItemStateIfReady(0, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_TRUE(list.GetItemState(0, LVIS_SELECTED));
    parent.DestroyWindow();
}

}  // namespace
