// The ripping names: safe file titles, the suggested folder from artist and album, and final
// names that never replace a file or another track of the same run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/wizard/ez_rip.h"
#include "platform/base/text.h"
#include "testing/test_support.h"

namespace {

TEST(WizardRipNames, FileTitlesAndFolderNames)
{
    struct Title {
        const wchar_t* row;
        int track;
        const wchar_t* title;
    } titles[] = {
        {L"03_Hello: World?", 3, L"03_Hello- World "},
        {L"a\\b/c,d|e", 1, L"a_b_c_d_e"},
        {L";*?\"<>", 1, L"      "},
        {L"", 2, L"Track02"},
        {L"", 12, L"Track12"},
        {L"曲名", 4, L"曲名"},
    };
    for (const Title& t : titles) EXPECT_EQ(RipFileTitle(t.row, t.track), CString(t.title)) << t.row;
    struct Folder {
        const wchar_t* artist;
        const wchar_t* album;
        const wchar_t* name;
    } folders[] = {
        {L"A/B", L"X:Y", L"AB_XY"},
        {L"Artist  ", L"Album ", L"Artist_Album"},
        {L"a\\b,c;d*e?f\"g<h>i|j", L"", L"abcdefghij_"},
        {L"未登録アーティスト", L"未登録アルバム", L"未登録アーティスト_未登録アルバム"},
    };
    for (const Folder& f : folders) EXPECT_EQ(MakeRipFolderName(f.artist, f.album), CString(f.name)) << f.artist;
}

TEST(WizardRipNames, FinalNamesNeverReplaceAFile)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TestRoot()) / "rip-names";
    fs::create_directories(dir);
    std::ofstream(dir / "Song.wav") << "kept";
    const CString folder = WinPath(dir.string()).c_str();
    std::set<CString> picked;
    // An existing file and a name picked earlier in the run are both passed over.
    EXPECT_EQ(PickRipFileName(folder, L"Song", folder + L"\\Track01.wav", &picked), folder + L"\\Song (2).wav");
    EXPECT_EQ(PickRipFileName(folder, L"Song", folder + L"\\Track02.wav", &picked), folder + L"\\Song (3).wav");
    EXPECT_EQ(PickRipFileName(folder, L"Other", folder + L"\\Track03.wav", &picked), folder + L"\\Other.wav");
    // A title equal to the track's own temporary file keeps that file, also when it exists.
    std::ofstream(dir / "Track04.wav") << "ripped";
    EXPECT_EQ(PickRipFileName(folder, L"Track04", folder + L"\\Track04.wav", &picked), folder + L"\\Track04.wav");
    EXPECT_EQ(PickRipFileName(folder, L"track04", folder + L"\\Track05.wav", &picked), folder + L"\\track04 (2).wav");
    std::ifstream in(dir / "Song.wav");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

}  // namespace
