// Data layout exports: the data track's file layout, its options, the image it builds, and
// the checks on handles, paths and the list's first track.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/image/track/tracklist.h"
#include "testing/test_support.h"

namespace {

namespace stdfs = std::filesystem;

// Drives the exported QK calls on one library handle and checks their BOOL answers, the values
// they give back and, after many refusals, the code from GetLibLastError. Source files are written
// under the folder named by DVDSUITE_TEST_ROOT, added by their converted Windows paths and then
// addressed by backslash paths inside the layout. The DataLayout fixture supplies a handle with a
// data track, while the DataLayoutChecks tests start without one to provoke the refusals. Layout,
// listing position and last error carry over from call to call, so the order of steps within a
// test matters.
std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// A source folder: two files at the top, one in a sub-folder.
std::string MakeSource(const std::string& name) {
    // Each calling test passes a name of its own (edit_src, img_src, list_src, walk_src), so the
    // files of one do not turn up in another's counts.
    const std::string folder = Root() + "/" + name;
    // Makes the folder itself and docs in one call. It must come before the writes, as an ofstream
    // creates no folders.
    stdfs::create_directories(folder + "/docs");
    // Each stream is a temporary that closes at the end of its statement, so the data is written
    // out before a test adds the file. The sizes are compared later: 6 bytes here and 5 for
    // note.txt, newlines included.
    std::ofstream(folder + "/readme.txt") << "hello\n";
    std::ofstream(folder + "/A Long File Name.dat") << std::string(5000, 'x');
    std::ofstream(folder + "/docs/note.txt") << "note\n";
    return folder;
}

// gtest builds a new fixture object for each test, so each one starts with its own handle and an
// empty data track.
class DataLayout : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(QKOpen(&handle_));
        // The layout calls need this track: without it they are refused with code 2, as the
        // DataLayoutChecks tests show.
        ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr));
    }
    void TearDown() override { QKClose(handle_); }
    // Opened in SetUp and closed in TearDown, so a test body must not close it.
    QKLibHandle* handle_ = nullptr;
};

// Each call in the table is refused twice, first for a null handle and then for an open handle
// whose track list is still empty.
TEST(DataLayoutChecks, NullHandleAndNoDataTrackAreRefused) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    DWORD value = 0;
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain pointer, so calls with different
        // arguments fit one table and only the handle varies.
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
             // A real output array, so that the refusal cannot be put down to a null output
             // pointer.
             DWORD out[2];
             return QKGetDVDFileSystem(h, 1, out);
         }},
    };
    // The code is read straight after each refused call, before another export can replace it.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(nullptr)) << c.name;
        EXPECT_EQ(GetLibLastError(), 2u) << c.name;
        EXPECT_FALSE(c.call(handle)) << c.name << " without a data track (or drive)";
        EXPECT_EQ(GetLibLastError(), 2u) << c.name;
    }
    // A Video CD data track opening the list carries the volume label in its builder.
    ASSERT_EQ(handle->trackList->AddTrack(1, TRACK_KIND_VCD, nullptr), 0);
    // The same call was refused in the table above; the track added in between is what makes it
    // succeed.
    ASSERT_TRUE(QKSetVolume(handle, "MYVCD"));
    // Starts as "x", so a getter that wrote nothing would fail the comparison.
    char label[34] = "x";
    ASSERT_TRUE(QKGetVolume(handle, label));
    EXPECT_STREQ(label, "MYVCD");
    EXPECT_FALSE(QKAddFile(handle, "", "C:\\")) << "still no data layout";
    // Counting needs a file layout just as adding does. One variable serves both outputs because
    // its value is not read.
    EXPECT_FALSE(QKGetNumFile(handle, &value, &value));
    EXPECT_EQ(GetLibLastError(), 2u);
    QKClose(handle);
}

// One running sequence: each block works on the layout the previous one left, from two adds
// through a move and a rename to deleting everything.
TEST_F(DataLayout, EditingAndAttributes) {
    const std::string src = MakeSource("edit_src");
    // Adding a folder brings its contents along: docs arrives with note.txt, so together with
    // readme.txt the counts are two files and one folder.
    ASSERT_TRUE(QKAddFile(handle_, "", WinPath(src + "/docs").c_str())) << GetLibLastError();
    ASSERT_TRUE(QKAddFile(handle_, "", WinPath(src + "/readme.txt").c_str())) << GetLibLastError();
    DWORD files = 0, folders = 0;
    ASSERT_TRUE(QKGetNumFile(handle_, &files, &folders));
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(folders, 1u);

    QKFileEntry entry;
    ASSERT_TRUE(QKGetFileAttribute(handle_, "docs\\note.txt", &entry)) << GetLibLastError();
    // Bit 0x10 marks a folder: clear for note.txt, set for docs below. Masking keeps other
    // attribute bits out of the check.
    EXPECT_EQ(entry.attributes & 0x10, 0u);
    EXPECT_EQ(entry.sizeLow, 5u);
    EXPECT_EQ(entry.sizeHigh, 0u);
    EXPECT_STREQ(entry.name, "note.txt");
    // Only the file name is looked for, so the check does not depend on how the folder part of the
    // source path is written.
    EXPECT_NE(std::string(entry.sourcePath).find("note.txt"), std::string::npos);
    ASSERT_TRUE(QKGetFileAttribute(handle_, "docs", &entry));
    EXPECT_EQ(entry.attributes & 0x10, 0x10u);

    ASSERT_TRUE(QKCreateDir(handle_, "", "NEW")) << GetLibLastError();
    // The second path names the target folder, not a new file name: the entry keeps its name and
    // is next found as NEW\readme.txt.
    ASSERT_TRUE(QKMoveFile(handle_, "readme.txt", "NEW")) << GetLibLastError();
    ASSERT_TRUE(QKGetFileAttribute(handle_, "NEW\\readme.txt", &entry));
    // Here the second argument is a bare name: the entry stays in NEW, the new path resolves and
    // the old one must stop doing so.
    ASSERT_TRUE(QKRename(handle_, "NEW\\readme.txt", "read.me")) << GetLibLastError();
    EXPECT_TRUE(QKGetFileAttribute(handle_, "NEW\\read.me", &entry));
    EXPECT_FALSE(QKGetFileAttribute(handle_, "NEW\\readme.txt", &entry));

    // Bad paths: a missing source, a missing target folder, a missing entry.
    EXPECT_FALSE(QKAddFile(handle_, "", WinPath(src + "/no/such/file").c_str()));
    // For these three failures only a nonzero code is required, not a particular one.
    EXPECT_NE(GetLibLastError(), 0u);
    EXPECT_FALSE(QKAddFile(handle_, "NOWHERE", WinPath(src + "/readme.txt").c_str()));
    EXPECT_NE(GetLibLastError(), 0u);
    EXPECT_FALSE(QKDeleteFile(handle_, "NOT\\THERE"));
    EXPECT_NE(GetLibLastError(), 0u);
    // A null folder is refused, unlike the empty string, which names the root in the adds above.
    EXPECT_FALSE(QKAddFile(handle_, nullptr, "x"));
    EXPECT_EQ(GetLibLastError(), 2u);

    ASSERT_TRUE(QKSetVolume(handle_, "MYDISC"));
    char label[34] = {};
    ASSERT_TRUE(QKGetVolume(handle_, label));
    EXPECT_STREQ(label, "MYDISC");
    // Starts at 9, which is neither value set below, so a getter that leaves it untouched is
    // noticed.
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
    // Nothing has loaded a session on this handle, so the flag must come back as 0.
    ASSERT_TRUE(QKIsLoadSes(handle_, &loaded));
    EXPECT_EQ(loaded, 0u);

    // Empty path: everything goes.
    ASSERT_TRUE(QKDeleteFile(handle_, "")) << GetLibLastError();
    ASSERT_TRUE(QKGetNumFile(handle_, &files, &folders));
    // With counts this small, a sum of 0 means that both are 0.
    EXPECT_EQ(files + folders, 0u);
    DWORD total = 9;
    ASSERT_TRUE(QKGetTotalSize(handle_, &total));
    EXPECT_EQ(total, 0u);
}

TEST_F(DataLayout, ImageIntoAMissingFolderFails) {
    const std::string src = MakeSource("img_src");
    // A file is added first, so an empty layout cannot be the reason for the failures below.
    ASSERT_TRUE(QKAddFile(handle_, "", WinPath(src + "/readme.txt").c_str()));
    // The missing parent folders are not created for the caller; the call fails and leaves a
    // nonzero code.
    EXPECT_FALSE(QKCreateImg(handle_, WinPath(Root() + "/no/such/folder/out.iso").c_str()));
    EXPECT_NE(GetLibLastError(), 0u);
    EXPECT_FALSE(QKCreateImg(handle_, ""));
    EXPECT_EQ(GetLibLastError(), 2u);
}

// The source folder's entries in a new layout folder, file by file.
void AddSourceInto(QKLibHandle* handle, const char* folder, const std::string& src) {
    // A failed ASSERT returns from this helper only, not from the test that called it, which then
    // goes on with whatever was added so far.
    ASSERT_TRUE(QKCreateDir(handle, "", folder)) << GetLibLastError();
    // Parents come first, because adding to a folder that is not in the layout fails. The finished
    // layout has five entries: the named folder, docs and three files.
    ASSERT_TRUE(QKCreateDir(handle, folder, "docs")) << GetLibLastError();
    const std::string docs = std::string(folder) + "\\docs";
    ASSERT_TRUE(QKAddFile(handle, docs.c_str(), WinPath(src + "/docs/note.txt").c_str())) << GetLibLastError();
    for (const char* name : {"readme.txt", "A Long File Name.dat"})
        ASSERT_TRUE(QKAddFile(handle, folder, WinPath(src + "/" + name).c_str())) << name << " " << GetLibLastError();
}

// Covers two ways of listing: QKFindFirst and QKFindNext work with one position per library
// handle, while the QKFindFile calls give each listing a handle of its own, so several can be open
// together.
TEST_F(DataLayout, ListingsNamesSizesAttributesAndHidden) {
    const std::string src = MakeSource("list_src");
    AddSourceInto(handle_, "list_src", src);
    // The folder's contents: two files and a sub-folder, each once.
    QKFileEntry entry;
    ASSERT_TRUE(QKFindFirst(handle_, "list_src", &entry)) << GetLibLastError();
    // QKFindFirst has already delivered an entry, so it seeds both vectors and the loop adds only
    // what follows.
    std::vector<std::string> names{entry.name};
    std::vector<QKFileEntry> entries{entry};
    while (QKFindNext(handle_, &entry)) {
        names.push_back(entry.name);
        entries.push_back(entry);
        // Bounds the loop: a listing that did not end would fail the test at the tenth name.
        ASSERT_LT(names.size(), 10u);
    }
    // Code 1 marks a listing that ran out, and below also a folder that cannot be listed; code 2
    // marks a call made without a current entry.
    EXPECT_EQ(GetLibLastError(), 1u);
    EXPECT_FALSE(QKFindClose(handle_));  // no current entry after the end
    EXPECT_EQ(GetLibLastError(), 2u);
    ASSERT_EQ(names.size(), 3u);
    // No order is assumed among the entries, so each is recognised by name; whatever is neither
    // docs nor readme.txt must be the long-named file.
    for (const QKFileEntry& e : entries) {
        const std::string name = e.name;
        if (name == "docs") {
            EXPECT_EQ(e.attributes, 0x10u);
        } else if (name == "readme.txt") {
            EXPECT_EQ(e.attributes & 0x10, 0u);
            EXPECT_EQ(e.sizeLow, 6u);
        } else {
            EXPECT_EQ(name, "A Long File Name.dat");
            EXPECT_EQ(e.sizeLow, 5000u);
            EXPECT_EQ(e.sizeHigh, 0u);
            EXPECT_NE(std::string(e.sourcePath).find("A Long File Name.dat"), std::string::npos);
            const ULONGLONG stamp = e.timeStamp;  // a packed field: compared by value, not bound by reference
            EXPECT_NE(stamp, 0u);
        }
    }
    ASSERT_TRUE(QKFindFirst(handle_, "list_src", &entry));
    // Closing succeeds while an entry is current and takes the position away: the next call gets
    // code 2, not the 1 of a listing that ran out.
    EXPECT_TRUE(QKFindClose(handle_));
    EXPECT_FALSE(QKFindNext(handle_, &entry));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKFindFirst(handle_, "list_src\\docs\\note.txt", &entry));  // not a folder
    EXPECT_EQ(GetLibLastError(), 1u);
    EXPECT_FALSE(QKFindFirst(handle_, "missing", &entry));
    EXPECT_EQ(GetLibLastError(), 1u);

    // Independent listings, and one that outlives its current entry. Going on with one, or
    // closing it, needs a selected writer.
    QKFindHandle a = nullptr, b = nullptr;
    QKFileEntry ea, eb;
    // Starting a listing works without a writer, and the empty path lists the root.
    ASSERT_TRUE(QKFindFileFirst(handle_, "", &ea, &a));
    EXPECT_STREQ(ea.name, "list_src");
    EXPECT_FALSE(QKFindFileNext(handle_, a, &ea));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKFindFileClose(handle_, &a));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_NE(a, nullptr) << "the listing stays";
    // This proxy is a local, destroyed before TearDown closes the library handle, so the writer
    // pointer has to go back to null before the test ends.
    CDriverProxy writer;
    handle_->writer = &writer;
    ASSERT_TRUE(QKFindFileFirst(handle_, "list_src", &eb, &b));
    ASSERT_NE(a, b);
    EXPECT_FALSE(QKFindFileNext(handle_, a, &ea));  // the root holds one folder
    EXPECT_EQ(GetLibLastError(), 1u);
    // In spite of the variable's name, this is the first entry of listing b, the one it currently
    // stands on. Deleting it removes the place to go on from.
    const std::string second = eb.name;
    const std::string firstPath = std::string("list_src\\") + second;
    ASSERT_TRUE(QKDeleteFile(handle_, firstPath.c_str()));
    EXPECT_FALSE(QKFindFileNext(handle_, b, &eb));  // its entry has gone: the listing ends
    // The address of an ordinary entry plays a listing handle that the library never gave out.
    EXPECT_FALSE(QKFindFileNext(handle_, reinterpret_cast<QKFindHandle>(&ea), &eb));  // not ours
    EXPECT_EQ(GetLibLastError(), 2u);
    // Closing takes the handle's address and sets it to null, which is why closing the same
    // variable again is refused with 2.
    EXPECT_TRUE(QKFindFileClose(handle_, &a));
    EXPECT_EQ(a, nullptr);
    EXPECT_FALSE(QKFindFileClose(handle_, &a));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKFindFileFirst(handle_, "missing", &ea, &a));
    EXPECT_EQ(GetLibLastError(), 1u);
    // A failed start leaves nothing to close: the handle was null before the call and still is.
    EXPECT_EQ(a, nullptr);
    // b stays open: QKClose frees it.
    handle_->writer = nullptr;

    // Hidden flag round trip.
    DWORD hidden = 9;
    ASSERT_TRUE(QKGetFileHidden(handle_, "list_src\\docs\\note.txt", &hidden));
    EXPECT_EQ(hidden, 0u);
    ASSERT_TRUE(QKSetFileHidden(handle_, "list_src\\docs\\note.txt", 1));
    ASSERT_TRUE(QKGetFileHidden(handle_, "list_src\\docs\\note.txt", &hidden));
    EXPECT_EQ(hidden, 1u);
    ASSERT_TRUE(QKGetFileAttribute(handle_, "list_src\\docs\\note.txt", &entry));
    // The whole value is compared: with the flag set, the file's attributes are 0x02 and nothing
    // else.
    EXPECT_EQ(entry.attributes, 0x02u);
    ASSERT_TRUE(QKSetFileHidden(handle_, "list_src\\docs\\note.txt", 0));
    ASSERT_TRUE(QKGetFileHidden(handle_, "list_src\\docs\\note.txt", &hidden));
    EXPECT_EQ(hidden, 0u);
    EXPECT_FALSE(QKSetFileHidden(handle_, "list_src\\nothing", 1));
    EXPECT_EQ(GetLibLastError(), 2u);
    // The root has no hidden flag to read, although listing and deleting accept the empty path.
    EXPECT_FALSE(QKGetFileHidden(handle_, "", &hidden));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKGetFileHidden(handle_, "list_src", nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);
}

// The vectors grow together in Collect, so one index describes the same entry in all three.
struct Walk {
    std::vector<std::string> paths;
    std::vector<ULONGLONG> sizes;
    std::vector<DWORD> attributes;
    size_t stopAt = 0;  // 1-based call that answers 1; 0 never
};

// Gets its Walk back through the user value and copies path, size and attributes, so the results
// do not depend on the record after the call.
int Collect(const QKEnumFileInfo* info, ULONG_PTR user) {
    auto* walk = reinterpret_cast<Walk*>(user);
    walk->paths.push_back(info->path);
    walk->sizes.push_back(info->size);
    walk->attributes.push_back(info->attributes);
    // The path is already stored when the count is compared: stopAt 1 stops at the first call, and
    // stopAt 0 never matches because the count is at least 1.
    return walk->paths.size() == walk->stopAt ? 1 : 0;
}

TEST_F(DataLayout, EnumFileWalksTheWholeLayout) {
    Walk empty;
    // An empty layout is a success without a single callback, not an error.
    EXPECT_TRUE(QKEnumFile(handle_, &Collect, reinterpret_cast<ULONG_PTR>(&empty)));
    EXPECT_TRUE(empty.paths.empty());

    const std::string src = MakeSource("walk_src");
    AddSourceInto(handle_, "walk_src", src);
    // Set before the walk, so that the flag must show up in the attributes the callback receives.
    ASSERT_TRUE(QKSetFileHidden(handle_, "walk_src\\readme.txt", 1));
    Walk walk;
    ASSERT_TRUE(QKEnumFile(handle_, &Collect, reinterpret_cast<ULONG_PTR>(&walk))) << GetLibLastError();
    ASSERT_EQ(walk.paths.size(), 5u);
    EXPECT_EQ(walk.paths[0], "walk_src");
    EXPECT_EQ(walk.attributes[0], 0x10u);
    // Entries are found by path, not by position. Without these flags a path missing from the walk
    // would go unnoticed, as its checks would just not run.
    bool sawNote = false, sawReadme = false;
    for (size_t i = 0; i < walk.paths.size(); ++i) {
        if (walk.paths[i] == "walk_src\\docs\\note.txt") {
            sawNote = true;
            EXPECT_EQ(walk.sizes[i], 5u);
            // The folder comes before what it holds.
            EXPECT_GT(i, std::find(walk.paths.begin(), walk.paths.end(), "walk_src\\docs") - walk.paths.begin());
        }
        if (walk.paths[i] == "walk_src\\readme.txt") {
            sawReadme = true;
            EXPECT_EQ(walk.attributes[i], 0x02u);
        }
    }
    EXPECT_TRUE(sawNote);
    EXPECT_TRUE(sawReadme);

    Walk stopped;
    stopped.stopAt = 1;
    // A walk stopped by its callback reports FALSE and code 2, the same as the refused null
    // callback below.
    EXPECT_FALSE(QKEnumFile(handle_, &Collect, reinterpret_cast<ULONG_PTR>(&stopped)));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_EQ(stopped.paths.size(), 1u);
    EXPECT_FALSE(QKEnumFile(handle_, nullptr, 0));
    EXPECT_EQ(GetLibLastError(), 2u);
}

// A file added where one of the same name is: the newer one stays, unless update mode lets
// every added file in.
TEST_F(DataLayout, SameNamedFileKeepsTheNewerOneOrTheAddedOneInUpdateMode) {
    // Both files are called same.txt but hold 3 and 6 bytes, so the size in the layout tells which
    // one was kept.
    const std::string older = Root() + "/order_old/same.txt", newer = Root() + "/order_new/same.txt";
    stdfs::create_directories(Root() + "/order_old");
    stdfs::create_directories(Root() + "/order_new");
    std::ofstream(older) << "old";
    std::ofstream(newer) << "newer!";
    // The two are written moments apart, so the older one is set back a full day instead of
    // relying on the clock's resolution.
    stdfs::last_write_time(older, stdfs::last_write_time(newer) - std::chrono::hours(24));
    ASSERT_TRUE(QKCreateDir(handle_, "", "dst"));
    // dst holds a single file, so the first entry is the one wanted. EXPECT is used because
    // gtest's ASSERT cannot return from a function that yields a value.
    auto sizeInLayout = [&]() -> DWORD {
        QKFileEntry entry;
        EXPECT_TRUE(QKFindFirst(handle_, "dst", &entry)) << GetLibLastError();
        QKFindClose(handle_);
        return entry.sizeLow;
    };
    const struct {
        const char* step;
        const std::string& source;
        DWORD update;
        DWORD size;
    } steps[] = {
        {"first", older, 0, 3},
        {"a newer one replaces it", newer, 0, 6},
        {"an older one is not taken", older, 0, 6},
        {"update mode takes the added one", older, 1, 3},
    };
    // The steps build on each other: 3 bytes, replaced by 6, still 6 after the older file is
    // offered, then 3 again in update mode. QKAddFile succeeds even when the file is not taken, so
    // only the size shows the outcome.
    for (const auto& step : steps) {
        ASSERT_TRUE(QKSetUpdate(handle_, step.update));
        ASSERT_TRUE(QKAddFile(handle_, "dst", WinPath(step.source).c_str())) << step.step << " " << GetLibLastError();
        EXPECT_EQ(sizeInLayout(), step.size) << step.step;
    }
    DWORD files = 0, folders = 0;
    ASSERT_TRUE(QKGetNumFile(handle_, &files, &folders));
    // Four adds have left one entry, so replacing does not pile up duplicates.
    EXPECT_EQ(files, 1u);
}

TEST(DataLayoutChecks, ListingsAndSessionsRefuseBadArguments) {
    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    QKFileEntry entry;
    QKFindHandle find = nullptr;
    DWORD value = 0, tracks[99];
    QKSessionInfo sessions[2];
    // The cast gives null the handle's pointer type, since a braced list needs one element type
    // for the loop.
    for (QKLibHandle* h : {static_cast<QKLibHandle*>(nullptr), handle}) {
        // No data track in the list (or no handle).
        EXPECT_FALSE(QKFindFirst(h, "", &entry));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKFindNext(h, &entry));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKFindClose(h));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKFindFileFirst(h, "", &entry, &find));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKFindFileNext(h, find, &entry));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKFindFileClose(h, &find));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKSetFileHidden(h, "x", 1));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKGetFileHidden(h, "x", &value));
        EXPECT_EQ(GetLibLastError(), 2u);
        // The user value is 0, which Collect would use as its Walk, so the refusal has to come
        // before the first callback.
        EXPECT_FALSE(QKEnumFile(h, &Collect, 0));
        EXPECT_EQ(GetLibLastError(), 2u);
        // No drive selected.
        EXPECT_FALSE(QKGetEnumLoadSes(h, &value, tracks));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKGetEnumLoadSesEx(h, &value, sessions));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKGetEnumLoadSesExROM(h, &value, sessions));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKLoadSesEx(h, 1, sessions));
        EXPECT_EQ(GetLibLastError(), 2u);
        EXPECT_FALSE(QKLoadSesExROM(h, 1, sessions));
        EXPECT_EQ(GetLibLastError(), 2u);
    }
    // With a data track present, the next two refusals come from the null arguments alone: no
    // place for the listing handle, then no folder path.
    ASSERT_TRUE(QKAddTrack(handle, 0, nullptr, nullptr));
    EXPECT_FALSE(QKFindFileFirst(handle, "", &entry, nullptr));
    EXPECT_EQ(GetLibLastError(), 2u);
    EXPECT_FALSE(QKFindFirst(handle, nullptr, &entry));
    EXPECT_EQ(GetLibLastError(), 2u);
    QKClose(handle);
}

}  // namespace
