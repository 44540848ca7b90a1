// The LZ file functions against the compress tools: files made by mscompress expand to the
// same bytes through LZRead as through msexpand, a truncated one included, and files without
// the signature read as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/lzexpand.h"

namespace fs = std::filesystem;

namespace {

bool HaveTools() {
    return std::system("command -v mscompress >/dev/null 2>&1 && command -v msexpand >/dev/null 2>&1") == 0;
}

std::vector<char> ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const fs::path& p, const std::vector<char>& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Everything LZRead gives, read in uneven pieces so that pending back references cross calls.
std::vector<char> ExpandAll(const fs::path& p, INT* lastResult = nullptr) {
    std::vector<char> out;
    INT h = LZOpenFileA(p.string().c_str(), nullptr, OF_READ);
    EXPECT_GE(h, 0);
    if (h < 0) return out;
    char buf[777];
    INT n = 0;
    int piece = 1;
    while ((n = LZRead(h, buf, piece)) > 0) {
        out.insert(out.end(), buf, buf + n);
        piece = piece % 700 + 13;
    }
    if (lastResult) *lastResult = n;
    LZClose(h);
    return out;
}

class LzToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTools()) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "mscompress is missing";
            GTEST_SKIP() << "mscompress/msexpand are missing";
        }
        dir_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "lz";
        fs::create_directories(dir_);
    }
    // Compresses `data` with mscompress; returns the compressed file's path.
    fs::path Compress(const std::string& name, const std::vector<char>& data) {
        fs::path plain = dir_ / name;
        WriteAll(plain, data);
        std::string cmd = "cd '" + dir_.string() + "' && mscompress '" + name + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        fs::path packed = dir_ / (name + "_");
        EXPECT_TRUE(fs::exists(packed)) << packed;
        return packed;
    }
    // What msexpand makes of a compressed file.
    std::vector<char> Msexpand(const fs::path& packed) {
        fs::path out = dir_ / "msexpand.out";
        std::string cmd = "msexpand < '" + packed.string() + "' > '" + out.string() + "' 2>/dev/null";
        std::system(cmd.c_str());
        return ReadAll(out);
    }
    fs::path dir_;
};

TEST_F(LzToolTest, ExpansionMatchesMsexpand) {
    std::mt19937 rng(7);
    std::vector<char> text;
    for (int i = 0; i < 3000; ++i) text.push_back("the quick brown fox "[i % 20]);
    std::vector<char> noise(20000);
    for (auto& c : noise) c = static_cast<char>(rng() & 0xFF);
    std::vector<char> mixed;
    for (int i = 0; i < 60000; ++i) mixed.push_back(static_cast<char>(i % 97 < 50 ? 'a' + i % 7 : rng() & 3));
    // mscompress mangles files of a few bytes (msexpand does not give them back either):
    // those are only compared with msexpand.
    struct Case {
        const char* name;
        std::vector<char> data;
        bool roundTrips;
    } cases[] = {
        {"one.bin", {'x', 'y', 'z'}, false},
        {"spaces.bin", std::vector<char>(5000, ' '), true},  // matches the window's initial fill
        {"text.txt", text, true},
        {"noise.bin", noise, true},
        {"mixed.dll", mixed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path packed = Compress(c.name, c.data);
        std::vector<char> head = ReadAll(packed);
        ASSERT_GE(head.size(), 14u);
        EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "SZDD");
        std::vector<char> ours = ExpandAll(packed);
        if (c.roundTrips) {
            EXPECT_EQ(ours, c.data);
        }
        EXPECT_EQ(ours, Msexpand(packed));
    }
}

TEST_F(LzToolTest, TruncatedFileExpandsAsFarAsItGoes) {
    std::vector<char> data;
    for (int i = 0; i < 40000; ++i) data.push_back(static_cast<char>((i * 31) % 251 < 120 ? 'k' : i & 0xFF));
    fs::path packed = Compress("cut.dll", data);
    std::vector<char> whole = ReadAll(packed);
    for (size_t keep : {size_t(14), size_t(15), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        fs::path cut = dir_ / "cut.part";
        WriteAll(cut, std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(keep)));
        INT last = 99;
        std::vector<char> ours = ExpandAll(cut, &last);
        EXPECT_EQ(last, 0);
        std::vector<char> theirs = Msexpand(cut);
        // Never more than the original, and a prefix of it.
        ASSERT_LE(ours.size(), data.size());
        EXPECT_TRUE(std::equal(ours.begin(), ours.end(), data.begin()));
        // msexpand goes on past the end of the file with bytes of its own; where both give
        // bytes they agree, and ours stop where the data stops.
        size_t common = std::min(ours.size(), theirs.size());
        EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + static_cast<long>(common), theirs.begin()));
        EXPECT_GE(ours.size() + 32, theirs.size());
    }
}

TEST_F(LzToolTest, PlainFilesAndBadArguments) {
    std::vector<char> plain = {'M', 'Z', 0, 1, 2, 'S', 'Z'};
    WriteAll(dir_ / "plain.dll", plain);
    EXPECT_EQ(ExpandAll(dir_ / "plain.dll"), plain);

    EXPECT_EQ(LZOpenFileA((dir_ / "missing.dll").string().c_str(), nullptr, OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(LZOpenFileA((dir_ / "plain.dll").string().c_str(), nullptr, 0x1001), LZERROR_BADVALUE);
    char buf[4];
    EXPECT_EQ(LZRead(123456, buf, 4), LZERROR_BADINHANDLE);
    INT h = LZOpenFileA((dir_ / "plain.dll").string().c_str(), nullptr, OF_READ);
    ASSERT_GE(h, 0);
    EXPECT_EQ(LZRead(h, buf, -1), LZERROR_BADVALUE);
    LZClose(h);
    EXPECT_EQ(LZRead(h, buf, 4), LZERROR_BADINHANDLE);

    // A compressed file with a method other than 'A'.
    std::vector<char> other = {'S', 'Z', 'D', 'D', char(0x88), char(0xF0), 0x27, 0x33, 'B', 'x', 1, 0, 0, 0, 0x01, 'q'};
    WriteAll(dir_ / "other.dl_", other);
    h = LZOpenFileA((dir_ / "other.dl_").string().c_str(), nullptr, OF_READ);
    ASSERT_GE(h, 0);
    EXPECT_EQ(LZRead(h, buf, 4), LZERROR_UNKNOWNALG);
    LZClose(h);
}

}  // namespace
