// The settings: defaults from an empty profile, the round trip through the profile with the
// drive manager's keys, folder fall-backs and prompts, the project history and the work
// folder helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/frame/tests/frame_test_support.h"
#include "platform/registry/registry.h"

using namespace frametest;

namespace {

struct Prompt {
    CString text;
    CString answer;  // empty: cancel
};
std::vector<Prompt> g_prompts;
size_t g_answered = 0;

// Answers the folder dialog from the scripted list and records its prompt.
BOOL ScriptedChooser(const CString& prompt, CString& path) {
    if (g_answered >= g_prompts.size()) {
        g_prompts.push_back({prompt, CString()});
        ++g_answered;
        return FALSE;
    }
    Prompt& p = g_prompts[g_answered++];
    p.text = prompt;
    if (p.answer.IsEmpty()) return FALSE;
    path = p.answer;
    return TRUE;
}

class SettingsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        g_prompts.clear();
        g_answered = 0;
        CSysSettings::SetFolderChooser(&ScriptedChooser);
        StandIn().script.drives = {Drive(3), Drive(4), Drive(5)};
    }
    void TearDown() override {
        FrameTest::TearDown();
        CSysSettings::SetFolderChooser(nullptr);
    }
    CString Menwr2(const char* leaf) { return Win(docs_ + "/Menwr2") + L"\\" + leaf; }
    // The per-user work folder (the test main's runtime folder).
    CString OwnWorkFolder() { return Win(std::getenv("XDG_RUNTIME_DIR")) + L"\\" + CSysSettings::GetProgramName(); }
    // The stored value's registry type under the program's key.
    DWORD StoredType(LPCWSTR section, LPCWSTR key) {
        HKEY hkey = app_->GetSectionKey(section);
        DWORD type = 0;
        if (hkey) {
            ::RegQueryValueExW(hkey, key, nullptr, &type, nullptr, nullptr);
            ::RegCloseKey(hkey);
        }
        return type;
    }
};

TEST_F(SettingsTest, AnEmptyProfileGivesTheDefaults) {
    CSysSettings* s = CSysSettings::GetInstance();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->m_pDriveManager, nullptr);
    EXPECT_EQ(s->m_strCaptureFolder, Menwr2("Capture"));
    EXPECT_EQ(s->m_strProjectFolder, Menwr2("Project"));
    EXPECT_EQ(s->m_strWorkFolder, OwnWorkFolder()) << "the user's own, not the shared temporary folder";
    EXPECT_EQ(s->m_strChapterInfoFolder, Menwr2("ChapterInfo"));
    EXPECT_EQ(s->m_strRippingFolder, Menwr2("Ripping"));
    EXPECT_TRUE(std::filesystem::is_directory(docs_ + "/Menwr2/Capture")) << "created by Load";
    EXPECT_EQ(s->m_bAutoWriting, 1);
    EXPECT_EQ(s->m_bImageFile, 0);
    EXPECT_EQ(s->GetCaptureQuality(), 1);
    EXPECT_FALSE(s->IsEncodeTypeOne());
    EXPECT_EQ(s->m_nHistoryCount, 0);
    EXPECT_EQ(s->m_strSecretKeys, CString(L"8822")) << "the built-in secret key sequence";
    EXPECT_EQ(s->m_pDriveManager->m_bOnTheFly, 1);
    EXPECT_EQ(s->m_pDriveManager->GetSelectedDrive(), 0)
        << "\"Drive\" 0 selected after the enumeration";
    EXPECT_EQ(s->GetDriveCount(), 3);
    EXPECT_EQ(s->GetDriveName(2), CString(L"(F): VENDOR PRODUCT 1.00"));
    EXPECT_TRUE(g_prompts.empty());

    // Saving writes every key with its type: folders and history as strings, the rest DWORDs.
    CSysSettings::ReleaseInstance();
    EXPECT_EQ(StoredType(L"Folder", L"Capture"), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(StoredType(L"Others", L"Project History5"), static_cast<DWORD>(REG_SZ));
    for (const auto& [section, key] :
         std::vector<std::pair<LPCWSTR, LPCWSTR>>{{L"Authoring", L"TV System"},
                                                  {L"Writing", L"Auto"},
                                                  {L"Writing", L"Shut Down"},
                                                  {L"Writing", L"Drive"},
                                                  {L"Writing", L"On The Fly"},
                                                  {L"Writing", L"Compare"},
                                                  {L"Others", L"Langage Type"},
                                                  {L"Others", L"CapAutoWriting"},
                                                  {L"Others", L"EncodeType"}})
        EXPECT_EQ(StoredType(section, key), static_cast<DWORD>(REG_DWORD))
            << CStringA(key).GetString();
}

TEST_F(SettingsTest, ValuesSurviveTheRoundTrip) {
    CSysSettings* s = CSysSettings::GetInstance();
    ASSERT_NE(s, nullptr);
    const CString capture = Win(Root() + "/mine/cap");
    std::filesystem::create_directories(Root() + "/mine");
    s->m_strCaptureFolder = capture;
    s->m_tvStandard = CTVStandard::PAL;
    s->m_bAutoWriting = 0;
    s->m_bDeleteAfterWriting = 5;  // saved as 1
    s->m_bImageFile = 1;
    s->m_nLanguageType = 3;
    s->m_nEncodeType = 1;
    s->m_nCaptureQuality = 7;
    s->m_bCapAutoWriting = true;
    s->AddProjectHistory(L"C:\\p\\one.prj");
    s->AddProjectHistory(L"C:\\p\\two.prj");
    CDriveManager* d = s->m_pDriveManager;
    d->SelectDrive(2);
    d->m_nSpeed = 4;
    d->m_bHDBurn = 1;
    d->m_bOnTheFly = 0;
    d->m_bVerify = 1;
    d->m_bCompare = 1;
    CSysSettings::ReleaseInstance();

    s = CSysSettings::GetInstance();
    EXPECT_EQ(s->m_strCaptureFolder, capture);
    EXPECT_TRUE(std::filesystem::is_directory(Root() + "/mine/cap")) << "one level created by Load";
    EXPECT_EQ(s->m_tvStandard, CTVStandard(CTVStandard::PAL));
    EXPECT_EQ(s->m_bAutoWriting, 0);
    EXPECT_EQ(s->m_bDeleteAfterWriting, 1);
    EXPECT_EQ(s->m_bImageFile, 1);
    EXPECT_EQ(s->GetLanguageType(), 3);
    EXPECT_TRUE(s->IsEncodeTypeOne());
    EXPECT_EQ(s->GetCaptureQuality(), 1) << "7 reads back as 1";
    EXPECT_EQ(s->m_nCaptureQuality, 7) << "and is saved back as 7";
    EXPECT_TRUE(s->m_bCapAutoWriting);
    EXPECT_EQ(s->m_nHistoryCount, 2);
    EXPECT_EQ(s->m_strProjectHistory[0], CString(L"C:\\p\\two.prj"));
    d = s->m_pDriveManager;
    EXPECT_EQ(d->GetSelectedDrive(), 2);
    EXPECT_EQ(d->m_nCurrentLetter, 5);
    EXPECT_EQ(d->m_nSpeed, 4);
    EXPECT_EQ(d->m_bHDBurn, 1);
    EXPECT_EQ(d->m_bOnTheFly, 0);
    EXPECT_EQ(d->m_bVerify, 1);
    EXPECT_EQ(d->m_bCompare, 1);
}

TEST_F(SettingsTest, FoldersThatCannotBeMadeAskOrFallBack) {
    // Folders on a drive letter that names nothing: the capture and work folders ask, the
    // project folder falls back silently.
    app_->WriteProfileString<LPCWSTR>(L"Folder", L"Capture", L"Q:\\gone\\deep\\Capture");
    app_->WriteProfileString<LPCWSTR>(L"Folder", L"Project", L"Q:\\gone\\deep\\Project");
    app_->WriteProfileString<LPCWSTR>(L"Folder", L"Work", L"Q:\\gone\\deep\\Work");
    const CString chosenWork = Win(Root() + "/chosen-work");
    g_prompts = {{CString(), CString()}, {CString(), chosenWork}};
    CSysSettings* s = CSysSettings::GetInstance();
    ASSERT_EQ(g_prompts.size(), 2u);
    EXPECT_EQ(g_prompts[0].text,
              CString(L"キャプチャーフォルダが見つかりません。再設定してください。"));
    EXPECT_EQ(g_prompts[1].text, CString(L"作業用フォルダが見つかりません。再設定してください。"));
    EXPECT_EQ(s->m_strCaptureFolder, Menwr2("Capture")) << "cancelled: the documents default";
    EXPECT_EQ(s->m_strProjectFolder, Menwr2("Project"));
    EXPECT_EQ(s->m_strWorkFolder, chosenWork) << "a chosen folder is taken unchanged";

    // The getters ask while a folder is unset, then while it cannot be made.
    g_prompts = {
        {CString(), CString()}, {CString(), L"Q:\\nope"}, {CString(), Win(Root() + "/cap2")}};
    g_answered = 0;
    s->m_strCaptureFolder.Empty();
    EXPECT_EQ(s->GetCaptureFolder(), Win(Root() + "/cap2"));
    ASSERT_EQ(g_answered, 3u);
    EXPECT_EQ(g_prompts[0].text,
              CString(L"キャプチャーフォルダが設定されていません。再設定をしてください。"));
    EXPECT_EQ(g_prompts[1].text,
              CString(L"キャプチャーフォルダが設定されていません。再設定をしてください。"));
    EXPECT_EQ(g_prompts[2].text,
              CString(L"キャプチャーフォルダが見つかりません。再設定してください。"));

    // A work folder that cannot be made falls back to the user's own without asking.
    g_prompts.clear();
    g_answered = 0;
    s->m_strWorkFolder = L"Q:\\gone\\Work";
    EXPECT_EQ(s->GetWorkFolder(), OwnWorkFolder());
    EXPECT_TRUE(g_prompts.empty());
    EXPECT_EQ(s->GetPictureBackupFolder(),
              OwnWorkFolder() + L"\\PictureBackUp");
}

TEST_F(SettingsTest, ProjectHistoryKeepsFiveDistinctEntriesMostRecentFirst) {
    CSysSettings* s = CSysSettings::GetInstance();
    auto list = [&] {
        std::vector<std::wstring> out;
        for (const CString& e : s->m_strProjectHistory) out.push_back(e.GetString());
        return out;
    };
    for (const wchar_t* p : {L"a", L"b", L"c"}) s->AddProjectHistory(p);
    s->AddProjectHistory(L"a");
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"a", L"c", L"b", L"", L""}))
        << "a moves up, no duplicate";
    EXPECT_EQ(s->m_nHistoryCount, 3);
    s->AddProjectHistory(L"A");
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"A", L"a", L"c", L"b", L""})) << "case-sensitive";
    s->AddProjectHistory(L"d");
    s->AddProjectHistory(L"e");
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"e", L"d", L"A", L"a", L"c"}))
        << "the oldest falls off";
    EXPECT_EQ(s->m_nHistoryCount, 5);
    s->AddProjectHistory(L"c");
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"c", L"e", L"d", L"A", L"a"}));

    s->RemoveProjectHistory(2);
    EXPECT_EQ(list(), (std::vector<std::wstring>{L"c", L"e", L"A", L"a", L""}));
    EXPECT_EQ(s->m_nHistoryCount, 4);
    s->RemoveProjectHistory(4);  // empty: nothing
    s->RemoveProjectHistory(5);  // out of range: nothing
    EXPECT_EQ(s->m_nHistoryCount, 4);
}

TEST_F(SettingsTest, WorkFolderHelpers) {
    CSysSettings* s = CSysSettings::GetInstance();
    const CString work = Win(Root() + "/w");
    s->m_strWorkFolder = work + L"\\\\";
    EXPECT_EQ(s->GetAuthorWorkFolder(FALSE), work + L"\\AUTHOR_WORK");
    EXPECT_EQ(s->m_strWorkFolder, work + L"\\") << "stored with exactly one backslash";
    EXPECT_FALSE(std::filesystem::exists(Root() + "/w"));
    EXPECT_EQ(s->GetAuthorWorkFolder(TRUE), work + L"\\AUTHOR_WORK");
    EXPECT_TRUE(std::filesystem::is_directory(Root() + "/w/AUTHOR_WORK"));
    s->m_strWorkFolder.Empty();
    EXPECT_TRUE(s->GetAuthorWorkFolder(TRUE).IsEmpty());

    const CString base = Win(Root() + "/proj");
    std::filesystem::create_directories(Root() + "/proj");
    EXPECT_EQ(s->GetImageFolder(base, FALSE), base + L"\\IMAGE");
    EXPECT_FALSE(std::filesystem::exists(Root() + "/proj/IMAGE"));
    EXPECT_EQ(s->GetThumbnailFolder(base, TRUE), base + L"\\TBNAIL");
    EXPECT_EQ(s->GetDVDFolder(base, TRUE), base + L"\\DVD");
    EXPECT_TRUE(std::filesystem::is_directory(Root() + "/proj/TBNAIL"));
    EXPECT_TRUE(std::filesystem::is_directory(Root() + "/proj/DVD"));
    EXPECT_TRUE(s->GetDVDFolder(CString(), TRUE).IsEmpty());
}

TEST_F(SettingsTest, TheSecretKeySequenceIsASetting) {
    app_->WriteProfileString<LPCWSTR>(L"Others", L"Secret Keys", L"4646");
    EXPECT_EQ(CSysSettings::GetInstance()->m_strSecretKeys, CString(L"4646"));
}

TEST_F(SettingsTest, ARestartRequestSkipsTheLoad) {
    StandIn().script.openError = 34;
    app_->WriteProfileInt<LPCWSTR>(L"Authoring", L"TV System", 1);
    CSysSettings* s = CSysSettings::GetInstance();
    EXPECT_EQ(s->m_pDriveManager, nullptr);
    EXPECT_EQ(s->m_tvStandard, CTVStandard(CTVStandard::NTSC)) << "not loaded";
}

TEST_F(SettingsTest, ATVSystemCodeOfNeitherSystemIsKeptAsStored) {
    app_->WriteProfileInt<LPCWSTR>(L"Authoring", L"TV System", 2);
    CSysSettings* s = CSysSettings::GetInstance();
    EXPECT_EQ(s->m_tvStandard.Code(), 2);
    EXPECT_FALSE(s->m_tvStandard.IsKnown());
    CSysSettings::ReleaseInstance();
    EXPECT_EQ(app_->GetProfileInt<LPCWSTR>(L"Authoring", L"TV System", -1), 2u);
}

}  // namespace
