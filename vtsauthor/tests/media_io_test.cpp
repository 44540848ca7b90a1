// The authoring's file reader and writer: start codes found wherever they lie against the
// reader's buffer; the writer's bytes, in place, whether it writes behind the caller or not.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <sys/resource.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/mux/bit_reader.h"

namespace media_io_test {

using Bytes = std::vector<uint8_t>;

std::wstring Save(const std::string& name, const Bytes& bytes) {
    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return plat::Utf8ToWide(path);
}

// Each search's (code, byte position after it) by a byte-by-byte walk: a prefix counts only
// when its three bytes lie at or after the position the search starts from.
std::vector<std::pair<int, uint64_t>> Expected(const Bytes& b, uint64_t from) {
    std::vector<std::pair<int, uint64_t>> found;
    uint64_t pos = from;
    for (;;) {
        uint64_t k = pos;
        while (k + 2 < b.size() && !(b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1)) ++k;
        if (k + 3 >= b.size()) {
            found.emplace_back(-1, b.size());
            return found;
        }
        found.emplace_back(b[k + 3], k + 4);
        pos = k + 4;
    }
}

TEST(BitReader, StartCodesAreFoundAcrossBufferEdgesAndAtTheEnd) {
    constexpr size_t kBuffer = 2 << 20;
    std::mt19937 random(7);
    struct Case {
        const char* name;
        size_t size;
        std::vector<size_t> prefixes;  // offsets of 00 00 01
        uint64_t skipFirst;            // bytes read before the first search
    };
    const Case cases[] = {
        {"straddling", 2 * kBuffer + 100, {0, kBuffer - 3, kBuffer - 2, kBuffer - 1, kBuffer, 2 * kBuffer - 1, 2 * kBuffer + 50}, 0},
        {"zeros before the buffer edge", kBuffer + 10, {kBuffer - 2}, 0},
        {"prefix last in the file", 5000, {100, 4997}, 0},
        {"code byte last", 5000, {4996}, 0},
        {"zeros before the start do not count", 4000, {10}, 11},
        {"runs of zeros", 3 * kBuffer / 2, {}, 0},
    };
    for (const Case& c : cases) {
        Bytes b(c.size);
        for (uint8_t& v : b) v = static_cast<uint8_t>(2 + random() % 254);  // no stray 0 or 1
        if (std::string(c.name) == "runs of zeros") {
            for (size_t k = kBuffer - 7; k < kBuffer + 9; ++k) b[k] = 0;
            b[kBuffer + 9] = 1;
            b[kBuffer + 10] = 0xB3;
        }
        for (size_t at : c.prefixes) {
            b[at] = b[at + 1] = 0;
            b[at + 2] = 1;
            if (at + 3 < b.size()) b[at + 3] = static_cast<uint8_t>(0xB0 + (at & 7));
        }
        const std::wstring path = Save("bit_reader.bin", b);
        vts::mux::CBitReader reader;
        ASSERT_TRUE(reader.Open(path)) << c.name;
        if (c.skipFirst) reader.GetBits(static_cast<int>(8 * c.skipFirst));
        for (const auto& [code, after] : Expected(b, c.skipFirst)) {
            EXPECT_EQ(reader.NextStartCode(), code) << c.name << " before byte " << after;
            EXPECT_EQ(reader.BytePosition(), after) << c.name;
            EXPECT_EQ(reader.AtEnd(), code < 0) << c.name;
        }
    }
}

Bytes ReadBack(const std::wstring& path) {
    std::ifstream f(plat::WideToUtf8(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Packs and odd pieces, a piece larger than the buffer, and a header patched in place at
// the end (as the tables and the timing file are), with buffers below and above the size
// from which a thread writes behind.
TEST(MediaWriter, BytesLandInOrderAndInPlaceWithEveryBufferSize) {
    const std::wstring path = Save("writer.bin", {});
    for (size_t buffer : {size_t{0}, size_t{64 * 1024}, size_t{1} << 20, size_t{2} << 20}) {
        Bytes expected;
        vts::CMediaWriter out;
        ASSERT_TRUE(out.Create(path.c_str(), buffer));
        ASSERT_TRUE(out.Write("HEAD0000", 8));
        expected.insert(expected.end(), {'H', 'E', 'A', 'D', '0', '0', '0', '0'});
        std::mt19937 random(static_cast<unsigned>(buffer));
        for (int piece = 0; piece < 4000; ++piece) {
            const size_t size = piece == 1234 ? (5u << 20) + 7 : piece % 2 ? 2048 : 1 + random() % 5000;
            Bytes b(size);
            for (uint8_t& v : b) v = static_cast<uint8_t>(random());
            ASSERT_TRUE(out.Write(b.data(), b.size())) << buffer << " piece " << piece;
            expected.insert(expected.end(), b.begin(), b.end());
        }
        ASSERT_TRUE(out.WriteAt(4, "1234", 4));
        std::copy_n("1234", 4, expected.begin() + 4);
        ASSERT_TRUE(out.Seek(expected.size()));
        ASSERT_TRUE(out.Write("TAIL", 4));
        expected.insert(expected.end(), {'T', 'A', 'I', 'L'});
        ASSERT_TRUE(out.Flush());
        out.Close();
        EXPECT_TRUE(ReadBack(path) == expected) << "buffer " << buffer;
    }
}

// A full disk (a file size limit here) is a failed Write or Flush, never success.
TEST(MediaWriter, AFullDiskFailsTheWrites) {
    const std::wstring path = Save("full.bin", {});
    for (size_t buffer : {size_t{64 * 1024}, size_t{2} << 20}) {
        struct rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lim = old;
        lim.rlim_cur = 3 << 20;
        auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
        vts::CMediaWriter out;
        bool ok = out.Create(path.c_str(), buffer);
        const Bytes pack(2048, 0x5A);
        for (int i = 0; ok && i < 4096; ++i) ok = out.Write(pack.data(), pack.size());
        if (ok) ok = out.Flush();
        out.Close();
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok) << "buffer " << buffer;
    }
}

}  // namespace media_io_test
