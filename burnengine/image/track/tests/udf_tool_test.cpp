// A VIDEO_TS folder authored by ffmpeg and dvdauthor becomes a UDF 1.02 image with an ISO
// 9660 bridge that udfinfo, lsdvd, dvdbackup and xorriso accept, with every DVD-Video file
// at the block its IFO names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "burnengine/image/track/datatrack.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "platform/base/byteorder.h"

namespace stdfs = std::filesystem;
using tracktest::ScratchPath;

namespace {
// Runs a command through the shell and returns the raw status from pclose: 0 means success, -1 can
// mean that no pipe could be opened, and other values are not plain exit codes. The appended
// redirection binds to the last command of a chain such as "cd x && tool", so that tool's error
// text lands beside its output.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    // The output is drained even when the caller passes no string, since a child that fills the
    // pipe would otherwise block or die while writing.
    std::string text;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (out) *out = text;
    return pclose(p);
}

// A read-only walk of a plain UDF volume, written apart from the builder: anchor, partition
// and logical volume descriptors, the file set, the root directory, and each file entry's
// short allocation descriptors as (absolute first block, bytes) runs.
class UdfWalk {
public:
    // A file that cannot be opened is not reported here; the first Block call throws for it.
    explicit UdfWalk(const std::string& path) : m_in(path, std::ios::binary) {}
    // Reads whole 2048-byte blocks counted from the start of the image and throws unless all of
    // them are there, so callers can index within a block without checking for a short read.
    std::vector<uint8_t> Block(uint32_t n, uint32_t count = 1) {
        std::vector<uint8_t> b(static_cast<size_t>(count) * 2048, 0);
        // A failed read leaves the stream's error bits set, and later reads would fail too unless
        // they were cleared first.
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(n) * 2048);
        m_in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
        if (!m_in) throw std::runtime_error("short read at block " + std::to_string(n));
        return b;
    }
    // Folder path components -> { name -> runs }.
    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> Folder(const std::string& name) {
        // The name is matched as one entry of the root directory. Each step checks the
        // descriptor's tag number before its fields are used, so a wrong pointer ends in an
        // exception that tells which step broke.
        const auto avdp = Block(256);
        if (plat::GetLe16(&avdp[0]) != 2) throw std::runtime_error("no anchor at 256");
        // The anchor gives the descriptor sequence as a length in bytes and an absolute first
        // block; the length is turned into blocks for the loop.
        const uint32_t vdsLen = plat::GetLe32(&avdp[16]) / 2048, vds = plat::GetLe32(&avdp[20]);
        uint32_t part = 0, fsd = 0;
        bool havePart = false, haveLv = false;
        for (uint32_t i = 0; i < vdsLen; ++i) {
            const auto d = Block(vds + i);
            // Tag 5 is the partition descriptor, with its first block at byte 188. Tag 6 is the
            // logical volume descriptor, whose field at 252 places the file set relative to that
            // partition. Tag 8 ends the sequence. The flags are needed because 0 is a possible
            // value for the file set's position.
            if (plat::GetLe16(&d[0]) == 5) { part = plat::GetLe32(&d[188]); havePart = true; }
            if (plat::GetLe16(&d[0]) == 6) { fsd = plat::GetLe32(&d[252]); haveLv = true; }
            if (plat::GetLe16(&d[0]) == 8) break;
        }
        if (!havePart || !haveLv) throw std::runtime_error("no partition or logical volume");
        // Runs adds m_part to each address it reads, so this has to be set before the first List
        // call.
        m_part = part;
        const auto set = Block(part + fsd);
        if (plat::GetLe16(&set[0]) != 256) throw std::runtime_error("no file set descriptor");
        auto root = List(plat::GetLe32(&set[404]));
        auto it = root.find(name);
        if (it == root.end()) throw std::runtime_error("no folder " + name);
        std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> out;
        for (const auto& [n, icb] : List(it->second)) out[n] = Runs(icb);
        return out;
    }

private:
    // Turns a file entry, given by its block within the partition, into runs with absolute first
    // blocks. The descriptors start behind the 176 fixed bytes and the extended attributes: with
    // no attributes and 16 bytes of descriptors, two are read, at 176 and 184. The mask in the
    // loop drops the top two bits of the length, which hold the extent's type.
    std::vector<std::pair<uint32_t, uint32_t>> Runs(uint32_t icb) {
        const auto fe = Block(m_part + icb);
        if (plat::GetLe16(&fe[0]) != 261) throw std::runtime_error("no file entry at " + std::to_string(icb));
        if ((plat::GetLe16(&fe[34]) & 7) != 0) throw std::runtime_error("not short allocation descriptors");
        const uint32_t ea = plat::GetLe32(&fe[168]), ad = plat::GetLe32(&fe[172]);
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (uint32_t at = 176 + ea; at + 8 <= 176 + ea + ad; at += 8)
            runs.emplace_back(m_part + plat::GetLe32(&fe[at + 4]), plat::GetLe32(&fe[at]) & 0x3FFFFFFF);
        return runs;
    }
    // Reads a directory's file identifiers into a map from name to file entry block. Each run is
    // parsed from its own start, so an identifier has to lie within one run.
    std::map<std::string, uint32_t> List(uint32_t icb) {
        const auto runs = Runs(icb);
        std::map<std::string, uint32_t> out;
        for (const auto& [first, bytes] : runs) {
            const auto d = Block(first, (bytes + 2047) / 2048);
            for (size_t at = 0; at + 38 <= bytes;) {
                if (plat::GetLe16(&d[at]) != 257) throw std::runtime_error("bad file identifier");
                const uint8_t chars = d[at + 18], lfi = d[at + 19];
                const uint16_t liu = plat::GetLe16(&d[at + 36]);
                const size_t nameAt = at + 38 + liu;
                std::string name;
                // The first byte of a name tells its character width. Value 8 means one byte per
                // character; otherwise the characters are big-endian pairs, of which the low byte
                // is kept, enough for the ASCII names of a DVD. A name length of 0 skips the first
                // test and leaves the name empty.
                if (lfi && d[nameAt] == 8) name.assign(reinterpret_cast<const char*>(&d[nameAt + 1]), lfi - 1);
                else for (size_t k = 1; k + 1 < lfi; k += 2) name += static_cast<char>(d[nameAt + k + 1]);
                // Bit 3 marks the entry for the parent directory, which has no name and is left
                // out.
                if (!(chars & 8)) out[name] = plat::GetLe32(&d[at + 24]);
                // Identifiers are padded to a multiple of four. VIDEO_TS.IFO has 12 characters and
                // a width byte, so 38 + 13 = 51 bytes advance the position by 52.
                at += (38 + liu + lfi + 3) & ~size_t{3};
            }
        }
        return out;
    }
    std::ifstream m_in;
    uint32_t m_part = 0;
};

// A missing file gives an empty vector rather than an error, which is why callers check the size
// before indexing.
std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// Authors a small PAL disc, builds its image and lets independent readers open it, then compares
// block numbers in the builder's file tree with the computed DVD layout.
TEST(UdfTools, DvdVideoImageReadsEverywhere) {
    for (const char* tool : {"ffmpeg", "dvdauthor", "udfinfo", "lsdvd", "dvdbackup", "xorriso"})
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) GTEST_SKIP() << tool << " missing";
    const std::string dir = ScratchPath("dvdtool");
    stdfs::create_directories(dir);
    ASSERT_EQ(Shell("cd " + dir + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                  "sine=sample_rate=48000 -t 4 -target pal-dvd -y a.mpg"), 0);
    // The first run writes the title set; the second, with -T, writes the manager files from the
    // title sets already in the folder, so the order matters.
    ASSERT_EQ(Shell("cd " + dir + " && VIDEO_FORMAT=PAL dvdauthor -o dvd -t a.mpg >/dev/null && VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null"), 0);
    CDataTrack track;
    QKVolumeInfo info{};
    std::strcpy(info.volumeId, "ROAD MOVIE");
    track.SetVolumeInfo(&info);
    ASSERT_EQ(track.SetSectorType(39), 0);
    ASSERT_EQ(track.AddFile("\\", (dir + "/dvd/VIDEO_TS").c_str()), 0);
    const std::string img = dir + "/dvd.img";
    ASSERT_EQ(track.BuildImage(img.c_str(), 0, 0, nullptr, 0), 0);
    std::string out;
    EXPECT_EQ(Shell("udfinfo " + img, &out), 0) << out;
    // The volume set: sixteen unique hexadecimal digits, then the volume's name.
    EXPECT_NE(out.find("\nvsid=ROAD MOVIE\n"), std::string::npos) << out;
    const size_t uuid = out.find("\nuuid=");
    ASSERT_NE(uuid, std::string::npos) << out;
    // The search starts behind the six characters of "\nuuid=", and the first character that is no
    // lower-case hexadecimal digit must come exactly 16 places later.
    EXPECT_EQ(out.find_first_not_of("0123456789abcdef", uuid + 6), uuid + 6 + 16) << out;
    EXPECT_EQ(Shell("lsdvd -a -c " + img, &out), 0) << out;
    EXPECT_NE(out.find("Title: 01"), std::string::npos) << out;
    EXPECT_EQ(Shell("dvdbackup -I -i " + img, &out), 0) << out;
    EXPECT_EQ(Shell("xorriso -indev " + img + " -find / 2>/dev/null", &out), 0) << out;
    EXPECT_NE(out.find("/VIDEO_TS/VTS_01_1.VOB"), std::string::npos) << out;
    EXPECT_NE(out.find("/VIDEO_TS/VIDEO_TS.IFO"), std::string::npos) << out;
    // Each title set's IFO lies where the manager's title table says, relative to VIDEO_TS.IFO.
    FileTreeNode* vmg = track.Tree().FindChild("\\VIDEO_TS", "VIDEO_TS.IFO", 2);
    FileTreeNode* vts = track.Tree().FindChild("\\VIDEO_TS", "VTS_01_0.IFO", 2);
    ASSERT_TRUE(vmg && vts);
    // The static cast is unchecked and relies on sector type 39 having given a CUdfDvdBuilder. As
    // one arm of the conditional is a temporary, the reference binds to a temporary copy and keeps
    // it alive to the end of the test.
    const auto& layout = track.CurrentBuilder() ? static_cast<CUdfDvdBuilder*>(track.CurrentBuilder())->GetDvdVideoLayout()
                                                : DvdVideoLayout{};
    EXPECT_EQ(vts->firstBlock - vmg->firstBlock, layout.sets[1].start);
    FileTreeNode* vob = track.Tree().FindChild("\\VIDEO_TS", "VTS_01_1.VOB", 2);
    ASSERT_TRUE(vob);
    EXPECT_EQ(vob->firstBlock - vmg->firstBlock, layout.sets[1].titleVobStart);
}

// Every IFO, VOB and BUP of a disc with a manager menu and two title sets with menus starts,
// in the UDF file entries of the image, at the sector that the IFO files name.
TEST(UdfTools, EveryDvdVideoExtentStartsWhereItsIfoSays) {
    for (const char* tool : {"ffmpeg", "dvdauthor"})
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) GTEST_SKIP() << tool << " missing";
    const std::string dir = ScratchPath("dvdextents");
    stdfs::create_directories(dir);
    ASSERT_EQ(Shell("cd " + dir + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                  "sine=sample_rate=48000 -t 2 -target pal-dvd -y a.mpg"), 0);
    {
        // The stream is closed at the end of this block, so the XML is complete on disk before
        // dvdauthor reads it. Set 1 has one title and set 2 has two, which gives the three titles
        // expected below.
        std::ofstream xml(dir + "/dvd.xml");
        xml << "<dvdauthor dest=\"dvd\"><vmgm><menus><pgc><vob file=\"a.mpg\"/></pgc></menus></vmgm>"
               "<titleset><menus><pgc><vob file=\"a.mpg\"/></pgc></menus><titles><pgc><vob file=\"a.mpg\"/>"
               "</pgc></titles></titleset>"
               "<titleset><menus><pgc><vob file=\"a.mpg\"/></pgc></menus><titles><pgc><vob file=\"a.mpg\"/>"
               "<vob file=\"a.mpg\"/></pgc><pgc><vob file=\"a.mpg\"/></pgc></titles></titleset></dvdauthor>";
    }
    std::string log;
    ASSERT_EQ(Shell("cd " + dir + " && VIDEO_FORMAT=PAL dvdauthor -x dvd.xml", &log), 0) << log;
    const std::string vts = dir + "/dvd/VIDEO_TS/";
    CDataTrack track;
    ASSERT_EQ(track.SetSectorType(39), 0);
    // The trailing slash is cut off so that the path ends in the folder name VIDEO_TS.
    ASSERT_EQ(track.AddFile("\\", vts.substr(0, vts.size() - 1).c_str()), 0);
    const std::string img = dir + "/dvd.img";
    ASSERT_EQ(track.BuildImage(img.c_str(), 0, 0, nullptr, 0), 0);

    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> files;
    try {
        files = UdfWalk(img).Folder("VIDEO_TS");
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    auto blocks = [&](const std::string& name) {
        return static_cast<uint32_t>((stdfs::file_size(vts + name) + 2047) / 2048);
    };
    // Gives the absolute first block of a file in the image, or -1, which no real block equals, if
    // it is absent or has no runs. It also checks that the runs add up to the source file's size.
    // It uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
    auto start = [&](const std::string& name) -> int64_t {
        auto it = files.find(name);
        if (it == files.end() || it->second.empty()) return -1;
        uint64_t sum = 0;
        for (const auto& r : it->second) sum += r.second;
        EXPECT_EQ(sum, stdfs::file_size(vts + name)) << name;
        return it->second.front().first;
    };
    // Every file on the disc is one of the checked ones.
    size_t checked = 0;
    const auto vmg = ReadWhole(vts + "VIDEO_TS.IFO");
    ASSERT_GE(vmg.size(), 2048u);
    const int64_t base = start("VIDEO_TS.IFO");
    ASSERT_GE(base, 0);
    ++checked;
    ASSERT_NE(plat::GetBe32(&vmg[0xC0]), 0u) << "the manager has a menu";
    EXPECT_EQ(start("VIDEO_TS.VOB"), base + plat::GetBe32(&vmg[0xC0]));
    // The field at 0x0C names the last sector of the whole group, backup included. If that were 99
    // and the BUP took 6 blocks, it would start at 99 + 1 - 6 = 94.
    EXPECT_EQ(start("VIDEO_TS.BUP"), base + plat::GetBe32(&vmg[0x0C]) + 1 - blocks("VIDEO_TS.BUP"));
    EXPECT_GT(start("VIDEO_TS.BUP"), start("VIDEO_TS.VOB"));
    checked += 2;
    const size_t srpt = static_cast<size_t>(plat::GetBe32(&vmg[0xC4])) * 2048;
    ASSERT_LT(srpt + 8, vmg.size());
    const unsigned titles = static_cast<unsigned>(vmg[srpt] << 8 | vmg[srpt + 1]);
    ASSERT_EQ(titles, 3u);
    std::map<int, uint32_t> setStart;
    // Title entries are 12 bytes long and follow an 8-byte header; byte 6 is the title set's
    // number and bytes 8 to 11 its first sector. Titles of one set share a key, so three titles
    // leave two map entries.
    for (unsigned t = 0; t < titles; ++t) setStart[vmg[srpt + 8 + 12 * t + 6]] = plat::GetBe32(&vmg[srpt + 8 + 12 * t + 8]);
    ASSERT_EQ(setStart.size(), 2u);
    for (const auto& [n, rel] : setStart) {
        char name[32];  // room for any int the formats below print
        std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", n);
        const auto ifo = ReadWhole(vts + name);
        ASSERT_GE(ifo.size(), 2048u) << name;
        const int64_t at = base + rel;
        EXPECT_EQ(start(name), at) << name;
        std::snprintf(name, sizeof name, "VTS_%02d_0.VOB", n);
        EXPECT_EQ(start(name), at + plat::GetBe32(&ifo[0xC0])) << name;
        // In a title set's IFO the field at 0xC4 points to the title VOBs, whereas in the
        // manager's it points to the title table.
        int64_t next = at + plat::GetBe32(&ifo[0xC4]);
        int parts = 0;
        for (int k = 1; k <= 9; ++k) {
            std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", n, k);
            if (!files.count(name)) break;
            EXPECT_EQ(start(name), next) << name;
            // The parts must follow one another without a gap, each rounded up to whole blocks. A
            // missing number ends the loop, and a later part would then show up in the final
            // count.
            next += blocks(name);
            ++parts;
        }
        EXPECT_GE(parts, 1) << "title set " << n;
        std::snprintf(name, sizeof name, "VTS_%02d_0.BUP", n);
        EXPECT_EQ(start(name), at + plat::GetBe32(&ifo[0x0C]) + 1 - blocks(name)) << name;
        // Free blocks between the last VOB and the backup are allowed, an overlap is not.
        EXPECT_GE(start(name), next) << name;
        checked += 3 + static_cast<size_t>(parts);
    }
    // Three manager files, and for each set its IFO, menu VOB, BUP and title parts, must make up
    // the whole folder, so an extra file in the image fails here.
    EXPECT_EQ(checked, files.size());
}
