// The script reader, the object base and the file helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/text.h"
#include "platform/kernel/fileapi.h"
#include "vtsauthor/authoring/menu.h"
#include "vtsauthor/authoring/object_base.h"
#include "vtsauthor/authoring/private_profile.h"

namespace {

std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

std::wstring WriteText(const std::string& name, const std::string& bytes) {
    std::string path = Root() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return plat::Utf8ToWide(path);
}

std::wstring Get(const vtsauthor::CPrivateProfile& p, const wchar_t* s, const wchar_t* k,
                 const wchar_t* d = L"<default>") {
    std::wstring v;
    p.GetString(s, k, d, v);
    return v;
}

TEST(ScriptReader, KeyLinesQuotesCommentsAndRepeats) {
    const std::string bom = "\xEF\xBB\xBF";
    auto path = WriteText("script.ini", bom +
                                            "[Project]\r\n"
                                            " \tTitles \t=\t 2 \r\n"
                                            "Name=\"  quoted, kept  \"\r\n"
                                            "Dup=1\r\nDup=2\r\n"
                                            "; a comment does not end the section\r\n"
                                            "  ;indented=is a key\r\n"
                                            "Trailing=\r\n"
                                            "Num=42abc\nLetters=abc\nEmpty=\n"
                                            "[ Spaced ]\nK=\xE6\x97\xA5\xE6\x9C\xAC\n"
                                            "[]\nOrphan=x\n");
    vtsauthor::CPrivateProfile p;
    ASSERT_EQ(p.Load(path.c_str()), 1);
    EXPECT_EQ(Get(p, L"Project", L"Titles"), L"2");
    EXPECT_EQ(Get(p, L"Project", L"Name"), L"  quoted, kept  ");
    EXPECT_EQ(Get(p, L"Project", L"Dup"), L"2");
    EXPECT_EQ(Get(p, L"Project", L";indented"), L"is a key");
    EXPECT_EQ(Get(p, L"Project", L"Trailing"), L"<default>") << "the key is stored as \"Trailing=\"";
    EXPECT_EQ(Get(p, L"Project", L"Trailing="), L"");
    EXPECT_EQ(Get(p, L"project", L"Titles"), L"<default>") << "names are case-sensitive";
    EXPECT_EQ(Get(p, L"Spaced", L"K"), L"\u65e5\u672c");
    EXPECT_EQ(Get(p, L"Spaced", L"Orphan"), L"x") << "\"[]\" is no header";
    int v = 0;
    p.GetInt(L"Project", L"Num", 7, v);
    EXPECT_EQ(v, 42);
    p.GetInt(L"Project", L"Letters", 7, v);
    EXPECT_EQ(v, 0);
    p.GetInt(L"Project", L"Empty", 7, v);
    EXPECT_EQ(v, 7);
    std::wstring unused;
    EXPECT_EQ(p.GetString(L"", L"Titles", nullptr, unused), 0);
}

TEST(ScriptReader, TheFirstThreeBytesAreTakenForTheByteOrderMark) {
    // Without a mark the header loses "[Pr" and is no header: its keys belong to no section.
    vtsauthor::CPrivateProfile p;
    ASSERT_EQ(p.Load(WriteText("nobom.ini", "[Project]\nTitles=3\n[Next]\nK=1\n").c_str()), 1);
    EXPECT_FALSE(p.HasSection(L"Project"));
    EXPECT_EQ(Get(p, L"Project", L"Titles"), L"<default>");
    EXPECT_EQ(Get(p, L"Next", L"K"), L"1");
    // Whatever the three bytes are, they are skipped; a shorter file reads as empty.
    ASSERT_EQ(p.Load(WriteText("other.ini", "abc[S]\nK=2\n").c_str()), 1);
    EXPECT_EQ(Get(p, L"S", L"K"), L"2");
    ASSERT_EQ(p.Load(WriteText("short.ini", "[S").c_str()), 1);
    EXPECT_FALSE(p.HasSection(L"S"));
}

TEST(ScriptReader, DuplicateSectionFailsAndLongLinesWrap) {
    vtsauthor::CPrivateProfile p;
    EXPECT_EQ(p.Load(WriteText("dup.ini", "\xEF\xBB\xBF[A]\nx=1\n[B]\n[A]\n").c_str()), 0);
    EXPECT_EQ(p.Load(nullptr), 0);
    EXPECT_EQ(p.Load(L""), 0);
    EXPECT_EQ(p.Load(L"/no/such/script.ini"), 0);
    // A 4095-character line is whole; its continuation becomes a line of its own.
    std::string longValue(4095 - 2, 'v');
    std::string text = "\xEF\xBB\xBF[S]\nk=" + longValue + "tail=1\n";
    ASSERT_EQ(p.Load(WriteText("long.ini", text).c_str()), 1);
    EXPECT_EQ(Get(p, L"S", L"k"), std::wstring(longValue.begin(), longValue.end()));
    EXPECT_EQ(Get(p, L"S", L"tail"), L"1");
}

TEST(FileHelpers, SplitPathExistsAppend) {
    std::vector<std::wstring> pieces;
    SplitList(L"255, 255,,0", pieces);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1], L" 255");
    EXPECT_EQ(pieces[2], L"");
    EXPECT_EQ(vtsauthor::WideToInt64(pieces[1]), 255);
    SplitList(L"", pieces);
    EXPECT_EQ(pieces.size(), 1u);

    auto file = WriteText("exists.txt", "abc");
    std::wstring folder = plat::Utf8ToWide(Root());
    EXPECT_EQ(PathExists(file.c_str(), 1), 1);
    EXPECT_EQ(PathExists(file.c_str(), 0), 0) << "flag 0 wants a folder";
    EXPECT_EQ(PathExists((folder + L"\\").c_str(), 0), 1);
    EXPECT_EQ(PathExists((folder + L"\\").c_str(), 1), 1);
    EXPECT_EQ(PathExists(L"C:", 0), 1) << "a drive root";
    EXPECT_EQ(PathExists(L"C:\\", 0), 1);
    EXPECT_EQ(PathExists(L"C:\\no\\such\\thing", 0), 0);
    EXPECT_EQ(PathExists(nullptr, 1), 0);

    auto target = plat::Utf8ToWide(Root() + "/appended.bin");
    EXPECT_EQ(AppendFile(target.c_str(), file.c_str(), nullptr, 0), 1);
    EXPECT_EQ(AppendFile(target.c_str(), file.c_str(), nullptr, 0), 1);
    auto empty = WriteText("empty.bin", "");
    EXPECT_EQ(AppendFile(target.c_str(), empty.c_str(), nullptr, 0), 1);
    std::ifstream in(plat::WideToUtf8(target), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcabc");
    EXPECT_EQ(AppendFile(target.c_str(), L"/no/such/source", nullptr, 0), 0);
}

TEST(Buttons, NeighboursStayWithinTheirMenu) {
    vtsauthor::CDVDMenu a, b;
    auto* a1 = a.AddButton();
    auto* a2 = a.AddButton();
    auto* b1 = b.AddButton();
    EXPECT_EQ(a1->SetNeighbour(a2, vtsauthor::CDVDButton::kRight), 1);
    EXPECT_EQ(a1->SetNeighbour(b1, vtsauthor::CDVDButton::kRight), 0);
    EXPECT_EQ(a1->GetNeighbour(vtsauthor::CDVDButton::kRight), a2) << "unchanged after a refusal";
    EXPECT_EQ(a1->SetNeighbour(a2, 5), 0);
    EXPECT_EQ(a1->GetNeighbour(0), nullptr);
    EXPECT_EQ(a1->CheckNeighbours(), 1);
    EXPECT_EQ(a1->SetNeighbour(nullptr, vtsauthor::CDVDButton::kRight), 1);
    for (int i = 0; i < 34; ++i) ASSERT_NE(a.AddButton(), nullptr);
    EXPECT_EQ(a.AddButton(), nullptr) << "a 37th button";
    EXPECT_EQ(a.GetButtonCount(), 36);
    BYTE colour[4] = {1, 2, 3, 4};
    EXPECT_EQ(a.SetColor(colour, 1, 0), 0);
    EXPECT_EQ(a.SetColor(colour, 1, 4), 0);
    EXPECT_EQ(a.SetColor(colour, 0, 3), 1);
}

}  // namespace
