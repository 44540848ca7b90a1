#include "app/ui/shell_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/ui/file_name.h"
#include "app/ui/tests/ui_test_support.h"
#include "platform/gui/shell/shellapi.h"

namespace {

using uitest::Win;

TEST(ShortCutKeyProc, ShortcutMadeByCreateResolvesBack)
{
    std::string dir = uitest::FreshFolder("shortcuts");
    uitest::WriteFile(dir + "/movie.mpg", "x");
    std::wstring target = Win(dir) + L"\\movie.mpg";
    std::wstring link = Win(dir) + L"\\movie.lnk";
    {
        ShortCutKeyProc maker;
        ASSERT_TRUE(maker.IsReady());
        ASSERT_TRUE(maker.Create(link.c_str(), target.c_str(), L"My movie", L"-play", Win(dir).c_str(), nullptr, 0,
                                 SW_SHOWNORMAL));
    }
    ShortCutKeyProc reader;
    CString resolved;
    ASSERT_TRUE(reader.Resolve(nullptr, link.c_str(), resolved, TRUE, SLR_NO_UI));
    EXPECT_EQ(std::wstring(resolved), target);
    EXPECT_FALSE(reader.Resolve(nullptr, (Win(dir) + L"\\none.lnk").c_str(), resolved, FALSE, 0));
    EXPECT_TRUE(resolved.IsEmpty());

    // The file toolbox follows shortcuts where asked to.
    CString path = link.c_str();
    ASSERT_TRUE(ResolveShortcutPath(path));
    EXPECT_EQ(std::wstring(path), target);
    FileExtCheck check;
    check.SetExtensions(L"mpg");
    EXPECT_FALSE(check.CheckFile(link.c_str()));
    check.m_nOptions = 1;
    EXPECT_TRUE(check.CheckFile(link.c_str()));

    const std::pair<const WCHAR*, BOOL> names[] = {{L"a.lnk", TRUE}, {L"C:\\x\\A.LNK", TRUE}, {L"a.lnk.mpg", FALSE},
                                                   {L"lnk", FALSE}};
    for (auto [name, isLink] : names)
        EXPECT_EQ(IsShortcutFile(name), isLink) << name;
}

TEST(CShellPidl, ListsCopyJoinSplitAndCompare)
{
    std::string dir = uitest::FreshFolder("pidls");
    std::filesystem::create_directories(dir + "/a/b");
    std::filesystem::create_directories(dir + "/c");
    CShellPidl shell;
    ASSERT_TRUE(shell.m_pMalloc);
    LPITEMIDLIST ab = shell.FromPath((Win(dir) + L"\\a\\b").c_str());
    LPITEMIDLIST a = shell.FromPath((Win(dir) + L"\\a\\").c_str());
    LPITEMIDLIST c = shell.FromPath((Win(dir) + L"\\c").c_str());
    ASSERT_TRUE(ab && a && c);
    EXPECT_EQ(shell.GetSize(ab), ILGetSize(ab));
    EXPECT_EQ(shell.GetSize(nullptr), 0u);

    LPITEMIDLIST copy = shell.Copy(ab);
    EXPECT_TRUE(ILIsEqual(copy, ab));
    LPITEMIDLIST last = nullptr;
    shell.SplitLast(copy, &last);
    EXPECT_TRUE(ILIsEqual(copy, a));
    LPITEMIDLIST joined = shell.Concat(copy, last);
    EXPECT_TRUE(ILIsEqual(joined, ab));
    CString path;
    ASSERT_TRUE(shell.GetPath(joined, path));
    EXPECT_EQ(std::wstring(path), Win(dir) + L"\\a\\b");

    LPITEMIDLIST common = nullptr;
    EXPECT_EQ(shell.Compare(ab, ab, &common), 0);
    EXPECT_EQ(shell.Compare(ab, a, &common), 1);
    EXPECT_EQ(shell.Compare(a, ab, &common), 2);
    EXPECT_EQ(shell.Compare(ab, c, &common), 3);
    ASSERT_TRUE(common);
    CString shared;
    ASSERT_TRUE(shell.GetPath(common, shared));
    EXPECT_EQ(std::wstring(shared), Win(dir));
    EXPECT_EQ(shell.Compare(nullptr, a, nullptr), 255);
    for (LPITEMIDLIST p : {ab, a, c, copy, last, joined, common})
        shell.Free(p);
}

TEST(CShellPidl, NamesAttributesAndOpeningFolders)
{
    std::string dir = uitest::FreshFolder("pidl_names");
    std::filesystem::create_directories(dir + "/Holiday");
    uitest::WriteFile(dir + "/clip.mpg", "x");
    std::wstring win = Win(dir);
    CShellPidl shell;
    ULONG attributes = SFGAO_FOLDER;
    ASSERT_TRUE(shell.GetAttributes((win + L"\\Holiday").c_str(), &attributes));
    EXPECT_TRUE(attributes & SFGAO_FOLDER);
    CString name;
    ASSERT_TRUE(shell.GetDisplayName((win + L"\\Holiday").c_str(), SHGDN_INFOLDER, name));
    EXPECT_STREQ(name, L"Holiday");
    ULONG fileAttributes = SFGAO_FOLDER;
    ASSERT_TRUE(MakeShortcutName((win + L"\\clip.mpg").c_str(), name, &fileAttributes));
    EXPECT_EQ(name.Right(4), L".lnk");
    EXPECT_FALSE(fileAttributes & SFGAO_FOLDER);
    EXPECT_FALSE(shell.GetAttributes((win + L"\\missing").c_str(), &attributes));

    std::vector<plat::gui::ShellExecuteRequest> seen;
    plat::gui::SetShellExecuteHandler([&](const plat::gui::ShellExecuteRequest& r) {
        seen.push_back(r);
        return true;
    });
    EXPECT_TRUE(shell.Explore(nullptr, (win + L"\\Holiday").c_str()));
    EXPECT_TRUE(shell.Open(nullptr, (win + L"\\Holiday\\").c_str()));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].verb, L"explore");
    EXPECT_EQ(seen[1].verb, L"open");
    EXPECT_EQ(seen[0].native, dir + "/Holiday");
    EXPECT_FALSE(shell.Explore(nullptr, (win + L"\\missing").c_str()));
    plat::gui::SetShellExecuteHandler(nullptr);

    EXPECT_TRUE(GetSystemImageListSmall(TRUE));
    EXPECT_GE(GetIconIndex((win + L"\\Holiday").c_str(), SHGFI_SMALLICON), 0);
}

TEST(CResInfo, PartsOfABitmapWithTheirSizes)
{
    HDC screen = GetDC(nullptr);
    HBITMAP sheet = CreateCompatibleBitmap(screen, 20, 10);
    HDC mem = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, sheet);
    RECT left = {0, 0, 10, 10}, right = {10, 0, 20, 10};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(mem, &left, red);
    FillRect(mem, &right, blue);
    SelectObject(mem, old);

    CResInfo list;
    RECT part = {12, 2, 18, 9};
    ASSERT_TRUE(list.AddBitmapPart(7, sheet, &part));
    EXPECT_EQ(list.GetWidth(7), 6);
    EXPECT_EQ(list.GetHeight(7), 7);
    EXPECT_EQ(list.GetWidth(8), 0);
    EXPECT_EQ(list.GetBitmap(8), nullptr);
    SelectObject(mem, list.GetBitmap(7));
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 255));
    SelectObject(mem, old);
    RECT empty = {5, 5, 5, 9};
    EXPECT_FALSE(list.AddBitmapPart(9, sheet, &empty));
    EXPECT_FALSE(list.LoadBitmap(65000));   // no such resource
    EXPECT_EQ(list.GetCount(), 1);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    DeleteDC(mem);
    DeleteObject(sheet);
    DeleteObject(red);
    DeleteObject(blue);
}

TEST(TextDrawRect, DrawsTextWithShadowOrNothingWhenHidden)
{
    HDC screen = GetDC(nullptr);
    CDC dc;
    dc.Attach(CreateCompatibleDC(screen));
    HBITMAP surface = CreateCompatibleBitmap(screen, 80, 30);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, surface);
    auto countColour = [&](COLORREF colour) {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x)
                n += dc.GetPixel(x, y) == colour;
        return n;
    };
    TextDrawRect text;
    text.SetRect(2, 2, 78, 28);
    text.SetText(L"HHHH");
    text.SetText(nullptr);   // keeps the text
    EXPECT_STREQ(text.GetText(), L"HHHH");
    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfWeight = FW_BOLD;
    wcscpy(lf.lfFaceName, L"Arial");
    ASSERT_TRUE(text.SetFont(&lf));
    TextDrawStyle style;
    style.flags = TDR_SHADOW;
    style.textColor = RGB(255, 255, 255);
    style.shadowColor = RGB(255, 0, 0);
    style.format = DT_LEFT | DT_TOP | DT_SINGLELINE;
    text.SetStyle(style);

    dc.FillSolidRect(0, 0, 80, 30, RGB(0, 0, 0));
    text.Draw(&dc);
    EXPECT_GT(countColour(RGB(255, 255, 255)), 20);
    EXPECT_GT(countColour(RGB(255, 0, 0)), 5);   // the shadow shows right and below
    EXPECT_EQ(GetBkMode(dc), OPAQUE);          // modes restored

    dc.FillSolidRect(0, 0, 80, 30, RGB(0, 0, 0));
    style.flags = TDR_HIDDEN;
    text.SetStyle(style);
    text.Draw(&dc);
    EXPECT_EQ(countColour(RGB(0, 0, 0)), 80 * 30);
    text.SetVisible(FALSE);
    EXPECT_FALSE(text.HitTest(10, 10));
    text.SetVisible(TRUE);
    EXPECT_TRUE(text.HitTest(10, 10));
    EXPECT_FALSE(text.HitTest(79, 10));
    SelectObject(dc, old);
    DeleteObject(surface);
}

}  // namespace
