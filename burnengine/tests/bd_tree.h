// A tree of files for BD data discs (Japanese names, a sparse file above 1 GiB, deep folders,
// an empty file) and the checks of a UDF 2.50 volume made from it: udfinfo's view of the
// volume, and every file listed by the project's own disc reader with its size and its
// contents read through the extents the reader found.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "burnengine/image/fs/discreader.h"

namespace bdtree {

namespace stdfs = std::filesystem;

inline int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::string text;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (out) *out = text;
    const int rc = pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline bool HaveTool(const char* tool) { return Shell(std::string("command -v ") + tool + " >/dev/null") == 0; }

// Under CI a missing outside tool fails the test instead of skipping it.
#define BDTREE_REQUIRE_TOOL(tool)                                                   \
    do {                                                                            \
        if (!bdtree::HaveTool(tool)) {                                              \
            const char* ci = std::getenv("CI");                                     \
            if (ci && std::string(ci) == "true") FAIL() << tool << " is missing";   \
            GTEST_SKIP() << tool << " is missing";                                  \
        }                                                                           \
    } while (0)

// Bytes of a file of the tree at an offset: a pattern of its own per file.
inline char PatternByte(size_t seed, unsigned long long offset) {
    return static_cast<char>((offset * 131 + seed * 7 + (offset >> 11)) & 0xFF);
}

struct Piece {
    unsigned long long offset;
    size_t length;
};

struct TreeFile {
    std::string path;   // relative, '/'-separated
    unsigned long long size;
    std::vector<Piece> written;  // the rest of the file reads as zeros (sparse)
};

// Sizes that straddle the volume's 1 GiB allocation extents.
constexpr unsigned long long kLargeSize = (1ull << 30) + 5 * 1048576 + 123;

inline std::vector<TreeFile> TreeFiles(bool large) {
    std::vector<TreeFile> files = {
        {"readme.txt", 5000, {{0, 5000}}},
        {"空のファイル.dat", 0, {}},
        {"日本語のフォルダ/写真の説明.txt", 70001, {{0, 70001}}},
        {"日本語のフォルダ/桜 2024.bin", 2048 * 3, {{0, 2048 * 3}}},
    };
    std::string deep;
    for (int i = 1; i <= 12; ++i) deep += "level" + std::to_string(i) + "/";
    files.push_back({deep + "deepest file.txt", 777, {{0, 777}}});
    files.push_back({"level1/side.txt", 10, {{0, 10}}});
    if (large)
        files.push_back({"大きなファイル.bin", kLargeSize,
                         {{0, 4096}, {0x3FFFF800ull - 3000, 6000}, {kLargeSize - 2500, 2500}}});
    return files;
}

// Writes the tree under `root` (the large file sparse).
inline void MakeTree(const std::string& root, const std::vector<TreeFile>& files) {
    stdfs::remove_all(root);
    size_t seed = 0;
    for (const TreeFile& f : files) {
        const stdfs::path p = stdfs::path(root) / stdfs::u8path(f.path);
        stdfs::create_directories(p.parent_path());
        {
            std::ofstream out(p, std::ios::binary);
        }
        if (f.size) stdfs::resize_file(p, f.size);
        std::fstream io(p, std::ios::binary | std::ios::in | std::ios::out);
        for (const Piece& piece : f.written) {
            std::string bytes(piece.length, 0);
            for (size_t i = 0; i < piece.length; ++i) bytes[i] = PatternByte(seed, piece.offset + i);
            io.seekp(static_cast<std::streamoff>(piece.offset));
            io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ++seed;
    }
    stdfs::create_directories(stdfs::path(root) / "empty folder");
}

// The udfinfo fields of an image, by name.
inline std::map<std::string, std::string> UdfInfo(const std::string& image, std::string* text) {
    std::string out;
    Shell("udfinfo '" + image + "'", &out);
    if (text) *text = out;
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

// Reads `count` bytes of the image at a byte offset.
inline std::string ImageBytes(std::ifstream& in, unsigned long long offset, size_t count) {
    std::string s(count, 0);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(s.data(), static_cast<std::streamsize>(count));
    return in ? s : std::string();
}

inline unsigned int Le32(const BYTE* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned int>(p[3]) << 24;
}

// Every file of the tree is found by the disc reader with its size, and its written pieces
// (and a zero stretch of a sparse file) read back through the reader's extents.
inline void ExpectTreeInImage(const std::string& image, const std::vector<TreeFile>& files) {
    CDiscFsReader reader;
    DiscFsSource source{1, 0, image.c_str(), nullptr, nullptr, 0};
    DiscFsRecord record{};
    ASSERT_EQ(reader.DetectFileSystem(&source, &record), 0);
    EXPECT_EQ(record.udfRevision, 3u) << "UDF 2.50";
    BYTE descriptor[2048];
    DWORD start = 0;
    ASSERT_EQ(reader.ReadTree(&source, descriptor, &start), 0);
    std::ifstream in(image, std::ios::binary);
    size_t seed = 0;
    int folders = 0, entries = 0;
    reader.Tree().GetCounts(&folders, &entries);
    EXPECT_EQ(static_cast<size_t>(entries), files.size());
    for (const TreeFile& f : files) {
        SCOPED_TRACE(f.path);
        const size_t cut = f.path.rfind('/');
        std::string folder = "\\", name = f.path;
        if (cut != std::string::npos) {
            folder += f.path.substr(0, cut);
            for (char& c : folder)
                if (c == '/') c = '\\';
            name = f.path.substr(cut + 1);
        }
        FileTreeNode* n = reader.Tree().FindChild(folder.c_str(), name.c_str(), 2);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->Size(), f.size);
        // Extents as (bytes, absolute block) pairs; a file's bytes follow them in order.
        std::vector<std::pair<unsigned long long, unsigned long long>> runs;  // file offset, image byte
        unsigned long long covered = 0;
        for (DWORD at = 0; n->extra && at + 8 <= n->extraLength; at += 8) {
            runs.emplace_back(covered, static_cast<unsigned long long>(Le32(n->extra + at + 4)) * 2048);
            covered += Le32(n->extra + at) & 0x3FFFFFFF;
        }
        EXPECT_EQ(covered, f.size);
        auto read = [&](unsigned long long offset, size_t count) {
            std::string out;
            while (count) {
                size_t r = runs.size();
                while (r > 0 && runs[r - 1].first > offset) --r;
                if (r == 0) return std::string();
                const unsigned long long runEnd = r < runs.size() ? runs[r].first : covered;
                const size_t take = static_cast<size_t>(std::min<unsigned long long>(count, runEnd - offset));
                const std::string part = ImageBytes(in, runs[r - 1].second + (offset - runs[r - 1].first), take);
                if (part.size() != take) return std::string();
                out += part;
                offset += take;
                count -= take;
            }
            return out;
        };
        for (const Piece& piece : f.written) {
            std::string expected(piece.length, 0);
            for (size_t i = 0; i < piece.length; ++i) expected[i] = PatternByte(seed, piece.offset + i);
            EXPECT_TRUE(read(piece.offset, piece.length) == expected) << "piece at " << piece.offset;
        }
        if (f.size > (1ull << 20)) {
            EXPECT_TRUE(read(1ull << 20, 4096) == std::string(4096, 0)) << "sparse zeros";
        }
        ++seed;
    }
    // Looked up by its path (mode 1 would search the folder the last lookup left current).
    const FileTreeNode* empty = reader.Tree().FindChild("\\", "empty folder", 2);
    ASSERT_NE(empty, nullptr) << "empty folder";
    EXPECT_TRUE(empty->IsFolder());
    EXPECT_EQ(empty->firstChild, nullptr);
}

}  // namespace bdtree
