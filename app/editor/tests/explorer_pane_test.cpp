// The explorer pane: the capture folder as the tree's extra folder, choosing a folder fills the
// thumbnail list, an item without a folder leaves the list alone, the editor's refresh.
#include <filesystem>
#include <string>

#include "app/editor/main_explorer_dialog.h"
#include "app/editor/tests/panes_test_support.h"
#include "app/frame/sys_settings.h"
#include "app/pictures/dib/dib.h"
#include "testing/server_call.h"

namespace {

using namespace panetest;
namespace fs = std::filesystem;
using viewtest::W;

#ifdef COMSERVER_PATH
// Registers or unregisters the media detector the file list makes its thumbnails with.
HRESULT CallServer(const char* name) { return testing_support::CallServerExport(COMSERVER_PATH, name); }
#endif

class ExplorerPaneTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
#ifdef COMSERVER_PATH
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK);
#endif
        settings_ = CSysSettings::GetInstance();
        saved_ = settings_->m_strCaptureFolder;
        fs::create_directories(dir_ / "capture");
        const COLORREF colours[] = {RGB(200, 60, 60), RGB(60, 160, 200)};
        for (int i = 0; i < 2; ++i) {
            CDIB picture;
            ASSERT_TRUE(picture.CreateFilled(160, 120, colours[i]));
            ASSERT_TRUE(picture.SaveBMP24(W(dir_ / "capture" / ("shot" + std::to_string(i) + ".bmp"))));
        }
        settings_->m_strCaptureFolder = W(dir_ / "capture");
    }
    void TearDown() override
    {
        if (pane_.m_hWnd) pane_.DestroyWindow();
        settings_->m_strCaptureFolder = saved_;
        PaneTest::TearDown();
#ifdef COMSERVER_PATH
        CallServer("DllUnregisterServer");
#endif
    }
    void Open()
    {
        ASSERT_TRUE(pane_.Create(&host_));
        Place(pane_);
    }
    // The first item under `parent` whose path is empty (the computer), or null.
    HTREEITEM ItemWithoutPath(HTREEITEM parent)
    {
        for (HTREEITEM h = pane_.m_treeFolders.GetChildItem(parent); h; h = pane_.m_treeFolders.GetNextSiblingItem(h))
            if (pane_.m_treeFolders.GetItemPath(h).IsEmpty()) return h;
        return nullptr;
    }
    CMainExplorerDialog pane_;
    CSysSettings* settings_ = nullptr;
    CString saved_;
};

// The capture folder is the extra folder; choosing it lists its pictures; choosing the
// computer (no folder) keeps them; the editor's refresh follows a new capture folder.
TEST_F(ExplorerPaneTest, TheCaptureFolderIsOfferedAndChoosingAFolderFillsTheList)
{
    Open();
    CDirTreeCtrl& tree = pane_.m_treeFolders;
    ASSERT_NE(tree.m_hExtraItem, nullptr);
    EXPECT_EQ(tree.GetItemPath(tree.m_hExtraItem), W(dir_ / "capture"));
    EXPECT_EQ(pane_.m_listFiles.GetItemCount(), 0);

    tree.SelectItem(tree.m_hExtraItem);
    Pump();
    ASSERT_EQ(pane_.m_listFiles.GetItemCount(), 2);
    EXPECT_EQ(pane_.m_listFiles.GetFilePath(0), W(dir_ / "capture" / "shot0.bmp"));
    // The list's worker makes the thumbnails meanwhile.
    for (int i = 0; i < 40 && pane_.m_listFiles.m_bWorkerRunning; ++i) plat::gui::test::PumpFor(50);
    plat::gui::test::PumpFor(100);
    SavePng(host_.m_hWnd, "explorer_pane.png");
#ifdef COMSERVER_PATH
    // Both pictures show as thumbnails.
    bool red = false, blue = false;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 265; ++x) {
            const uint32_t px = plat::gui::test::ClientPixel(pane_.m_listFiles.m_hWnd, x, y);
            red = red || px == 0xC83C3Cu;
            blue = blue || px == 0x3CA0C8u;
        }
    EXPECT_TRUE(red && blue);
#endif

    const HTREEITEM computer = ItemWithoutPath(tree.m_hRootItem);
    ASSERT_NE(computer, nullptr);
    tree.SelectItem(computer);
    Pump();
    EXPECT_EQ(tree.GetSelectedItem(), computer);
    EXPECT_EQ(pane_.m_listFiles.GetItemCount(), 2) << "an item without a folder leaves the list";

    fs::create_directories(dir_ / "other");
    settings_->m_strCaptureFolder = W(dir_ / "other");
    pane_.ShowCaptureFolder();
    ASSERT_NE(tree.m_hExtraItem, nullptr);
    EXPECT_EQ(tree.GetItemPath(tree.m_hExtraItem), W(dir_ / "other"));
    tree.SelectItem(tree.m_hExtraItem);
    Pump();
    EXPECT_EQ(pane_.m_listFiles.GetItemCount(), 0);
}

// Enter, Esc and Space are swallowed.
TEST_F(ExplorerPaneTest, EnterEscAndSpaceAreSwallowed)
{
    Open();
    for (UINT vk : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg{pane_.m_treeFolders.m_hWnd, WM_KEYDOWN, vk, 0, 0, {}};
        EXPECT_TRUE(pane_.PreTranslateMessage(&msg)) << vk;
    }
}

}  // namespace
