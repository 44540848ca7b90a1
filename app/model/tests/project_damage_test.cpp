// Damaged and hostile project files: each opens to a clear failure (or a whole project) without
// reading or writing out of bounds, recursing without end or leaving half a tree behind.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/model/archive_util.h"
#include "app/model/tests/archive_writers.h"
#include "app/model/tests/recording_owner.h"
#include "app/model/tests/tool_support.h"
#include "app/model/titles.h"
#include "platform/kernel/archive.h"

namespace fs = std::filesystem;

namespace {

using modeltest::W;

class ProjectDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = modeltest::FreshTestFolder("model_damage_");
        settings_ = modeltest::Settings(CTVStandard::NTSC, W(dir_));
        manager_ = modeltest::FreshManager(&owner_, settings_);
    }
    void TearDown() override {
        CDVDItemManager::DestroyInstance();
        if (!std::getenv("KEEP")) fs::remove_all(dir_);
    }
    // Writes a file record by record and answers its path.
    fs::path Write(const char* name, const std::function<void(CArchive&)>& fn) {
        modeltest::WriteArchiveFile(dir_ / name, fn);
        return dir_ / name;
    }
    int Open(const fs::path& p) { return manager_->OpenProjectFile(W(p), nullptr, nullptr); }
    void ExpectEmptyProject() {
        ASSERT_NE(manager_->GetTitleRoot(), nullptr);
        EXPECT_EQ(manager_->GetTitleRoot()->GetButtonCount(), 0);
        EXPECT_EQ(manager_->GetTitleRoot()->GetNextPage(), nullptr);
        EXPECT_EQ(manager_->GetSecretRoot(), nullptr);
        EXPECT_EQ(manager_->GetOpeningMovie(), nullptr);
        EXPECT_FALSE(manager_->GetSecretTitle());
        EXPECT_FALSE(manager_->IsModified());
    }

    fs::path dir_;
    modeltest::RecordingOwner owner_;  // the messages of damaged records go here, unshown
    CProjectSettings settings_;
    CDVDItemManager* manager_ = nullptr;
};

// The 60-byte font of the older files, without a face name.
void WriteOldFont(CArchive& ar, LONG height, LONG width) { modeltest::WriteOldFont(ar, "", height, width); }

// An imported file's menu record with `children` children to follow.
void WriteDapPage(CArchive& ar, int children, LONG fontHeight = -16, LONG fontWidth = 0,
                  const CString& caption = L"T") {
    ar << LONG(4) << LONG(1) << caption << caption << CString(L"") << CString(L"");
    WriteOldFont(ar, fontHeight, fontWidth);
    ar << DWORD(0xFF);
    WriteOldFont(ar, -16, 0);
    ar << DWORD(0xFF00);
    ar << LONG(0) << LONG(1) << LONG(0) << CString(L"") << LONG(children);
}

void WriteDapHead(CArchive& ar) {
    ar << CString(L"1, 5, 0, 0") << CString(L"1") << CString(L"1") << CString(L"extra");
    ar << CString(L"Name") << CString(L"") << CString(L"") << LONG(1) << LONG(0);
}

// Stored fonts up to 480 pixels high or wide load; larger ones, of any 32-bit value, are
// damaged records.
TEST_F(ProjectDamageTest, StoredFontSizesAreBounded) {
    struct Case {
        LONG height, width;
        int opens;
    } cases[] = {{-480, 480, 1},      {480, -480, 1},       {-16, 0, 1},           {-481, 0, 0},
                 {0, 481, 0},         {INT_MIN, 0, 0},      {INT_MAX, INT_MAX, 0}, {1751346793, 1751346793, 0},
                 {-20, INT_MIN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " x " << c.width);
        const fs::path p = Write("font.dap", [&](CArchive& ar) {
            WriteDapHead(ar);
            WriteDapPage(ar, 1, c.height, c.width);
            ar << LONG(0);
            WriteDapPage(ar, 0, c.height, c.width);
        });
        ASSERT_EQ(Open(p), c.opens);
        EXPECT_EQ(manager_->GetTitleRoot()->GetButtonCount(), c.opens);
    }
}

// A text asking for pictures far larger than any canvas is not drawn (each text keeps four
// pictures of its size); an ordinary one is. Button captions take the page's stored button
// font when a file's buttons are inserted.
TEST_F(ProjectDamageTest, HugeTextsAreNotDrawn) {
    CString lines;
    for (int line = 0; line < 40; ++line) lines += L"WWWWWWWWWWWWWWWWWWWW\r\n";
    struct Case {
        LONG height;
        CString text;
        int shadow;
        bool drawn;
    } cases[] = {{-2000, lines, 1, false},  {-2000, L"WWWWWWWWWW", 0, false},
                 {-60, lines, 0, false},    {-24, L"Holiday", 1, true},  {-24, L"Two\r\nlines", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.text.GetLength());
        CDVDText text;
        LOGFONTW font{};
        font.lfHeight = c.height;
        std::wcscpy(font.lfFaceName, L"Arial");
        text.SetAttributes(font, FALSE);
        text.SetShadow(c.shadow, FALSE);
        text.SetText(c.text, TRUE);
        const RECT r = text.GetRect();
        EXPECT_EQ(text.m_glyphMask.IsValid() != FALSE, c.drawn);
        EXPECT_EQ(r.right > r.left, c.drawn);
        EXPECT_LE(r.right - r.left, 2048);
    }
    const fs::path p = Write("buttons.dap", [&](CArchive& ar) {
        WriteDapHead(ar);
        ar << LONG(4) << LONG(1) << CString(L"T") << CString(L"T") << CString(L"") << CString(L"");
        WriteOldFont(ar, -16, 0);
        ar << DWORD(0xFF);
        WriteOldFont(ar, -480, 0);  // the page's button font, as large as a stored font goes
        ar << DWORD(0xFF00) << LONG(0) << LONG(1) << LONG(0) << CString(L"") << LONG(2);
        for (int i = 0; i < 2; ++i) {
            ar << LONG(0);
            WriteDapPage(ar, 0, -16, 0, L"A button caption far too wide");
        }
    });
    ASSERT_EQ(Open(p), 1);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_EQ(root->GetButtonCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const RECT r = root->GetButton(i)->GetCaption()->GetRect();
        EXPECT_LE(r.right - r.left, 2048) << i;
    }
}

// Chapter times of any 64-bit value: frame numbers stay 32-bit, taking the nearest end.
TEST_F(ProjectDamageTest, ChapterTimesBeyondFrameNumbersLoad) {
    manager_->m_strProjectFolder = W(dir_);
    auto* title = new CDVDChapterMenu;
    ASSERT_EQ(title->CreateForMovie(manager_->GetTitleRoot(), 0, W(dir_ / "movie.mpg"), 0), 1);
    ASSERT_EQ(manager_->GetTitleRoot()->InsertButton(title, 0), 1);
    const int64_t times[] = {INT64_MAX, INT64_MIN, 0, 10000000};
    for (int64_t t : times) ASSERT_NE(title->AppendChapterButton(L"", t, 0), nullptr);
    const fs::path p = dir_ / "times.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(p), nullptr, nullptr), 1);
    ASSERT_EQ(Open(p), 1);
    auto* loaded = dynamic_cast<CDVDChapterMenu*>(manager_->GetTitleRoot()->GetButton(0));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetChapterCount(), 4);
    const int64_t frames[] = {INT32_MAX, INT32_MIN, 0, 30};
    for (int i = 0; i < 4; ++i) {
        CChapterButton* chapter = loaded->GetChapter(i);
        EXPECT_EQ(chapter->m_chapterTime, times[i]) << i;
        chapter->UpdateFrameNumber();
        EXPECT_EQ(chapter->m_chapterFrame, frames[i]) << i;
    }
    // The last time whose frame number still fits, and the first beyond it.
    EXPECT_EQ(CChapterButton::FrameOf(int64_t(2147483646) * 400000, CTVStandard::PAL), 2147483646);
    EXPECT_EQ(CChapterButton::FrameOf(int64_t(2147483648) * 400000, CTVStandard::PAL), INT32_MAX);
    EXPECT_EQ(CChapterButton::FrameOf(-int64_t(2147483649) * 400000, CTVStandard::PAL), INT32_MIN);
}

// A slide caption anchored within 4096 pixels of the canvas origin loads; one farther away, up
// to the ends of the int range, is a damaged record.
TEST_F(ProjectDamageTest, SlideCaptionAnchorsAreBounded) {
    manager_->m_strProjectFolder = W(dir_);
    CDIB picture;
    ASSERT_TRUE(picture.CreateFilled(64, 48, 0x00336699));
    ASSERT_TRUE(picture.SaveBMP24(W(dir_ / "p.bmp")));
    struct Case {
        int x, y;
        int opens;
    } cases[] = {{4096, -4096, 1}, {320, 240, 1}, {4097, 0, 0}, {0, -4097, 0}, {INT_MIN + 73, 0, 0}, {0, INT_MAX, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        manager_ = modeltest::FreshManager(&owner_, settings_);
        manager_->m_strProjectFolder = W(dir_);
        CDVDSlide* s = manager_->GetTitleRoot()->AddSlideShow();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->AddSlide(W(dir_ / "p.bmp")), 0);
        s->GetSlide(0)->SetCaptionAnchor(c.x, c.y);
        const fs::path p = dir_ / "anchor.dfp";
        ASSERT_EQ(manager_->SaveProjectFile(W(p), nullptr, nullptr), 1);
        ASSERT_EQ(Open(p), c.opens);
        EXPECT_EQ(manager_->GetTitleRoot()->GetButtonCount(), c.opens);
    }
}

// An imported file's movie title keeps its in and out points and picture time in seconds;
// values whose 100-ns counts do not fit 64 bits (or are not numbers) make a damaged record.
TEST_F(ProjectDamageTest, ImportedMovieTimesAreBounded) {
    struct Case {
        const wchar_t* range;
        double thumbnail;
        int opens;
    } cases[] = {{L"1.5,3", 2.9, 1},          {L"", 0, 1},         {L"1e300,2", 0, 0}, {L"0,-1e300", 0, 0},
                 {L"nan,2", 0, 0},            {L"1,2", 1e300, 0},  {L"1,2", -1e300, 0},
                 {L"1,2", std::nan(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.range).GetString() << " " << c.thumbnail);
        const fs::path p = Write("movie.dap", [&](CArchive& ar) {
            WriteDapHead(ar);
            WriteDapPage(ar, 1);
            ar << LONG(1) << CString(L"p.bmp") << CString(L"Trip") << W(dir_ / "missing.mpg");
            ar << CString(c.range) << c.thumbnail;
        });
        ASSERT_EQ(Open(p), c.opens);
        if (!c.opens) continue;
        auto* title = dynamic_cast<CDVDChapterMenu*>(manager_->GetTitleRoot()->GetButton(0));
        ASSERT_NE(title, nullptr);
        if (c.range[0]) {
            EXPECT_EQ(title->m_edit.inPoint, 15000000);
            EXPECT_EQ(title->m_edit.outPoint, 30000000);
        }
    }
}

// Menus nested far deeper than any disc holds.
TEST_F(ProjectDamageTest, DeeplyNestedMenusFailCleanly) {
    const int depth = 20000;
    const fs::path p = Write("deep.dap", [&](CArchive& ar) {
        WriteDapHead(ar);
        for (int i = 0; i < depth; ++i) {
            WriteDapPage(ar, 1);
            ar << LONG(0);
        }
        WriteDapPage(ar, 0);
    });
    EXPECT_EQ(Open(p), 0);
    ExpectEmptyProject();
    // A tree as deep as the limit still opens.
    const fs::path ok = Write("limit.dap", [&](CArchive& ar) {
        WriteDapHead(ar);
        for (int i = 0; i < 128; ++i) {
            WriteDapPage(ar, 1);
            ar << LONG(0);
        }
        WriteDapPage(ar, 0);
    });
    EXPECT_EQ(Open(ok), 1);
}

// A file cut anywhere after its header fails and leaves an empty project, not part of the cut one.
TEST_F(ProjectDamageTest, CutFilesLeaveAnEmptyProject) {
    manager_->m_strProjectFolder = W(dir_);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    for (int i = 0; i < 3; ++i) root->AddSubMenu();
    root->AddSlideShow();
    manager_->SetSecretTitle(TRUE);
    const fs::path whole = dir_ / "whole.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(whole), nullptr, nullptr), 1);
    std::ifstream in(whole, std::ios::binary);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    for (size_t cut : {bytes.size() / 4, bytes.size() / 2, bytes.size() - 20}) {
        SCOPED_TRACE(cut);
        const fs::path p = dir_ / "cut.dfp";
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
        EXPECT_EQ(Open(p), 0);
        ExpectEmptyProject();
    }
}

}  // namespace

namespace {

// Replaces the first `from` in a file's UTF-16 strings by `to` of the same length.
bool ReplaceWide(const fs::path& p, const std::string& from, const std::string& to) {
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    auto wide = [](const std::string& s) {
        std::string w;
        for (char c : s) w += std::string{c, '\0'};
        return w;
    };
    const size_t at = bytes.find(wide(from));
    if (at == std::string::npos || from.size() != to.size()) return false;
    bytes.replace(at, from.size() * 2, wide(to));
    std::ofstream(p, std::ios::binary) << bytes;
    return true;
}

}  // namespace

// A movie title's button picture and poster are bare names in the image folder (a remade
// thumbnail deletes the one it replaces): a name reaching outside it is a damaged record and
// the file it names is left alone.
TEST_F(ProjectDamageTest, TitlePictureNamesStayInTheImageFolder) {
    manager_->m_strProjectFolder = W(dir_);
    CDIB picture;
    ASSERT_TRUE(picture.CreateFilled(64, 48, 0x00336699));
    ASSERT_TRUE(picture.SaveBMP24(W(dir_ / "p.bmp")));
    for (const char* suffix : {"_BUTTON", "_POSTER"}) {
        SCOPED_TRACE(suffix);
        manager_ = modeltest::FreshManager(&owner_, settings_);
        manager_->m_strProjectFolder = W(dir_);
        auto* title = new CDVDChapterMenu;
        ASSERT_EQ(title->CreateForMovie(manager_->GetTitleRoot(), 0, W(dir_ / "movie.mpg"), 0), 1);
        ASSERT_EQ(manager_->GetTitleRoot()->InsertButton(title, 0), 1);
        ASSERT_NE(title->AppendChapterButton(L"", 0, 0), nullptr);
        ASSERT_TRUE(picture.CopyTo(&title->CDVDButton::m_picture));
        title->m_bThumbnailMade = 1;
        title->m_bPoster = 1;
        title->SetThumbnailSource(W(dir_ / "p.bmp"));
        const fs::path p = dir_ / "names.dfp";
        ASSERT_EQ(manager_->SaveProjectFile(W(p), nullptr, nullptr), 1);
        ASSERT_EQ(Open(p), 1);  // the names as stored load
        // Three characters before the suffix become a step out of the image folder.
        std::ifstream in(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::string wideSuffix;
        for (char c : std::string(suffix)) wideSuffix += std::string{c, '\0'};
        const size_t at = bytes.find(wideSuffix);
        ASSERT_NE(at, std::string::npos);
        std::string before;
        for (size_t i = at - 6; i < at; i += 2) before += bytes[i];
        ASSERT_TRUE(ReplaceWide(p, before + suffix, std::string("..\\") + suffix));
        ASSERT_EQ(Open(p), 0);
        ExpectEmptyProject();
    }
    for (const char* name : {"", "T01_BUTTON.BMP", "a.b"}) EXPECT_TRUE(IsBareFileName(CString(W(fs::path(name)))));
    for (const char* name : {"..", ".", "..\\x.bmp", "/tmp/x.bmp", "C:x.bmp", "d/x.bmp"})
        EXPECT_FALSE(IsBareFileName(CString(W(fs::path(name))))) << name;
}
