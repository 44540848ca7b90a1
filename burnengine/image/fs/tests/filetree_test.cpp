// File tree: sorted orders, limits, merging and replacing, 8.3 names, moves and counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "burnengine/image/fs/filetree.h"

namespace {

FileTreeNode Entry(const char* name, bool folder, ULONGLONG size = 0, DWORD kind = kEntryFromDisk) {
    FileTreeNode e{};
    e.tag = kFileTreeNodeTag;
    e.kind = kind;
    e.attributes = folder ? kAttrDirectory : 0;
    e.name = const_cast<char*>(name);
    e.sourcePath = const_cast<char*>("");
    e.SetSize(size);
    return e;
}

int Add(CFileTree& t, const char* folder, const char* name, bool isFolder = false, ULONGLONG size = 0) {
    FileTreeNode e = Entry(name, isFolder, size);
    return t.AddEntry(folder, &e, 2);
}

std::vector<std::string> LongOrder(CFileTree& t, const char* folder) {
    std::vector<std::string> out;
    for (FileTreeNode* n = t.GetFirstChild(folder, 2); n; n = t.GetNextSibling(n)) out.push_back(n->name);
    return out;
}

std::vector<std::string> ShortOrder(CFileTree& t, const char* folder) {
    std::vector<std::string> out;
    for (FileTreeNode* n = t.FindFolder(folder)->shortFirstChild; n; n = n->shortNext) out.push_back(n->shortName);
    return out;
}

std::string ShortOf(CFileTree& t, const char* path) {
    FileTreeNode e{};
    EXPECT_EQ(t.GetEntry(path, &e), 0) << path;
    return e.shortName;
}

TEST(FileTree, NodeKeepsTheFieldOrderOfTheRecord) {
    EXPECT_EQ(offsetof(FileTreeNode, kind), 4u);
    EXPECT_EQ(offsetof(FileTreeNode, number), 12u);
    EXPECT_EQ(offsetof(FileTreeNode, lastWrite), 24u);
    EXPECT_EQ(offsetof(FileTreeNode, sizeLow), 32u);
    EXPECT_LT(offsetof(FileTreeNode, dataBlock), offsetof(FileTreeNode, shortName));
    EXPECT_LT(offsetof(FileTreeNode, firstChild), offsetof(FileTreeNode, sizeHigh));
}

TEST(FileTree, ChildrenStaySortedInBothOrders) {
    CFileTree t;
    for (const char* n : {"zeta.txt", "Alpha.txt", "my file.txt", "beta", "readme.txt", "a b c.doc"})
        ASSERT_EQ(Add(t, "", n), 0);
    EXPECT_EQ(LongOrder(t, ""), (std::vector<std::string>{"a b c.doc", "Alpha.txt", "beta", "my file.txt",
                                                          "readme.txt", "zeta.txt"}));
    EXPECT_EQ(ShortOrder(t, ""), (std::vector<std::string>{"ABC~1.DOC", "ALPHA.TXT", "BETA", "MYFILE~1.TXT",
                                                           "README.TXT", "ZETA.TXT"}));
    int folders = -1, files = -1;
    t.GetCounts(&folders, &files);
    EXPECT_EQ(folders, 0);
    EXPECT_EQ(files, 6);
}

TEST(FileTree, ShortNamesFollowThe83Rules) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "readme.txt"), 0);
    ASSERT_EQ(Add(t, "", ".profile"), 0);
    ASSERT_EQ(Add(t, "", "archive.tar.gz"), 0);
    ASSERT_EQ(Add(t, "", "写真の一覧.jpeg"), 0);
    EXPECT_EQ(ShortOf(t, "readme.txt"), "README.TXT");
    EXPECT_EQ(ShortOf(t, ".profile"), "PROFIL~1");
    EXPECT_EQ(ShortOf(t, "archive.tar.gz"), "ARCHIV~1.GZ");
    // Multi-byte characters are never split: two 3-byte characters fill the 6-byte base.
    EXPECT_EQ(ShortOf(t, "写真の一覧.jpeg"), "写真~1.JPE");
    // Clashes after shortening: the tenth name with the base MYFILE loses a character.
    for (int i = 1; i <= 12; ++i) ASSERT_EQ(Add(t, "", ("my file " + std::to_string(i) + ".txt").c_str()), 0);
    EXPECT_EQ(ShortOf(t, "my file 1.txt"), "MYFILE~1.TXT");
    EXPECT_EQ(ShortOf(t, "my file 9.txt"), "MYFILE~9.TXT");
    EXPECT_EQ(ShortOf(t, "my file 10.txt"), "MYFIL~10.TXT");
    // A name that fits loses only a trailing dot; a name of blanks alone keeps no base.
    ASSERT_EQ(Add(t, "", "notes."), 0);
    ASSERT_EQ(Add(t, "", "   "), 0);
    EXPECT_EQ(ShortOf(t, "notes."), "NOTES");
    EXPECT_EQ(ShortOf(t, "   "), "~1");
    // A plain 8.3 name that is already taken by a generated one gets a number of its own.
    ASSERT_EQ(Add(t, "", "MYFILE~1.TXT.x"), 0);
    ASSERT_EQ(Add(t, "", "myfile~1.txt"), 0);
    EXPECT_NE(ShortOf(t, "myfile~1.txt"), "MYFILE~1.TXT");
}

TEST(FileTree, ManyClashesInOneFolderStayUnique) {
    CFileTree t;
    const int n = 2500;
    for (int i = 0; i < n; ++i) ASSERT_EQ(Add(t, "", ("photo from holiday " + std::to_string(i) + ".jpg").c_str()), 0);
    std::vector<std::string> shorts = ShortOrder(t, "");
    ASSERT_EQ(shorts.size(), static_cast<size_t>(n));
    for (size_t i = 1; i < shorts.size(); ++i) ASSERT_LT(shorts[i - 1], shorts[i]);
    for (const auto& s : shorts) ASSERT_LE(s.find('.'), 8u) << s;
}

TEST(FileTree, PathLimitIs240) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", std::string(239, 'r').c_str()), 0);
    EXPECT_EQ(Add(t, "", std::string(240, 's').c_str()), 1236);
    ASSERT_EQ(Add(t, "", "dir", true), 0);
    EXPECT_EQ(Add(t, "dir", std::string(236, 'x').c_str()), 0);
    EXPECT_EQ(Add(t, "dir", std::string(237, 'y').c_str()), 1236);
}

TEST(FileTree, FolderLimitIs32767) {
    CFileTree t;
    for (int i = 0; i < kMaxTreeFolders; ++i) ASSERT_EQ(Add(t, "", ("d" + std::to_string(i)).c_str(), true), 0);
    EXPECT_EQ(Add(t, "", "one more", true), 1226);
    EXPECT_EQ(Add(t, "", "files are not limited.txt"), 0);
}

TEST(FileTree, DuplicatesMergeReplaceOrClash) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "A", true), 0);
    ASSERT_EQ(Add(t, "A", "x.txt", false, 10), 0);
    ASSERT_EQ(Add(t, "", "a", true), 0);  // merges with A
    ASSERT_EQ(Add(t, "a", "y.txt"), 0);
    EXPECT_EQ(LongOrder(t, "A"), (std::vector<std::string>{"x.txt", "y.txt"}));
    EXPECT_EQ(Add(t, "A", "x.txt", true), 1248);   // folder over a file
    EXPECT_EQ(Add(t, "", "A"), 1248);              // file over a folder
    // Without a callback a file replaces the existing one.
    ASSERT_EQ(Add(t, "A", "X.TXT", false, 20), 0);
    FileTreeNode e{};
    ASSERT_EQ(t.GetEntry("A\\x.txt", &e), 0);
    EXPECT_EQ(e.sizeLow, 20u);
    // A callback answering 0 keeps the first file and the counts.
    int asked = 0;
    t.SetReplaceCallback(
        [](const FileTreeReplaceQuery* q, void* user) {
            ++*static_cast<int*>(user);
            EXPECT_STREQ(q->folderPath, "A");
            return 0;
        },
        &asked);
    ASSERT_EQ(Add(t, "A", "x.txt", false, 30), 0);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(t.GetEntry("A\\x.txt", &e), 0);
    EXPECT_EQ(e.sizeLow, 20u);
    int folders, files;
    t.GetCounts(&folders, &files);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(files, 2);
}

TEST(FileTree, PathsThroughFilesAreNotFound) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "file.txt"), 0);
    EXPECT_EQ(Add(t, "file.txt", "inner.txt"), 1201);
    FileTreeNode e{};
    EXPECT_EQ(t.GetEntry("file.txt\\inner.txt", &e), 1201);
    EXPECT_EQ(t.ChangeFolder("nowhere", 2), 1201);
}

TEST(FileTree, RemoveChildModeZeroIgnoresThePath) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "A", true), 0);
    ASSERT_EQ(Add(t, "A", "x.txt"), 0);
    ASSERT_EQ(Add(t, "", "x.txt"), 0);
    ASSERT_EQ(t.RemoveChild("A", "x.txt", 0), 0);
    FileTreeNode e{};
    EXPECT_EQ(t.GetEntry("x.txt", &e), 1201);
    EXPECT_EQ(t.GetEntry("A\\x.txt", &e), 0);
    ASSERT_EQ(t.RemoveChild("A", "x.txt", 2), 0);
    EXPECT_EQ(t.GetEntry("A\\x.txt", &e), 1201);
}

TEST(FileTree, MoveCopiesThenRemovesAndRefusesItsOwnSubtree) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "A", true), 0);
    ASSERT_EQ(Add(t, "A", "B", true), 0);
    ASSERT_EQ(Add(t, "A\\B", "f.txt", false, 5), 0);
    ASSERT_EQ(Add(t, "", "C", true), 0);
    EXPECT_EQ(t.Move("A\\B", "A"), 1238);
    EXPECT_EQ(t.Move("A", "A"), 1238);
    EXPECT_EQ(t.Move("", "A"), 1238);  // already in the root
    EXPECT_EQ(LongOrder(t, "A\\B"), std::vector<std::string>{"f.txt"});
    ASSERT_EQ(t.Move("C", "A"), 0);
    EXPECT_EQ(t.FindFolder("A"), nullptr);
    EXPECT_EQ(LongOrder(t, "C\\A\\B"), std::vector<std::string>{"f.txt"});
    int folders, files;
    t.GetCounts(&folders, &files);
    EXPECT_EQ(folders, 3);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(t.GetMaxDepth(), 4);
    EXPECT_EQ(t.Move("C", "missing"), 1201);
}

TEST(FileTree, RenumberDepthAndMaxDepth) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "A", true), 0);
    ASSERT_EQ(Add(t, "A", "B", true), 0);
    ASSERT_EQ(Add(t, "", "z.txt"), 0);
    EXPECT_EQ(t.GetMaxDepth(), 3);
    t.Renumber();
    DWORD n = 0;
    ASSERT_EQ(t.GetNumber("A\\B", &n), 0);
    EXPECT_EQ(n, 2u);
    ASSERT_EQ(t.GetNumber("z.txt", &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(t.FindByNumber(2)->depth, 2);
    CFileTree empty;
    EXPECT_EQ(empty.GetMaxDepth(), 1);
}

TEST(FileTree, SetEntryRenamesAndResortsTheLongOrderOnly) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "b.txt"), 0);
    ASSERT_EQ(Add(t, "", "c.txt"), 0);
    FileTreeNode e{};
    ASSERT_EQ(t.GetEntry("c.txt", &e), 0);
    e.name = const_cast<char*>("a.txt");
    e.attributes |= kAttrHidden;
    ASSERT_EQ(t.SetEntry("c.txt", &e), 0);
    EXPECT_EQ(LongOrder(t, ""), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ShortOrder(t, ""), (std::vector<std::string>{"B.TXT", "C.TXT"}));
    // The short name comes from the given entry; it is not rebuilt and keeps its place.
    // (The entry is read again: the copy's strings were the node's, freed by the rename.)
    ASSERT_EQ(t.GetEntry("a.txt", &e), 0);
    std::snprintf(e.shortName, sizeof e.shortName, "%s", "Z.TXT");
    ASSERT_EQ(t.SetEntry("a.txt", &e), 0);
    EXPECT_EQ(ShortOrder(t, ""), (std::vector<std::string>{"B.TXT", "Z.TXT"}));
    // A sibling's name is refused and the tree stays as it was.
    e.name = const_cast<char*>("B.txt");
    EXPECT_EQ(t.SetEntry("a.txt", &e), fs::kErrFileFolderClash);
    EXPECT_EQ(LongOrder(t, ""), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_EQ(t.GetEntry("a.txt", &e), 0);
    EXPECT_EQ(e.attributesChanged, 1u);
    EXPECT_EQ(e.timesChanged, 0u);
}

TEST(FileTree, AppendModeLinksInArrivalOrderWithoutShortNames) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "D", true), 0);
    t.SetAppendMode(1);
    FileTreeNode e = Entry("b.txt", false);
    std::snprintf(e.shortName, sizeof e.shortName, "%s", "B.TXT");
    ASSERT_EQ(t.AddEntry("D", &e, 2), 0);
    for (const char* name : {"a.txt", "b.txt"}) {
        FileTreeNode next = Entry(name, false);
        ASSERT_EQ(t.AddEntry("D", &next, 2), 0);
    }
    t.SetAppendMode(0);
    EXPECT_EQ(LongOrder(t, "D"), (std::vector<std::string>{"b.txt", "a.txt", "b.txt"}));
    EXPECT_TRUE(ShortOrder(t, "D").empty());
    int folders = 0, files = 0;
    t.GetCounts(&folders, &files);
    EXPECT_EQ(files, 3);
}

TEST(FileTree, MarksCountsAndLargeFiles) {
    CFileTree t;
    ASSERT_EQ(Add(t, "", "M", true), 0);
    ASSERT_EQ(Add(t, "M", "one.txt"), 0);
    ASSERT_EQ(t.SetMarked("M", 1), 0);
    ASSERT_EQ(Add(t, "M", "two.txt"), 0);  // added below a marked folder: marked too
    EXPECT_EQ(t.CountMarked(t.GetRoot()->firstChild), 3);
    EXPECT_EQ(t.IsMarked("M\\two.txt"), 1);
    EXPECT_EQ(t.IsMarked("M"), 0);
    ASSERT_EQ(Add(t, "", "huge.bin", false, 5ULL << 30), 0);
    int large = 0;
    t.GetLargeFileCount(&large);
    EXPECT_EQ(large, 1);
    ASSERT_EQ(t.Remove("huge.bin"), 0);
    t.GetLargeFileCount(&large);
    EXPECT_EQ(large, 0);
    FileTreeNode gen = Entry("made", true, 0, kEntryGenerated);
    ASSERT_EQ(t.AddEntry(nullptr, &gen, 0), 0);
    int folders = 0, files = 0;
    t.GetCountsByKind(&folders, &files, 2);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(files, 0);
    ASSERT_EQ(t.Remove(nullptr), 0);
    t.GetCounts(&folders, &files);
    EXPECT_EQ(folders + files, 0);
}

TEST(FileTree, NameAnalysisAndCutting) {
    CFileTree t;
    WORD dots, base, ext, total;
    t.AnalyseName("archive.tar.gz", &dots, &base, &ext, &total);
    EXPECT_EQ(dots, 2);
    EXPECT_EQ(base, 7);
    EXPECT_EQ(ext, 2);
    EXPECT_EQ(total, 14);
    char name[] = "archive.tar.gz";
    t.CutAtDot(name, 1);
    EXPECT_STREQ(name, "archive.tar");
    int r = 0;
    t.CompareNames("abc", "ABD", &r);
    EXPECT_LT(r, 0);
    t.CompareNames("Readme", "README", &r);
    EXPECT_EQ(r, 0);
}

}  // namespace
