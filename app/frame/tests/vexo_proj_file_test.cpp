// The foreign project file from small fixtures: groups, movies with their in and out points,
// data entries, and the text keys read through the platform's private-profile reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/frame/vexo_proj_file.h"
#include "platform/kernel/path.h"

namespace {

// Each test gets a fresh CVexoProjFile with nothing loaded. DVDSUITE_TEST_ROOT must be set, since
// a std::string cannot be built from the null pointer getenv would return.
class VexoProjFileTest : public ::testing::Test {
protected:
    // Writes the fixture and loads it; returns the Windows path.
    CString Load(const std::string& name, const std::string& text) {
        const std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Load reads the file.
        std::ofstream(path, std::ios::binary) << text;
        const CString win(plat::ToWindowsPath(path).c_str());
        file.Load(win);
        return win;
    }
    CVexoProjFile file;
};

TEST_F(VexoProjFileTest, GroupsAreReadWithTheirDefaultsAndTheFirstMusicOnly) {
    Load("groups.ini",
         "[General]\r\nGRUOP_MAX=3\r\n"
         "[Group "
         "1]\r\nImage_Max=\"5\"\r\nTitle=Holiday\r\nAudio_Max=3\r\nAudio_path1=C:\\m\\one.mp3\r\n"
         "Audio_path2=C:\\m\\two.mp3\r\nImage_path1=C:\\p\\a.jpg\r\nImage_path5=C:\\p\\e.jpg\r\n"
         "[Group 2]\r\nTitle=Second\r\nTime=7\r\nThumbnail=3\r\n"
         "[Group3]\r\nTitle=Glued\r\n");
    int count = 0;
    ASSERT_TRUE(file.GetGroupMax(count));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(file.IsProjectFile());

    int pictures = -1, time = -1, thumbnail = -1;
    CString title, music;
    ASSERT_TRUE(file.ReadGroup(1, pictures, title, time, music, thumbnail));
    EXPECT_EQ(pictures, 5) << "a quoted integer still reads";
    EXPECT_EQ(title, CString(L"Holiday"));
    // Group 1 has neither Time nor Thumbnail, so both come back as the default 1 in place of the
    // -1 set above.
    EXPECT_EQ(time, 1);
    EXPECT_EQ(thumbnail, 1);
    EXPECT_EQ(music, CString(L"C:\\m\\one.mp3")) << "three music files: only the first is used";

    ASSERT_TRUE(file.ReadGroup(2, pictures, title, time, music, thumbnail));
    // Group 2 has no Image_Max: the 5 left from group 1 is overwritten with 0.
    EXPECT_EQ(pictures, 0);
    EXPECT_EQ(time, 7);
    EXPECT_EQ(thumbnail, 3);
    // ReadGroup empties music itself when no audio is counted, so the path read for group 1 does
    // not linger.
    EXPECT_TRUE(music.IsEmpty());

    EXPECT_FALSE(file.ReadGroup(3, pictures, title, time, music, thumbnail))
        << "\"Group3\" without the blank is not group 3's section";

    CString path;
    EXPECT_TRUE(file.GetImagePath(1, 5, path));
    EXPECT_EQ(path, CString(L"C:\\p\\e.jpg"));
    // Picture numbers may have gaps: Image_Max is 5, but only paths 1 and 5 are written. The
    // failed read also clears the path left by picture 5.
    EXPECT_FALSE(file.GetImagePath(1, 2, path));
    EXPECT_TRUE(path.IsEmpty());
}

// Group 1 has the Title key with an empty value, which counts the same as a missing one. Group 2
// gets past its title and fails later, because Audio_Max=1 makes Audio_path1 required.
TEST_F(VexoProjFileTest, MissingRequiredTextsFailTheGroup) {
    Load("required.ini",
         "[General]\nGRUOP_MAX=2\n[Group 1]\nImage_Max=1\nTitle=\n[Group "
         "2]\nTitle=Music\nAudio_Max=1\n");
    int pictures = 0, time = 0, thumbnail = 0;
    CString title, music;
    EXPECT_FALSE(file.ReadGroup(1, pictures, title, time, music, thumbnail)) << "empty title";
    EXPECT_FALSE(file.ReadGroup(2, pictures, title, time, music, thumbnail))
        << "music count without a path";
}

TEST_F(VexoProjFileTest, MoviesMakeAProjectFileWithoutGroups) {
    Load("movies.ini",
         "[General]\nGRUOP_MAX=0\n"
         "[generic]\nmovies=2\nmenutitle=My "
         "Disc\nprojectfoldername=Trip\nprojectoverwriting=1\nnumberofdata=2\n"
         "[file0]\nmovie=C:\\v\\a.mpg\ntitle=First\nin=12345678901234\nout=abc\n"
         "[file1]\nmovie=C:\\v\\b.wmv\nin=\n"
         "[data0]\ndata=C:\\extra\n[data1]\nfolder=C:\\nope\n");
    int count = -1;
    // The key is present, but a count of 0 means no groups. IsProjectFile then goes on to the
    // movie count, and movies=2 makes it TRUE.
    EXPECT_FALSE(file.GetGroupMax(count));
    EXPECT_TRUE(file.IsProjectFile());
    CString menuTitle;
    ASSERT_TRUE(file.GetMovies(count, menuTitle));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(menuTitle, CString(L"My Disc"));
    EXPECT_TRUE(file.IsProjectOverwriting());
    CString name;
    EXPECT_TRUE(file.GetProjectFolderName(name));
    EXPECT_EQ(name, CString(L"Trip"));

    CString path, title;
    ASSERT_TRUE(file.GetMovie(0, path, title));
    EXPECT_EQ(path, CString(L"C:\\v\\a.mpg"));
    EXPECT_EQ(title, CString(L"First"));
    // Only the path is required: file1 has no title, so the call succeeds and the "First" read
    // before is cleared.
    ASSERT_TRUE(file.GetMovie(1, path, title));
    EXPECT_TRUE(title.IsEmpty());
    // Movies are numbered from 0, so with movies=2 the last section is file1.
    EXPECT_FALSE(file.GetMovie(2, path, title));

    const struct {
        int movie;
        bool in;
        int result;
        ULONGLONG value;
    } points[] = {
        {0, true, 1, 12345678901234ULL},  // beyond 32 bits
        {0, false, 0, 0},                 // letters
        {1, true, 0, 0},                  // empty
        {1, false, 0, 0},                 // missing
    };
    for (const auto& p : points) {
        // Starting from 99 shows that a failed read sets the value to 0 and does not just leave it
        // alone.
        ULONGLONG value = 99;
        const int result =
            p.in ? file.GetInPoint(p.movie, value) : file.GetOutPoint(p.movie, value);
        EXPECT_EQ(result, p.result) << p.movie << (p.in ? " in" : " out");
        EXPECT_EQ(value, p.value) << p.movie << (p.in ? " in" : " out");
    }

    // The count is the number the file declares, not the entries that can be read: it is 2 here,
    // though data1 lacks its key.
    ASSERT_TRUE(file.GetNumberOfData(count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(file.GetData(0, path));
    EXPECT_EQ(path, CString(L"C:\\extra"));
    EXPECT_FALSE(file.GetData(1, path)) << "a data entry without the \"data\" key";
    EXPECT_TRUE(path.IsEmpty());
}

TEST_F(VexoProjFileTest, AMissingFileIsNoProjectAndLongTextsAreCut) {
    // Before any Load the path is empty, and GetProfileText returns FALSE without calling the
    // reader.
    EXPECT_FALSE(file.IsProjectFile());
    CString text;
    EXPECT_FALSE(file.GetProfileText(L"generic", L"menutitle", text)) << "nothing loaded";

    Load("nothing.ini", "");
    EXPECT_FALSE(file.IsProjectFile());
    int count = -1;
    EXPECT_FALSE(file.GetNumberOfData(count));
    EXPECT_EQ(count, 0);

    // The reader's buffer holds 520 characters with the terminator, so 519 of the 700 are left.
    const std::string longTitle(700, 'x');
    Load("long.ini", "[generic]\nmenutitle=" + longTitle + "\nmovies=1\n");
    CString title;
    ASSERT_TRUE(file.GetMovies(count, title));
    EXPECT_EQ(title.GetLength(), 519);
}

}  // namespace
