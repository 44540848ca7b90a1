// Project files, the page chain of menus, numbering, estimates and the sub-picture bitmap.
#include <gtest/gtest.h>

#include "platform/base/codepage.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <thread>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/base/private_profile.h"
#include "app/model/tests/archive_writers.h"
#include "app/model/tests/recording_owner.h"
#include "app/model/tests/tool_support.h"
#include "app/model/titles.h"
#include "platform/kernel/archive.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;
using modeltest::WriteDapPage;

// A file that is missing or can't be opened yields an empty vector and no error, so callers that
// index into the result check its size first.
Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content of an existing file. Write errors are not reported here; they show up
// when the file is read or opened afterwards.
void WriteAll(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

CString W(const fs::path& p) { return CString(p.wstring().c_str()); }

// Gives each test its own folder and a new item manager tied to a recording owner. The manager is
// a single shared instance, so a test that asks for another one must store the result in manager_
// again, or it would go on using the old pointer.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = modeltest::FreshTestFolder("model_project_");
        manager_ = modeltest::FreshManager(&owner_);
    }
    // The instance is destroyed before the fixture's members go, so owner_ outlives the manager
    // that was given its address. Setting KEEP in the environment leaves the folder in place for
    // inspection after a failure.
    void TearDown() override {
        CDVDItemManager::DestroyInstance();
        if (!getenv("KEEP")) fs::remove_all(dir_);
    }
    // Writes through an archive into a file of the test folder and answers the bytes.
    template <class Fn>
    Bytes Archived(const char* name, Fn fn) {
        // The file stays in the test folder under this name. Several tests ignore the returned
        // bytes and open the file again by name.
        const fs::path p = dir_ / name;
        {
            // The inner block destroys the archive and then the file before ReadAll runs, so the
            // read sees the complete, closed file.
            CFile file(W(p), CFile::modeCreate | CFile::modeWrite);
            CArchive ar(&file, CArchive::store);
            fn(ar);
            // Closing the archive flushes its buffer into the file, which must still be open at
            // this point.
            ar.Close();
        }
        return ReadAll(p);
    }

    // The project's TV standard, as the program sets it for a project it makes or loads.
    void SetStandard(CTVStandard tv) {
        // The settings are written back as a whole, so the current ones are copied first;
        // otherwise the other settings would fall back to defaults.
        CProjectSettings s = manager_->GetSettings();
        s.tvStandard = tv;
        manager_->SetSettings(s);
    }

    // The hidden files in the project folder and its IMAGE and TBNAIL folders (a save's
    // temporary files are hidden).
    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> names;
        for (const fs::path& folder : {dir_, dir_ / "IMAGE", dir_ / "TBNAIL"}) {
            // A project without pictures may have no IMAGE or TBNAIL folder, and iterating over a
            // missing folder would throw.
            if (!fs::is_directory(folder)) continue;
            // rfind with position 0 can match only at the very start, so this picks the names that
            // begin with a dot and not those that merely contain one.
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().rfind('.', 0) == 0) names.push_back(e.path().string());
        }
        return names;
    }

    fs::path dir_;
    modeltest::RecordingOwner owner_;
    // Not owned through this pointer: TearDown destroys the instance through the class.
    CDVDItemManager* manager_ = nullptr;
};

// Sub-menus appended to `menu`, each named.
void AddMenus(CDVDMenu* menu, int count, const wchar_t* prefix) {
    // Every sub-menu is added through the page passed in, even when that page is already full; the
    // menu itself carries the overflow to a following page. Names count from 0 in each call, so
    // two calls with the same prefix produce repeated names.
    for (int i = 0; i < count; ++i) {
        CDVDMenu* sub = menu->AddSubMenu();
        // A fatal assertion in a helper leaves only the helper. The failure is recorded, but the
        // calling test carries on with fewer menus.
        ASSERT_NE(sub, nullptr);
        CString name;
        name.Format(L"%ls %d", prefix, i);
        sub->SetName(name, FALSE, 1);
    }
}

// Counting starts from the first page of the chain, so any page of a menu gives the same total. A
// single page counts as 1; a null menu is not accepted.
int Pages(CDVDMenu* menu) {
    int n = 0;
    for (CDVDMenu* p = menu->GetFirstPageOfChain(); p; p = p->GetNextPage()) ++n;
    return n;
}

TEST(ProjectFormat, ClassificationByExtensionAndVersion) {
    // The code depends on the extension, compared with case, and on version thresholds. For .dfp,
    // 2,0,4,0 is still 7 while 2,0,5,0 and 2,1,0,0 are 8, and 2,3,0,0U is 9. For .dap, versions
    // below the 1,5 row give 0 and 1,5 gives 1. Anything else, such as another extension, a name
    // without a dot, or an empty or unreadable version, ends as 11. A trailing U on 2,0,4,0
    // changes nothing.
    struct Case {
        const wchar_t* name;
        const wchar_t* version;
        int code;
    } cases[] = {
        {L"a.dfp", L"2, 3, 0, 0U", 9},  {L"a.DFP", L"2, 3, 0, 0U", 11}, {L"a.dfp", L"2, 0, 4, 0", 7},
        {L"a.dfp", L"2, 0, 5, 0", 8},   {L"a.dfp", L"2,1,0,0", 8},       {L"a.dfp", L"1, 2, 0, 0", 11},
        {L"a.dfp", L"1, 0, 3, 1", 3},   {L"a.dfp", L"1, 1, 0, 0", 4},    {L"a.dfp", L"1, 5, 0, 0", 5},
        {L"a.dap", L"1, 1, 0, 0", 0},   {L"a.dap", L"1, 0, 9, 9", 0},    {L"a.dap", L"1, 5, 0, 0", 1},
        {L"a.dap", L"2, 0, 0, 0", 11},  {L"a.txt", L"2, 3, 0, 0U", 11},  {L"a.dfp", L"junk", 11},
        {L"dfp", L"2, 3, 0, 0U", 11},   {L"a.dfp", L"2, 0, 4, 0U", 7},   {L"a.dfp", L"", 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDVDItemManager::ClassifyProjectFile(c.name, c.version), c.code) << c.name << " " << c.version;
    // Without the "U" rule a current file is an 8.
    EXPECT_EQ(CDVDItemManager::GetProjectFormat(L"a.dfp", L"2, 3, 0, 0U"), 8);
}

TEST_F(ProjectTest, StringRecordsUseTheThreeLengthForms) {
    // Lengths up to 254 take one byte. From 255 on, a byte FF announces a 16-bit length, low byte
    // first, so 255 is FF FF 00. The 16-bit form ends at FFFD, because FF followed by FFFE is the
    // tag itself; length FFFE therefore takes FF, then FFFF, then 32 bits.
    struct Case {
        int length;
        Bytes prefix;  // after the tag FF FE FF
    } cases[] = {
        {0, {0x00}}, {254, {0xFE}}, {255, {0xFF, 0xFF, 0x00}}, {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        CString text;
        for (int i = 0; i < c.length; ++i) text += L'x';
        const Bytes b = Archived("s.bin", [&](CArchive& ar) { ar << text; });
        // Guards the iterator arithmetic below, which would run past the end of a short or empty
        // result.
        ASSERT_GE(b.size(), 3 + c.prefix.size());
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{0xFF, 0xFE, 0xFF})) << c.length;
        EXPECT_EQ(Bytes(b.begin() + 3, b.begin() + 3 + static_cast<long>(c.prefix.size())), c.prefix) << c.length;
        // Each character takes two bytes and no terminator is stored. For 254 characters that is 3
        // + 1 + 508 = 512 bytes.
        EXPECT_EQ(b.size(), 3 + c.prefix.size() + 2 * static_cast<size_t>(c.length)) << c.length;
        // Reading the same record back shows that the loader understands all three forms, not only
        // that the writer emits them.
        CFile file(W(dir_ / "s.bin"), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        CString back;
        ar >> back;
        EXPECT_EQ(back.GetLength(), c.length);
    }
    // An untagged record of 8-bit characters also reads.
    WriteAll(dir_ / "a.bin", {0x03, 'a', 'b', 'c'});
    // The record is one length byte and three single-byte characters. Without the FF FE FF tag the
    // reader must widen them itself.
    CFile file(W(dir_ / "a.bin"), CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    CString back;
    ar >> back;
    EXPECT_EQ(back, CString(L"abc"));
}

// A project with a two-page root, nested sub-menus, every option and the secret fields.
void BuildProject(CDVDItemManager* m, const fs::path& dir) {
    // Callers set the project folder before calling this. The eight menus overflow a page of six,
    // which leaves six on the first page and two on the second.
    CDVDCommonMenu* root = m->GetTitleRoot();
    AddMenus(root, 8, L"Menu");
    // Buttons are returned by their base type; the cast succeeds because this one was added as a
    // sub-menu. The two inner menus give the saved tree a third level.
    CDVDMenu* sub = dynamic_cast<CDVDMenu*>(root->GetButton(1));
    AddMenus(sub, 2, L"Inner");
    root->SetTextAllPages(0, L"Top caption", FALSE, 0);
    root->m_bCaptionUserSet = 1;
    root->m_nTemplate = 3;
    root->m_nPattern = 2;
    root->m_bBackgroundMusic = TRUE;
    root->m_strMusicPath = L"/music/song.wav";
    root->m_nMusicPlayLength = 42;
    root->m_nMusicVolume = 7;
    root->m_buttonStyle.colour = 0x123456;
    root->m_buttonStyle.shadow = 1;
    wcscpy(root->m_buttonStyle.font.lfFaceName, L"Sans");
    root->m_buttonStyle.font.lfHeight = -20;
    CDIB picture;
    ASSERT_TRUE(picture.CreateFilled(64, 48, 0x00336699));
    // The background is set from a path, so the picture must first exist as a file. It stays in
    // the test folder for the rest of the test.
    ASSERT_TRUE(picture.SaveBMP24(W(dir / "bg.bmp")));
    ASSERT_TRUE(root->SetBackgroundImage(W(dir / "bg.bmp")));
    m->m_strProjectName = L"Holiday";
    m->m_strNote1 = L"first\r\nnote";
    m->m_strNote2 = L"second";
    // This pair of flags reads back as continuous play mode 2.
    m->SetContinuousPlay(TRUE, FALSE);
    m->m_bReencodeAll = TRUE;
    m->SetUseMpegAudio(TRUE);
    m->m_bFlickerFilter = TRUE;
    m->m_nOption4 = 5;
    m->m_nVideoQuality = 6;
    m->SetSecretTitle(TRUE);
    // The remaining ten entries are zero, and the first zero ends the sequence, so the key length
    // is 6.
    const WORD keys[16] = {'8', '2', '4', '6', '8', '8'};
    m->SetSecretCommand(keys);
}

TEST_F(ProjectTest, SaveLoadSaveIsByteIdentical) {
    manager_->m_strProjectFolder = W(dir_);
    BuildProject(manager_, dir_);
    ASSERT_EQ(Pages(manager_->GetTitleRoot()), 2);
    const fs::path first = dir_ / "one.dfp", second = dir_ / "two.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(first), nullptr, nullptr), 1);
    EXPECT_FALSE(manager_->IsModified());

    // Loading into a new manager means that what is checked below comes from the file and not from
    // what BuildProject left in memory.
    manager_ = modeltest::FreshManager(&owner_);
    ASSERT_EQ(manager_->OpenProjectFile(W(first), nullptr, nullptr), 1);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    EXPECT_EQ(Pages(root), 2);
    // Eight menus come back as six and two. Object 4 stands on a page that has a next page and
    // object 3 on one that has a previous page, so both must be present here.
    EXPECT_EQ(root->GetButtonCount(), 6);
    EXPECT_EQ(root->GetNextPage()->GetButtonCount(), 2);
    EXPECT_NE(root->GetObject(4), nullptr);
    EXPECT_NE(root->GetNextPage()->GetObject(3), nullptr);
    // The second page starts at the seventh menu, "Menu 6", so its button 1 is "Menu 7".
    EXPECT_EQ(root->GetNextPage()->GetButton(1)->GetCaption()->m_strText, CString(L"Menu 7"));
    // A menu's stored name is rendered as it is read.
    const CDVDText* name = root->GetNextPage()->GetButton(1)->GetCaption();
    const CDIB& shown = name->m_glyphMask;
    // A reference text with the same font, alignment and string is rendered on the spot. Comparing
    // widths with it avoids a fixed number that would depend on the fonts installed.
    CDVDText rendered;
    rendered.SetAttributes(name->m_font, FALSE);
    rendered.SetAlignment(name->m_nAlignment, FALSE);
    rendered.SetText(L"Menu 7", TRUE);
    EXPECT_TRUE(shown.IsValid());
    EXPECT_EQ(shown.GetWidth(), rendered.m_glyphMask.GetWidth());
    EXPECT_EQ(dynamic_cast<CDVDMenu*>(root->GetButton(1))->GetButtonCount(), 2);
    EXPECT_EQ(root->GetText(0)->m_strText, CString(L"Top caption"));
    EXPECT_TRUE(root->m_background.IsValid());
    EXPECT_EQ(root->m_strMusicPath, CString(L"/music/song.wav"));
    EXPECT_EQ(root->m_buttonStyle.colour, 0x123456u);
    EXPECT_EQ(CString(root->m_buttonStyle.font.lfFaceName), CString(L"Sans"));
    EXPECT_EQ(manager_->m_strNote1, CString(L"first\r\nnote"));
    // Mode 2 is what SetContinuousPlay(TRUE, FALSE) gave before the save.
    EXPECT_EQ(manager_->GetContinuousPlayMode(), 2);
    EXPECT_EQ(manager_->m_nVideoQuality, 6);
    EXPECT_EQ(manager_->GetSecretKeyLength(), 6);
    EXPECT_TRUE(manager_->GetSecretTitle());
    EXPECT_FALSE(manager_->IsModified());

    // Saving under a second name must give the same bytes, so neither the project file's own name
    // nor state gained by loading may enter the file.
    ASSERT_EQ(manager_->SaveProjectFile(W(second), nullptr, nullptr), 1);
    EXPECT_EQ(ReadAll(first), ReadAll(second));
}

// A project without a project folder is not saved: its page and slide pictures, named after
// the folder, would land in the root of the file system.
TEST_F(ProjectTest, AProjectWithoutAFolderIsNotSaved) {
    manager_->m_strProjectFolder = W(dir_);
    BuildProject(manager_, dir_);
    manager_->m_strProjectFolder.Empty();
    // The modified flag is set explicitly so that the last check shows a refused save leaving it
    // alone, whereas a successful save clears it.
    manager_->SetModified(TRUE);
    const fs::path file = dir_ / "nowhere.dfp";
    EXPECT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(manager_->IsModified());
}

// A save killed at any moment leaves a project that opens, with the content of the save
// before or of the one cut short: a child process saves a sizeable project over the same
// file again and again until it is killed after a random delay.
TEST_F(ProjectTest, SavesKilledAtRandomMomentsLeaveLoadableProjects) {
    manager_->m_strProjectFolder = W(dir_);
    BuildProject(manager_, dir_);
    // Sizeable: a long note besides the menus, so a save takes a while to write.
    std::wstring note;
    while (note.size() < 600000) note += L"A note line that makes the project file large. ";
    manager_->m_strNote1 = note.c_str();
    // The seed is fixed, so each run uses the same series of delays, although the point a save has
    // reached still depends on the machine.
    std::mt19937 random(20251215);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const fs::path file = dir_ / ("killed" + std::to_string(round) + ".dfp");
        manager_->m_strNote2 = L"old";
        ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
        // 600000 characters at two bytes each make the note alone about 1.2 million bytes. The
        // check makes sure the file is large enough for a kill to fall inside a write.
        ASSERT_GT(fs::file_size(file), 1000000u);
        // The child gets its own copy of the manager, so setting its note to "new" does not touch
        // the parent's. The two share only the files on disk.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            manager_->m_strNote2 = L"new";
            // The loop has no exit, so the child can't return into the test framework or run
            // TearDown on the shared folder; only the signal ends it.
            for (;;) manager_->SaveProjectFile(W(file), nullptr, nullptr);
        }
        // The delay runs from 2 ms to just under 62 ms, which spreads the kills over the first
        // save and later ones.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 60000));
        // SIGKILL can't be caught, so the child gets no chance to finish a write or clean up.
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must have ended by a signal; one that had exited by itself would prove nothing
        // about interrupted saves.
        ASSERT_TRUE(WIFSIGNALED(status));

        manager_ = modeltest::FreshManager(&owner_);
        ASSERT_EQ(manager_->OpenProjectFile(W(file), nullptr, nullptr), 1) << fs::file_size(file);
        // Either note is right, depending on whether a save by the child was completed before the
        // kill. Any other text would mean a mixed or damaged file.
        EXPECT_TRUE(manager_->m_strNote2 == L"old" || manager_->m_strNote2 == L"new");
        EXPECT_TRUE(manager_->GetTitleRoot()->m_background.IsValid());
        // The open removed the temporary files the killed save left.
        EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
        // The next round saves through this new manager, so it needs the folder again. The long
        // note came back with the opened file, which keeps the next file just as large.
        manager_->m_strProjectFolder = W(dir_);
    }
}

// A save or an open removes the temporary files that earlier saves of the project left when
// they were killed (the project file's and its pictures' in IMAGE and TBNAIL), and nothing
// else: not another project's file in the folder, not a user's files, hidden or not.
TEST_F(ProjectTest, SavesAndOpensRemoveOnlyTheirOwnStaleTemporaries) {
    manager_->m_strProjectFolder = W(dir_);
    BuildProject(manager_, dir_);
    const fs::path file = dir_ / "p.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(file), nullptr, nullptr), 1);
    // An output stream doesn't create folders, so TBNAIL has to exist before the entries are
    // written. IMAGE is expected to be there from the save above.
    fs::create_directories(dir_ / "TBNAIL");
    // A stale name is a dot, the name of a file the project writes, another dot and six
    // characters. The others each miss one part: the name belongs to something else, the ending is
    // absent or has only four characters, or the case differs. Slide names count with any prefix,
    // which is why the "other" one in TBNAIL goes while the "other" project file stays.
    const struct {
        const char* name;
        bool stale;
    } entries[] = {
        {".p.dfp.QwErTy", true},
        {"IMAGE/.COMMON_MENU_1_BACKGROUND.BMP.x1Y2z3", true},
        {"IMAGE/.CHAPTER_BUTTON_-1_-1_BUTTON.BMP.a0b0c0", true},
        {"IMAGE/.MOVIE_2_POSTER.Ab12Cd", true},
        {"TBNAIL/.SLIDE2_13.tmp.Ab12Cd", true},
        {"TBNAIL/.p_SLIDE1_00.tmp.Qw12Er", true},
        {"TBNAIL/.other_SLIDE1_00.tmp.Qw12Er", true},
        {".other.dfp.QwErTy", false},  // another project's file
        {".bashrc.backup", false},
        {"notes.txt", false},
        {"IMAGE/.notes.txt.abcdef", false},
        {"IMAGE/.holiday.jpg.Ab12Cd", false},
        {"IMAGE/.COMMON_MENU_1_BACKGROUND.BMP", false},
        {"IMAGE/.common_menu_1_background.bmp.Ab12Cd", false},
        {"TBNAIL/.hidden", false},
        {"TBNAIL/.thumbs.db.Ab12Cd", false},
        {"TBNAIL/.SLIDE2_13.tmp.Ab12", false},
    };
    // Both operations must clean up alike, so they run against the same table.
    const struct {
        const char* what;
        std::function<int()> act;
    } actions[] = {
        {"a save", [&] { return manager_->SaveProjectFile(W(file), nullptr, nullptr); }},
        {"an open", [&] { return manager_->OpenProjectFile(W(file), nullptr, nullptr); }},
    };
    for (const auto& action : actions) {
        SCOPED_TRACE(action.what);
        // All entries are written anew for each action, since the previous one has removed the
        // stale ones.
        for (const auto& e : entries) std::ofstream(dir_ / e.name) << "left";
        ASSERT_EQ(action.act(), 1);
        // An entry must exist exactly when it is not stale, so this one check catches both a
        // leftover and a file removed by mistake.
        for (const auto& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), !e.stale) << e.name;
        EXPECT_TRUE(fs::exists(file));
    }
}

TEST_F(ProjectTest, CutFilesLoadAsZero) {
    manager_->m_strProjectFolder = W(dir_);
    BuildProject(manager_, dir_);
    const fs::path whole = dir_ / "whole.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(whole), nullptr, nullptr), 1);
    const Bytes bytes = ReadAll(whole);
    const fs::path cut = dir_ / "cut.dfp";
    // Every cut in the head and the tail, and a stride through the records between.
    for (size_t n = 0; n < bytes.size(); n += (n < 128 || n + 128 > bytes.size()) ? 1 : 61) {
        WriteAll(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        EXPECT_EQ(manager_->OpenProjectFile(W(cut), nullptr, nullptr), 0) << n;
    }
    // A huge string length or button count in a damaged file fails cleanly too.
    Bytes damaged = bytes;
    // The file keeps its length. Where these bytes fall on a string's length, FF FF FF announces
    // the 32-bit form, and the four bytes after it are taken as the length.
    damaged[damaged.size() / 2] = 0xFF;
    damaged[damaged.size() / 2 + 1] = 0xFF;
    damaged[damaged.size() / 2 + 2] = 0xFF;
    WriteAll(cut, damaged);
    manager_->OpenProjectFile(W(cut), nullptr, nullptr);
}

TEST_F(ProjectTest, OlderKeyBytesAndTheSecretFile) {
    manager_->m_strProjectFolder = W(dir_);
    const WORD keys[16] = {'4', '6', '4'};
    manager_->SetSecretTitle(TRUE);
    manager_->SetSecretCommand(keys);
    // The menu has no title below it, so cur.dfp is a valid project to save but can't serve as a
    // secret project further down.
    AddMenus(manager_->GetTitleRoot(), 1, L"M");
    const fs::path current = dir_ / "cur.dfp";
    ASSERT_EQ(manager_->SaveProjectFile(W(current), nullptr, nullptr), 1);
    // An older file: 60-byte fonts with ANSI face names, the keys as sixteen bytes.
    const Bytes older = Archived("o.bin", [](CArchive& ar) {
        // In a .dfp file this version classifies as 8, one step before the current format.
        ar << CString(L"2, 0, 5, 0") << CString(L"1") << CString(L"1");
        modeltest::WriteOldBody(ar);
        ar << LONG(1) << CString(L"");                                // secret title on, no file
        // Written as raw bytes, with no length in front, whereas the keys in memory are sixteen
        // WORDs.
        const BYTE keys[16] = {'4', '6', '4'};
        ar.Write(keys, 16);
    });
    WriteAll(dir_ / "old.dfp", older);
    ASSERT_EQ(manager_->OpenProjectFile(W(dir_ / "old.dfp"), nullptr, nullptr), 1);
    // The thirteen zero bytes after the three keys end the sequence and are not counted.
    EXPECT_EQ(manager_->GetSecretKeyLength(), 3);
    EXPECT_EQ(manager_->GetSecretCommand()[2], '4');
    EXPECT_EQ(manager_->GetSecretCommand()[3], 0);
    EXPECT_EQ(CString(manager_->GetTitleRoot()->GetText(0)->m_font.lfFaceName), CString(L"Gothic"));
    EXPECT_EQ(CString(manager_->GetTitleRoot()->m_buttonStyle.font.lfFaceName), CString(L"Mincho"));
    // The bytes are characters of the system code page: a UTF-8 pair is one code.
    const Bytes accented = Archived("a.bin", [](CArchive& ar) {
        ar << CString(L"2, 0, 5, 0") << CString(L"1") << CString(L"1");
        modeltest::WriteOldBody(ar);
        ar << LONG(1) << CString(L"");
        // C3 A9 is the UTF-8 form of the character E9, so three bytes become two keys: E9 and '2'.
        const BYTE keys[16] = {0xC3, 0xA9, '2'};
        ar.Write(keys, 16);
    });
    WriteAll(dir_ / "accented.dfp", accented);
    ASSERT_EQ(manager_->OpenProjectFile(W(dir_ / "accented.dfp"), nullptr, nullptr), 1);
    // Under a Japanese locale the same bytes stand for other characters, so the counts below would
    // not apply.
    if (!plat::IsJapaneseLocale()) {
        EXPECT_EQ(manager_->GetSecretKeyLength(), 2);
        EXPECT_EQ(manager_->GetSecretCommand()[0], 0xE9);
        EXPECT_EQ(manager_->GetSecretCommand()[1], '2');
    }

    // A secret project without any title is refused and leaves no secret root.
    manager_->SetSecretProjectPath(W(current));
    // The project being saved still has its secret title on from the file opened last, and now
    // refers to cur.dfp as its secret project.
    ASSERT_EQ(manager_->SaveProjectFile(W(dir_ / "main.dfp"), nullptr, nullptr), 1);
    // The count is taken before the open so that just the messages of this open are measured.
    const size_t shown = owner_.Messages().size();
    EXPECT_EQ(manager_->OpenProjectFile(W(dir_ / "main.dfp"), nullptr, nullptr), 0);
    EXPECT_EQ(owner_.Messages().size(), shown + 1);  // the secret project has no title
    EXPECT_EQ(manager_->GetSecretRoot(), nullptr);
    EXPECT_EQ(manager_->GetSecretEditRoot(), nullptr) << "nothing points into the dropped tree";
    // After the failed open the current root must be the live title root, not a pointer into a
    // tree that has been dropped.
    EXPECT_EQ(manager_->GetCurrentRoot(), manager_->GetTitleRoot());
    EXPECT_EQ(manager_->GetSecretProjectFolder(), W(dir_) + L"/") << "the secret file's folder";
    // A missing secret file fails the open. (The failed open left an empty project without a
    // folder; the project is saved in the test's folder again.)
    manager_->m_strProjectFolder = W(dir_);
    // The failed open also cleared the secret title, so it is switched on again before the path is
    // set.
    manager_->SetSecretTitle(TRUE);
    manager_->SetSecretProjectPath(W(dir_ / "missing.dfp"));
    // Saving succeeds although the secret file does not exist; only the open has to read it.
    ASSERT_EQ(manager_->SaveProjectFile(W(dir_ / "main.dfp"), nullptr, nullptr), 1);
    EXPECT_EQ(manager_->OpenProjectFile(W(dir_ / "main.dfp"), nullptr, nullptr), 0);
}

// A root menu that records the editor actions it is given.
struct CommandRecorder : CDVDCommonMenu {
    // Commands in the order they arrived, each with its value.
    std::vector<std::pair<int, int>> heard;
    // The base class is not called, so an action is only noted down and changes nothing in the
    // menu.
    void ItemCommand(int command, int value) override { heard.emplace_back(command, value); }
};

TEST_F(ProjectTest, EditorActionsReachTheCurrentRoot) {
    EXPECT_EQ(manager_->GetCurrentRoot(), manager_->GetTitleRoot());
    EXPECT_EQ(manager_->GetSecretEditRoot(), nullptr);
    CommandRecorder shown;
    // A menu on the stack without a parent. The manager gets only a pointer to it and must let go
    // of it when the project changes.
    shown.Create(nullptr, 0, 0);
    manager_->SetCurrentRoot(&shown);
    manager_->ForwardToCurrent(0, 1);
    manager_->ForwardToCurrent(1, 0);
    // Comparing the whole list checks order and values together, and that each action arrives
    // once.
    EXPECT_EQ(shown.heard, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
    manager_->CreateSecretRoot();
    EXPECT_EQ(manager_->GetSecretEditRoot(), manager_->GetSecretRoot());
    // A new project shows its new title root; the old roots are forgotten with the tree.
    manager_->NewProject();
    EXPECT_EQ(manager_->GetCurrentRoot(), manager_->GetTitleRoot());
    EXPECT_EQ(manager_->GetSecretEditRoot(), nullptr);
    manager_->ResetProject();
    // Resetting leaves no current root at all, while a new project puts its own title root there.
    EXPECT_EQ(manager_->GetCurrentRoot(), nullptr);
    manager_->ForwardToCurrent(0, 1);  // no root: nothing to tell
    manager_->Reinitialise();
    // Still two: the action sent after the reset did not reach the menu that used to be current.
    EXPECT_EQ(shown.heard.size(), 2u);

    // The secret project's folder is bookkeeping, its path an edit of the project.
    struct Setter {
        // Each row names a setter and tells whether calling it must mark the project as modified.
        const char* name;
        std::function<void()> set;
        BOOL marks;
    };
    const Setter setters[] = {
        {"folder", [&] { manager_->SetSecretProjectFolder(L"C:\\secret\\"); }, FALSE},
        {"path", [&] { manager_->SetSecretProjectPath(L"C:\\secret\\s.dfp"); }, TRUE},
    };
    for (const Setter& s : setters) {
        // Cleared for each row, so a mark left by one setter can't be credited to the next.
        manager_->SetModified(FALSE);
        s.set();
        EXPECT_EQ(manager_->IsModified(), s.marks) << s.name;
    }
    EXPECT_EQ(manager_->GetSecretProjectFolder(), CString(L"C:\\secret\\"));

    // A new project starts with the safe area hidden and its return targets unresolved.
    manager_->m_bShowSafeArea = TRUE;
    // Called for its side effect: asking for the first menu resolves the return targets, which
    // gives NewProject something to undo.
    manager_->GetFirstMenu();
    ASSERT_TRUE(manager_->AreTargetsResolved());
    manager_->NewProject();
    EXPECT_FALSE(manager_->m_bShowSafeArea);
    EXPECT_FALSE(manager_->AreTargetsResolved());
}

TEST_F(ProjectTest, DapImportTurnsNotesAndFaceNames) {
    const fs::path dap = dir_ / "old.dap";
    // The returned bytes are not needed; the file left in the folder is opened below.
    Archived("old.dap", [](CArchive& ar) {
        // Version 1,5 in a .dap file classifies as 1. The fields must be written in exactly this
        // order, since the records carry no names.
        ar << CString(L"1, 5, 0, 0") << CString(L"1") << CString(L"1") << CString(L"extra");
        // In the file a line break is a backslash and the letter n, two characters. The import
        // turns each pair into carriage return and line feed, even at the end of a text.
        ar << CString(L"Old") << CString(L"a\\nb") << CString(L"x\\n") << LONG(3) << LONG(0);
        // The root is written with 1 and followed by one LONG and one more page, which loads as
        // its single button.
        WriteDapPage(ar, L"Root", 1);
        ar << LONG(0);
        WriteDapPage(ar, L"Child", 0);
    });
    ASSERT_EQ(manager_->OpenProjectFile(W(dap), nullptr, nullptr), 1);
    EXPECT_EQ(manager_->m_strNote1, CString(L"a\r\nb"));
    EXPECT_EQ(manager_->m_strNote2, CString(L"x\r\n"));
    // Opening a .dfp file leaves the project unmodified; an import counts as a change and asks for
    // a new file name.
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_TRUE(manager_->m_bSaveAsRequired);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    EXPECT_EQ(CString(root->GetText(0)->m_font.lfFaceName), CString(L"Gothic"));
    EXPECT_EQ(root->GetText(0)->m_bShadow, 0);
    EXPECT_EQ(root->m_strMusicPath, CString(L"a.wav"));
    ASSERT_EQ(root->GetButtonCount(), 1);
    auto* child = dynamic_cast<CDVDMenu*>(root->GetButton(0));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetText(0)->m_strText, CString(L"Child"));
    // The child's own title text also serves as the caption of its button on the parent.
    EXPECT_EQ(child->GetCaption()->m_strText, CString(L"Child"));
}

TEST_F(ProjectTest, SecretTreeMenusKeepEveryPageAndTheRootOneButton) {
    // This menu stands outside the manager's project, so its counters must be reset and its
    // numbers assigned by hand before it is stored.
    CDVDCommonMenu source;
    source.Create(nullptr, 0, 0);
    source.SecretTree = 1;
    AddMenus(&source, 8, L"S");
    ASSERT_EQ(Pages(&source), 2);
    // The counters are static and keep whatever earlier numbering left in them.
    CDVDItemManager::MenuCounter = CDVDItemManager::ItemNumberCounter = 0;
    source.AssignMenuNumbers(0);
    Archived("s.bin", [&](CArchive& ar) {
        ASSERT_EQ(source.Store(ar, W(dir_), nullptr, nullptr), 1);
        // A marker after the record. If Load read too little or too much, the value read next
        // would differ.
        ar << LONG(0x5EC0);
    });
    auto load = [&](CDVDMenu* menu) {
        CFile file(W(dir_ / "s.bin"), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        LONG kind = -1, tail = 0;
        // Store writes the item's kind first, but Load expects it to have been read already, so
        // the caller takes it off the archive.
        ar >> kind;
        EXPECT_EQ(menu->Load(ar, W(dir_), nullptr, nullptr, 9), 1);
        ar >> tail;
        EXPECT_EQ(tail, 0x5EC0);  // the reader stopped exactly at the record's end
    };
    CDVDCommonMenu secretMenu;
    secretMenu.SecretTree = 1;
    secretMenu.Create(nullptr, 0, 0);
    load(&secretMenu);
    EXPECT_EQ(Pages(&secretMenu), 2);
    CDVDDummyRootCommonMenu secretRoot;
    secretRoot.Create(nullptr, 0, 0);
    {
        // The root's record here holds three buttons: one is kept, the others are read through.
        CDVDMenu* plain = new CDVDCommonMenu;
        plain->Create(nullptr, 0, 0);
        // Three buttons fit on one page, so the record differs from what the secret root accepts
        // only by its number of buttons.
        AddMenus(plain, 3, L"R");
        CDVDItemManager::MenuCounter = CDVDItemManager::ItemNumberCounter = 0;
        plain->AssignMenuNumbers(0);
        Archived("r.bin", [&](CArchive& ar) {
            plain->Store(ar, W(dir_), nullptr, nullptr);
            ar << LONG(0x5EC0);
        });
        plain->Delete();
        CFile f(W(dir_ / "r.bin"), CFile::modeRead);
        CArchive ar(&f, CArchive::load);
        LONG kind = -1, tail = 0;
        ar >> kind;
        // Counted before the load, so the check below sees exactly the one message that it adds.
        const size_t shown = owner_.Messages().size();
        EXPECT_EQ(secretRoot.Load(ar, W(dir_), nullptr, nullptr, 9), 1);
        EXPECT_EQ(owner_.Messages().size(), shown + 1);  // the root says it keeps one button
        // The marker is still found, so the two buttons that were not kept were read to their ends
        // and not left in the archive.
        ar >> tail;
        EXPECT_EQ(tail, 0x5EC0);
        EXPECT_EQ(secretRoot.GetButtonCount(), 1);
        // The button kept is the first one in the record.
        EXPECT_EQ(secretRoot.GetButton(0)->GetCaption()->m_strText, CString(L"R 0"));
    }
}

TEST_F(ProjectTest, PageChainGrowsSpillsAndShrinks) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    // Six is the capacity of a page, so no second page and no arrow may appear yet.
    AddMenus(root, 6, L"B");
    EXPECT_EQ(Pages(root), 1);
    EXPECT_EQ(root->GetObject(4), nullptr);
    AddMenus(root, 1, L"B");  // index 6 of a full page
    ASSERT_EQ(Pages(root), 2);
    CDVDMenu* second = root->GetNextPage();
    EXPECT_NE(root->GetObject(4), nullptr);
    EXPECT_NE(second->GetObject(3), nullptr);
    EXPECT_EQ(root->GetObject(4)->m_x, 572);
    EXPECT_EQ(second->GetObject(3)->m_x, 40);
    EXPECT_EQ(second->GetObject(3)->m_y, 211);
    // The name is "B 0" because the second AddMenus call starts counting again.
    EXPECT_EQ(second->GetButton(0)->GetCaption()->m_strText, CString(L"B 0"));
    // Indices are local to a page, while the next-pointer below runs on across the page boundary.
    EXPECT_EQ(second->GetButton(0)->GetIndex(), 0);
    EXPECT_EQ(root->GetButton(5)->m_pNext, second->GetButton(0));
    // Inserting at 2 of the full first page moves its last button to the front of the next.
    auto* extra = new CDVDCommonMenu;
    extra->Create(root, 2, 0);
    extra->SetName(L"X", FALSE, 1);
    // Remembered before the insertion so that the check can follow this very button to the next
    // page.
    CDVDButton* lastOfFirst = root->GetButton(5);
    ASSERT_EQ(root->InsertButton(extra, 2), 1);
    EXPECT_EQ(root->GetButton(2), extra);
    EXPECT_EQ(second->GetButton(0), lastOfFirst);
    EXPECT_EQ(second->GetButtonCount(), 2);
    // After the insertion the page again holds six buttons. Minus one and seven both lie outside
    // what it accepts, and the call must answer 0.
    for (int bad : {-1, 7}) EXPECT_EQ(root->InsertButton(extra, bad), 0) << bad;
    // Removing refills the first page; the emptied last page goes with its arrow.
    root->RemoveButton(extra);
    // Eight buttons less two leaves six, which fit on one page again.
    root->RemoveButton(root->GetButton(0));
    EXPECT_EQ(Pages(root), 1);
    EXPECT_EQ(root->GetButtonCount(), 6);
    EXPECT_EQ(root->GetObject(4), nullptr);
    // The slot itself must be cleared too, so no pointer to the removed arrow remains.
    EXPECT_EQ(root->m_pObjects[4], nullptr);
}

// The editor adds children through any page as a menu page: a page answers for the children
// its class holds and null for the others, gaining no button then.
TEST_F(ProjectTest, EveryPageAnswersTheChildHooksItCanHold) {
    CDVDMenu* root = manager_->GetTitleRoot();
    // This already gives the root one button, so its count starts at 1 in the table below.
    CDVDMenu* music = root->AddMusicMenu();
    ASSERT_NE(music, nullptr);
    CDVDMenu* song = music->AddMusicEntry(L"/nowhere/song.wav");
    ASSERT_NE(song, nullptr);
    // The order matters: these values index the holds array, so a new hook needs a column at the
    // same place.
    enum { MUSIC_MENU, MOVIE, SLIDES, SUB_MENU, SONG };
    // The hooks return different pointer types. Returning void* gives them one type, and only a
    // comparison with null is made of it.
    auto add = [](CDVDMenu* page, int hook) -> void* {
        switch (hook) {
            case MUSIC_MENU: return page->AddMusicMenu();
            case MOVIE: return page->AddMovieTitle(L"/nowhere/clip.mpg", TRUE, nullptr, nullptr);
            case SLIDES: return page->AddSlideShow();
            case SUB_MENU: return page->AddSubMenu();
            default: return page->AddMusicEntry(L"/nowhere/other.wav");
        }
    };
    const struct {
        const char* name;
        CDVDMenu* page;
        bool holds[5];
    } pages[] = {{"common menu", root, {true, true, true, true, false}},
                 {"music menu", music, {false, false, false, false, true}},
                 {"music entry", song, {false, false, false, false, false}}};
    for (const auto& p : pages)
        for (int hook = MUSIC_MENU; hook <= SONG; ++hook) {
            // GetButtonCount counts one page only. The common menu goes from one button to five,
            // below the limit of six, so no button spills over and the simple difference holds.
            const int before = p.page->GetButtonCount();
            EXPECT_EQ(add(p.page, hook) != nullptr, p.holds[hook]) << p.name << " hook " << hook;
            EXPECT_EQ(p.page->GetButtonCount(), before + (p.holds[hook] ? 1 : 0)) << p.name << " hook " << hook;
        }
}

TEST_F(ProjectTest, ValidateCodesAndEstimates) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    EXPECT_EQ(manager_->Validate(1), 3);  // nothing to play
    // The estimate for one menu page without children; the larger estimates below are multiples of
    // it.
    EXPECT_EQ(root->GetEstimatedSize(), 210944);
    AddMenus(root, 7, L"E");
    EXPECT_EQ(manager_->Validate(1), 1);  // sub-menus without children
    // With 0 the items are numbered and no content is checked, so the faults just reported don't
    // matter.
    EXPECT_EQ(manager_->Validate(0), 0);
    // Two pages of the root plus seven sub-menus, each with a number of its own.
    EXPECT_EQ(CDVDItemManager::MenuCounter, 9);
    EXPECT_EQ(root->GetNumber(), 1);
    // Numbers go depth first: the first page is 1, its six sub-menus are 2 to 7, the second page
    // is 8 and its sub-menu 9.
    EXPECT_EQ(root->GetNextPage()->GetNumber(), 8);
    // Two pages of the root and seven empty sub-menus.
    EXPECT_EQ(root->GetEstimatedSize(), 9LL * 210944);
    EXPECT_EQ(manager_->RecalcTotalSize(), 9LL * 210944);
    // Marking the root as not present takes everything below it out of the estimate as well.
    root->m_bPresent = 0;
    EXPECT_EQ(root->GetEstimatedSize(), 0);
    root->m_bPresent = 1;

    // The check answers the first fault in button order: a slide show without slides before
    // an empty sub-menu answers 2, the other way round 1; the numbering alone goes on.
    manager_->NewProject();
    // The new project has a new title root, so the old pointer must not be used any longer.
    root = manager_->GetTitleRoot();
    ASSERT_NE(root->AddSlideShow(), nullptr);
    EXPECT_EQ(manager_->Validate(1), 2);
    ASSERT_NE(root->AddSubMenu(), nullptr);
    EXPECT_EQ(manager_->Validate(1), 2);
    // Moves the sub-menu in front of the slide show, which changes the first fault found from 2 to
    // 1.
    root->MoveButton(root->GetButton(1), 0);
    EXPECT_EQ(manager_->Validate(1), 1);
    EXPECT_EQ(manager_->Validate(0), 0);
    // The slide show counts as a title and the sub-menu does not.
    EXPECT_EQ(CDVDItemManager::TitleCounter, 1);
}

TEST_F(ProjectTest, SubpictureBitmapSizesMasksAndClipping) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    AddMenus(root, 2, L"P");
    // A mask of one uniform grey makes the expected pixel value the same everywhere inside a
    // button.
    root->m_framePictures.selectMask.CreateFilled(16, 8, 0x00C8C8C8);
    root->m_framePictures.frame.CreateFilled(16, 8, 0);
    root->GetButton(0)->SetPosition(10, 20);
    root->GetButton(1)->SetPosition(630, 470);  // reaches past the picture
    for (int tv : {0, 1}) {
        SetStandard(CTVStandard::FromCode(tv));
        const int height = tv ? 576 : 480;
        const fs::path p = dir_ / "SPU1.bmp";
        ASSERT_EQ(root->WriteSubpictureBitmap(W(p)), 1);
        const Bytes b = ReadAll(p);
        // An 8-bit bitmap has 14 + 40 bytes of headers and 256 palette entries of four bytes, 1078
        // in all. Rows of 720 bytes need no padding, so the file has 346678 bytes at 480 lines and
        // 415798 at 576.
        ASSERT_EQ(b.size(), 1078u + 720u * static_cast<unsigned>(height)) << tv;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[10], 0x36);  // pixel offset 1078
        EXPECT_EQ(b[11], 0x04);
        const RECT r = root->GetButton(0)->GetDisplayRect();
        auto at = [&](int x, int y) { return b[1078 + static_cast<size_t>(height - 1 - y) * 720 + x]; };
        EXPECT_NEAR(at(r.left, r.top), 0xC8, 2) << tv;  // scaled
        EXPECT_EQ(at(r.left - 1, r.top), 0) << tv;
        // The button extends beyond column 719. Its visible part must still be drawn, so it has to
        // be clipped and not skipped.
        const RECT r1 = root->GetButton(1)->GetDisplayRect();
        EXPECT_GT(r1.right, 720);
        EXPECT_NEAR(at(719, r1.top), 0xC8, 2) << tv;
    }
    SetStandard(CTVStandard::FromCode(2));
    EXPECT_EQ(root->WriteSubpictureBitmap(W(dir_ / "x.bmp")), 0);
}


CString Get(const CPrivateProfile& p, const wchar_t* section, const wchar_t* key) {
    CString v;
    p.GetString(section, key, L"<none>", v);
    return v;
}

TEST_F(ProjectTest, ScriptOfASmallTreeKeyByKey) {
    manager_->m_strProjectFolder = W(dir_);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    AddMenus(root, 2, L"S");
    AddMenus(dynamic_cast<CDVDMenu*>(root->GetButton(0)), 1, L"Inner");
    // The script lists the bytes from the lowest up, so 0x04030201 becomes "1,2,3,4".
    root->m_selectColour = 0x04030201;
    manager_->SetContinuousPlay(TRUE, FALSE);
    EXPECT_EQ(manager_->Validate(1), 1);  // the innermost menu is empty
    // The check above stopped at a fault, so the numbering is run again without checks; the
    // section names below depend on it.
    manager_->Validate(0);
    CPrivateProfile script;
    const CString work = W(dir_) + L"\\";
    ASSERT_EQ(manager_->WriteProjectSection(&script, work), 1);
    const CString spu1 = W(dir_) + L"\\SPU1.bmp";  // the profile reads quoted values without quotes
    // Numbered depth first, the root is 1, "S 0" is 2, its inner menu 3 and "S 1" is 4. Each
    // sub-menu has one button more than it has children, and that one links to its parent: Menu2
    // links to 3 and then back to 1, Menu3 only back to 2. The root has no such button.
    struct Row {
        const wchar_t *section, *key, *value;
    } rows[] = {
        {L"Project", L"TVSystem", L"0"},  {L"Project", L"Menus", L"4"},        {L"Project", L"Titles", L"0"},
        {L"Project", L"TitleMenu", L"1"}, {L"Project", L"FirstPlay", L"1"},    {L"Project", L"LayerBlockCount", L"<none>"},
        {L"Menu1", L"SPU", spu1},         {L"Menu1", L"BtnColSel1", L"1,2,3,4"}, {L"Menu1", L"BtnLinkObj1", L"1,2,0"},
        {L"Menu1", L"BtnAdj1", L"0,0,0,0"}, {L"Menu1", L"BtnCol1", L"1"},      {L"Menu1", L"BtnActMode2", L"0"},
        {L"Menu1", L"BtnLinkObj2", L"1,4,0"}, {L"Menu1", L"Buttons", L"2"},    {L"Menu1", L"BGM", L"<none>"},
        {L"Menu1", L"UserOperation", L"<none>"}, {L"Menu2", L"BtnLinkObj1", L"1,3,0"},
        {L"Menu2", L"BtnLinkObj2", L"1,1,0"}, {L"Menu2", L"Buttons", L"2"},    {L"Menu3", L"BtnLinkObj1", L"1,2,0"},
        {L"Menu3", L"Buttons", L"1"},     {L"Menu4", L"Buttons", L"1"},
    };
    for (const Row& r : rows) EXPECT_EQ(Get(script, r.section, r.key), CString(r.value)) << r.section << " " << r.key;
    // Writing the section also writes one sub-picture bitmap per menu, with the menu's number in
    // its name.
    EXPECT_TRUE(fs::exists(dir_ / "SPU3.bmp"));
    // A chapter-button kind cannot stand on a menu.
    auto* odd = new CDVDButton;
    odd->SetKind(DVDITEM_CHAPTER);
    ASSERT_EQ(root->InsertButton(odd, 2), 1);
    CPrivateProfile again;
    EXPECT_EQ(manager_->WriteProjectSection(&again, work), 0);
    // An unknown TV system writes nothing.
    SetStandard(CTVStandard::FromCode(2));
    CPrivateProfile none;
    EXPECT_EQ(manager_->WriteProjectSection(&none, work), 0);
    // The standard is checked before the first key goes out, so a refusal leaves the profile
    // untouched.
    EXPECT_TRUE(none.GetSections().empty());
}

// "LayerBlockCount" is the layer-0 capacity the program's drives give; a program without a
// drive manager cannot write the section.
TEST_F(ProjectTest, LayerBlockCountFromTheDrive) {
    manager_->m_strProjectFolder = W(dir_);
    AddMenus(manager_->GetTitleRoot(), 1, L"S");
    manager_->Validate(0);
    // Static, because the lambda below must convert to a plain function pointer and so can't
    // capture locals.
    static int s_answer;
    static DWORD s_blocks;
    // Clears the hook when the test ends, even if an assertion leaves it early, so later tests
    // don't call into this one.
    struct Installed {
        Installed() {
            CDVDItemManager::s_pLayerCapacity = [](DWORD* blocks) {
                *blocks = s_blocks;
                return s_answer;
            };
        }
        ~Installed() { CDVDItemManager::s_pLayerCapacity = nullptr; }
    } installed;
    // The key is written only for answer 1 with a block count above zero. An answer of 0, or a
    // count of 0, just leaves the key out, while -1 makes the whole section fail.
    struct Row {
        int answer;
        DWORD blocks;
        int result;
        const wchar_t* value;
    } rows[] = {
        {1, 2084960, 1, L"2084960"},
        {0, 0, 1, L"<none>"},
        {1, 0, 1, L"<none>"},
        {-1, 0, 0, L"<none>"},
    };
    for (const Row& r : rows) {
        s_answer = r.answer;
        s_blocks = r.blocks;
        // A new profile for each row, so a key written by one row can't appear in the next.
        CPrivateProfile script;
        EXPECT_EQ(manager_->WriteProjectSection(&script, W(dir_) + L"\\"), r.result) << r.answer;
        EXPECT_EQ(Get(script, L"Project", L"LayerBlockCount"), CString(r.value)) << r.answer;
        // On failure the menu sections are missing as well, not only the block count.
        EXPECT_EQ(Get(script, L"Menu1", L"Buttons"), CString(r.result ? L"1" : L"<none>")) << r.answer;
    }
}

TEST_F(ProjectTest, SecretRootWritesOneButtonPerKeyAndTheWayOut) {
    manager_->m_strProjectFolder = W(dir_);
    manager_->SetSecretTitle(TRUE);
    // Two keys lead to three buttons: one for each key and one more as the way out.
    const WORD keys[16] = {'4', '2'};
    manager_->SetSecretCommand(keys);
    AddMenus(manager_->GetSecretRoot(), 1, L"Hidden");
    AddMenus(dynamic_cast<CDVDMenu*>(manager_->GetSecretRoot()->GetButton(0)), 1, L"In");
    AddMenus(manager_->GetTitleRoot(), 1, L"Main");
    manager_->Validate(0);
    CPrivateProfile script;
    ASSERT_EQ(manager_->WriteProjectSection(&script, W(dir_)), 1);
    // The numbers are read from the menus after numbering, so the expected links don't depend on
    // which tree is numbered first.
    const int secret = manager_->GetSecretRoot()->GetNumber();
    const int title = manager_->GetTitleRoot()->GetNumber();
    CString section, toRoot, hidden;
    section.Format(L"Menu%d", secret);
    toRoot.Format(L"1,%d,0", title);
    hidden.Format(L"1,%d,0", dynamic_cast<CDVDMenu*>(manager_->GetSecretRoot()->GetButton(0))->GetNumber());
    // With a secret root in place, the title menu entry names that root instead of the normal one,
    // and FirstPlay is not written.
    EXPECT_EQ(Get(script, L"Project", L"TitleMenu"), [&] { CString v; v.Format(L"%d", secret); return v; }());
    EXPECT_EQ(Get(script, L"Project", L"FirstPlay"), CString(L"<none>"));
    // The four adjacency slots chain the keys. Key '4' sends button 1 to button 2 through the
    // first slot, key '2' sends button 2 to button 3 through the fourth, and the last button leads
    // nowhere. The key buttons link to the hidden menu, the last one to the normal title root.
    struct Row {
        const wchar_t* key;
        CString value;
    } rows[] = {
        {L"BtnAdj1", L"2,0,0,0"}, {L"BtnAdj2", L"0,0,0,3"}, {L"BtnAdj3", L"0,0,0,0"}, {L"BtnRect2", L"0,0,0,0"},
        {L"BtnLinkObj1", hidden}, {L"BtnLinkObj2", hidden}, {L"BtnLinkObj3", toRoot}, {L"Buttons", L"3"},
        {L"UserOperation", L"2085"}, {L"BtnColSel3", Get(script, section, L"BtnColSel1")},
    };
    for (const Row& r : rows) EXPECT_EQ(Get(script, section, r.key), r.value) << r.key;
    // The secret tree's own menus carry their user-operation mark.
    CString inner;
    inner.Format(L"Menu%d", dynamic_cast<CDVDMenu*>(manager_->GetSecretRoot()->GetButton(0))->GetNumber());
    EXPECT_EQ(Get(script, inner, L"UserOperation"), CString(L"2087"));
}

// Records what media building asks of the encoder and of the writer dialog.
struct RecordingEncoder : IMenuEncoder, IMediaProgress {
    // One list for both interfaces, so the order between status texts and encoder calls can be
    // checked too.
    std::vector<std::wstring> calls;
    int EncodeStill(const CString& bitmap, const CString& video, IMediaProgress*) override {
        // Only the request is noted and success reported; no video file is produced.
        calls.push_back(L"still " + std::wstring(bitmap.GetString()) + L" " + video.GetString());
        return 1;
    }
    int EncodeAudio(CDVDMenu*, const CString& audio, int mpeg, IMediaProgress*) override {
        calls.push_back(L"audio " + std::wstring(audio.GetString()) + (mpeg ? L" mpeg" : L" pcm"));
        return 1;
    }
    void SetStatusText(const CString& t) override { calls.push_back(L"status " + std::wstring(t.GetString())); }
    void SetSubStatusText(const CString& t) override { calls.push_back(L"sub " + std::wstring(t.GetString())); }
    BOOL SetSubProgress(int percent) override {
        calls.push_back(L"progress " + std::to_wstring(percent));
        return TRUE;
    }
};

TEST_F(ProjectTest, BuildMediaOfStillMenus) {
    RecordingEncoder rec;
    // The hook is static and points to a local object, so it is cleared again before the test
    // ends.
    CDVDMenu::s_pEncoder = &rec;
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    AddMenus(root, 1, L"A");
    root->m_bBackgroundMusic = TRUE;
    root->m_strMusicPath = L"song.wav";
    manager_->SetUseMpegAudio(TRUE);
    // The numbers given here become the 01 and 02 in the file names.
    manager_->Validate(0);
    const CString work = W(dir_);
    ASSERT_EQ(manager_->BuildMedia(work, &rec), 1);
    const std::wstring w = work.GetString();
    // The expected texts come from the program's own resources, so the comparison holds in any
    // language.
    const std::wstring overall = ModelText(IDS_MODEL_OVERALL_PROGRESS).GetString(),
                       still = ModelText(IDS_MODEL_CONVERTING_STILL).GetString(),
                       audio = ModelText(IDS_MODEL_CONVERTING_AUDIO).GetString();
    // An empty text would mean that the resources are missing, and the comparison below would then
    // prove little.
    ASSERT_FALSE(overall.empty());
    // Each menu reports progress first and is then encoded. Only the root has music, so the audio
    // step follows its still and is absent for the sub-menu.
    const std::vector<std::wstring> expected = {
        L"sub " + overall, L"progress 25", L"status " + still,
        L"still " + w + L"\\MENU01.bmp " + w + L"\\MENU01.m2v", L"status " + audio,
        L"audio " + w + L"\\AUDIO01.mp2 mpeg", L"sub " + overall, L"progress 50",
        L"status " + still, L"still " + w + L"\\MENU02.bmp " + w + L"\\MENU02.m2v",
    };
    EXPECT_EQ(rec.calls, expected);
    EXPECT_EQ(root->m_strVideoFile, work + L"\\MENU01.m2v");
    EXPECT_TRUE(dynamic_cast<CDVDMenu*>(root->GetButton(0))->m_strAudioFile.IsEmpty());
    CDIB bitmap;
    // The recorder writes nothing, so this bitmap must come from the manager itself, made before
    // the encoder was asked to read it.
    ASSERT_TRUE(bitmap.Load(work + L"\\MENU01.bmp"));
    EXPECT_EQ(bitmap.GetWidth(), 720);
    EXPECT_EQ(bitmap.GetHeight(), 480);
    // A missing work folder or a missing encoder fails.
    EXPECT_EQ(manager_->BuildMedia(work + L"\\nowhere", &rec), 0);
    CDVDMenu::s_pEncoder = nullptr;
    EXPECT_EQ(manager_->BuildMedia(work, &rec), 0);
}
TEST_F(ProjectTest, ReturnTargetsFollowThePlayMode) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    // Seven sub-menus are the fewest that give the root a second page, which the first page can
    // then have as its target.
    AddMenus(root, 7, L"T");
    CDVDMenu* second = root->GetNextPage();
    // Under continuous play the first page leads on to the second, whichever value the second flag
    // has. Without it there is no target.
    struct Case {
        BOOL continuous, titleMenuFirst;
        CDVDItem* firstPageTarget;
    } cases[] = {{FALSE, TRUE, nullptr}, {TRUE, TRUE, second}, {TRUE, FALSE, second}};
    for (const Case& c : cases) {
        manager_->SetContinuousPlay(c.continuous, c.titleMenuFirst);
        // This call also resolves the targets, so it has to come before they are compared.
        EXPECT_EQ(manager_->GetFirstMenu(), root);
        EXPECT_TRUE(manager_->AreTargetsResolved());
        EXPECT_EQ(root->m_pReturnTarget, c.firstPageTarget) << c.continuous;
        EXPECT_EQ(second->m_pReturnTarget, nullptr) << c.continuous;  // a root has nowhere further to go
        // Clears both the manager's flag and the mark on each menu, so the next case resolves anew
        // and does not see the targets of this one.
        manager_->ResetReturnTargets();
        EXPECT_FALSE(manager_->AreTargetsResolved());
        EXPECT_FALSE(root->IsTargetResolved());
    }
}

}  // namespace
