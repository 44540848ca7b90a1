// Data layout exports: the data track's file layout, its options, the image it builds, and
// the checks on handles, paths and the list's first track.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/tests/test_support.h"

namespace {

namespace stdfs = std::filesystem;

std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// A source folder: two files at the top, one in a sub-folder.
std::string MakeSource(const std::string& name) {
    const std::string folder = Root() + "/" + name;
    stdfs::create_directories(folder + "/docs");
    std::ofstream(folder + "/readme.txt") << "hello\n";
    std::ofstream(folder + "/A Long File Name.dat") << std::string(5000, 'x');
    std::ofstream(folder + "/docs/note.txt") << "note\n";
    return folder;
}

class DataLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QKOpen(&handle_));
        ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr));
    }
    void TearDown() override { QKClose(handle_); }
    QKLibHandle* handle_ = nullptr;
};

TEST(DataLayoutChecks, NullHandleAndNoDataTrackAreRefused) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    DWORD value = 0;
    struct Case {
        const char* name;
        BOOL (*call)(QKLibHandle*);
    };
    const Case cases[] = {
        {"QKAddFile", [](QKLibHandle* h) { return QKAddFile(h, "", "C:\\"); }},
        {"QKCreateImg", [](QKLibHandle* h) { return QKCreateImg(h, "out.iso"); }},
        {"QKCreateDir", [](QKLibHandle* h) { return QKCreateDir(h, "", "X"); }},
        {"QKDeleteFile", [](QKLibHandle* h) { return QKDeleteFile(h, nullptr); }},
        {"QKSetVolume", [](QKLibHandle* h) { return QKSetVolume(h, "LABEL"); }},
        {"QKUnloadSes", [](QKLibHandle* h) { return QKUnloadSes(h); }},
        {"QKLoadSes", [](QKLibHandle* h) { return QKLoadSes(h, 1); }},
        {"QKGetDVDFileSystem", [](QKLibHandle* h) {
             DWORD out[2];
             return QKGetDVDFileSystem(h, 1, out);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(nullptr)) << c.name;
        EXPECT_EQ(GetLibLastError(), 2u) << c.name;
        EXPECT_FALSE(c.call(handle)) << c.name << " without a data track (or drive)";
        EXPECT_EQ(GetLibLastError(), 2u) << c.name;
    }
    EXPECT_FALSE(QKGetNumFile(handle, &value, &value));
    EXPECT_EQ(GetLibLastError(), 2u);
    QKClose(handle);
}

TEST_F(DataLayout, EditingAndAttributes) {
    const std::string src = MakeSource("edit_src");
    ASSERT_TRUE(QKAddFile(handle_, "", WinPath(src + "/docs").c_str())) << GetLibLastError();
    ASSERT_TRUE(QKAddFile(handle_, "", WinPath(src + "/readme.txt").c_str())) << GetLibLastError();
    DWORD files = 0, folders = 0;
    ASSERT_TRUE(QKGetNumFile(handle_, &files, &folders));
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(folders, 1u);

    QKFileEntry entry;
    ASSERT_TRUE(QKGetFileAttribute(handle_, "docs\\note.txt", &entry)) << GetLibLastError();
    EXPECT_EQ(entry.attributes & 0x10, 0u);
    EXPECT_EQ(entry.sizeLow, 5u);
    EXPECT_EQ(entry.sizeHigh, 0u);
    EXPECT_STREQ(entry.name, "note.txt");
    EXPECT_NE(std::string(entry.sourcePath).find("note.txt"), std::string::npos);
    ASSERT_TRUE(QKGetFileAttribute(handle_, "docs", &entry));
    EXPECT_EQ(entry.attributes & 0x10, 0x10u);

    ASSERT_TRUE(QKCreateDir(handle_, "", "NEW")) << GetLibLastError();
    ASSERT_TRUE(QKMoveFile(handle_, "readme.txt", "NEW")) << GetLibLastError();
    ASSERT_TRUE(QKGetFileAttribute(handle_, "NEW\\readme.txt", &entry));
    ASSERT_TRUE(QKRename(handle_, "NEW\\readme.txt", "read.me")) << GetLibLastError();
    EXPECT_TRUE(QKGetFileAttribute(handle_, "NEW\\read.me", &entry));
    EXPECT_FALSE(QKGetFileAttribute(handle_, "NEW\\readme.txt", &entry));

    // Bad paths: a missing source, a missing target folder, a missing entry.
    EXPECT_FALSE(QKAddFile(handle_, "", WinPath(src + "/no/such/file").c_str()));
    EXPECT_NE(GetLibLastError(), 0u);
    EXPECT_FALSE(QKAddFile(handle_, "NOWHERE", WinPath(src + "/readme.txt").c_str()));
    EXPECT_NE(GetLibLastError(), 0u);
    EXPECT_FALSE(QKDeleteFile(handle_, "NOT\\THERE"));
    EXPECT_NE(GetLibLastError(), 0u);
    EXPECT_FALSE(QKAddFile(handle_, nullptr, "x"));
    EXPECT_EQ(GetLibLastError(), 2u);

    ASSERT_TRUE(QKSetVolume(handle_, "MYDISC"));
    char label[34] = {};
    ASSERT_TRUE(QKGetVolume(handle_, label));
    EXPECT_STREQ(label, "MYDISC");
    DWORD type = 9;
    ASSERT_TRUE(QKSetLgType(handle_, 1));
    ASSERT_TRUE(QKGetLgType(handle_, &type));
    EXPECT_EQ(type, 1u);
    ASSERT_TRUE(QKSetLgType(handle_, 0));
    ASSERT_TRUE(QKGetLgType(handle_, &type));
    EXPECT_EQ(type, 0u);
    ASSERT_TRUE(QKSetOnTheFly(handle_, 1));
    ASSERT_TRUE(QKGetOnTheFly(handle_, &type));
    EXPECT_EQ(type, 1u);
    DWORD loaded = 9;
    ASSERT_TRUE(QKIsLoadSes(handle_, &loaded));
    EXPECT_EQ(loaded, 0u);

    // Empty path: everything goes.
    ASSERT_TRUE(QKDeleteFile(handle_, "")) << GetLibLastError();
    ASSERT_TRUE(QKGetNumFile(handle_, &files, &folders));
    EXPECT_EQ(files + folders, 0u);
    DWORD total = 9;
    ASSERT_TRUE(QKGetTotalSize(handle_, &total));
    EXPECT_EQ(total, 0u);
}

TEST_F(DataLayout, ImageIntoAMissingFolderFails) {
    const std::string src = MakeSource("img_src");
    ASSERT_TRUE(QKAddFile(handle_, "", WinPath(src + "/readme.txt").c_str()));
    EXPECT_FALSE(QKCreateImg(handle_, WinPath(Root() + "/no/such/folder/out.iso").c_str()));
    EXPECT_NE(GetLibLastError(), 0u);
    EXPECT_FALSE(QKCreateImg(handle_, ""));
    EXPECT_EQ(GetLibLastError(), 2u);
}

}  // namespace
