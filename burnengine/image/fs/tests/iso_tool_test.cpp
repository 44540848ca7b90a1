// Images built from trees on disk, read back by outside tools: isoinfo (genisoimage),
// iso-info (libcdio) and xorriso/osirrox, whose extracted files must equal the sources.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <random>
#include <string>

#include "burnengine/image/fs/fsimage.h"
#include "burnengine/image/fs/isobuilder.h"
#include "burnengine/image/fs/jolietbuilder.h"
#include "burnengine/image/fs/tests/tool_shell.h"
#include "platform/base/codepage.h"
#include "platform/kernel/path.h"

namespace stdfs = std::filesystem;

namespace {

using RunResult = imagetest::ShellRun;
using imagetest::Shell;

bool HaveTools() {
    return Shell("which isoinfo").status == 0 && Shell("which xorriso").status == 0 &&
           Shell("which osirrox").status == 0 && Shell("which iso-info").status == 0;
}

std::string ReadAll(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const stdfs::path& p, size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    std::ofstream(p, std::ios::binary) << data;
}

std::string Ucs2BeToUtf8(const std::string& bytes) {
    std::wstring w;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        w.push_back(static_cast<wchar_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                         static_cast<unsigned char>(bytes[i + 1])));
    return plat::WideToCodePage(CP_UTF8, w);
}

class IsoToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTools()) << "isoinfo, iso-info, xorriso and osirrox are needed (scripts/deps/i2.txt)";
        root_ = stdfs::path(std::getenv("DVDSUITE_TEST_ROOT")) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        src_ = root_ / "src";
        stdfs::create_directories(src_);
        // Deep folders with a file at the bottom.
        stdfs::path deep = src_;
        for (int i = 1; i <= 9; ++i) deep /= "level" + std::to_string(i);
        stdfs::create_directories(deep);
        WriteBytes(deep / "bottom.dat", 5000, 1);
        // Japanese names.
        stdfs::create_directories(src_ / "写真");
        WriteBytes(src_ / "写真" / "日本語のファイル.txt", 3000, 2);
        WriteBytes(src_ / "ファイル名.bin", 2048, 3);
        // Long names: one that fits Joliet, one far beyond its 64 characters.
        WriteBytes(src_ / (std::string(60, 'a') + ".txt"), 100, 4);
        WriteBytes(src_ / ("A very long document name that goes on and on well past the Joliet "
                           "limit of sixty four characters, version 2.txt"), 70000, 5);
        WriteBytes(src_ / ("A very long document name that goes on and on well past the Joliet "
                           "limit of sixty four characters, version 3.txt"), 10, 6);
        // Names that clash once shortened to 8.3.
        for (int i = 1; i <= 12; ++i) WriteBytes(src_ / ("my file " + std::to_string(i) + ".txt"), 100 + i, 10 + i);
        WriteBytes(src_ / "readme.txt", 0, 7);  // empty file
        WriteBytes(src_ / "big.bin", 300000, 8);
        ASSERT_EQ(AddSourceFolder(tree_, "", "", src_.c_str()), 0);
    }

    // Builds the image; the expected relative paths (as the tools show them) map to sources.
    std::string Build(CIsoBuilder& builder, bool joliet, std::map<std::string, std::string>* expected,
                      const char* name) {
        builder.SetFileTree(&tree_);
        QKVolumeInfo volume{};
        std::snprintf(volume.volumeId, sizeof(volume.volumeId), "TESTDISC");
        std::snprintf(volume.applicationId, sizeof(volume.applicationId), "DVDSUITE");
        std::string image = (root_ / name).string();
        EXPECT_EQ(WriteFsImage(tree_, builder, &volume, image.c_str()), 0);
        if (expected) Expect(builder, joliet, tree_.GetRoot(), "", *expected);
        return image;
    }

    void Expect(CIsoBuilder& b, bool joliet, const FileTreeNode* dir, const std::string& prefix,
                std::map<std::string, std::string>& out) {
        for (const FileTreeNode* c = joliet ? dir->firstChild : dir->firstChild; c; c = c->next) {
            std::string n = b.GetWrittenName(c, joliet);
            if (!joliet && b.HasJolietNames()) n = c->shortName;
            std::string shown = joliet ? Ucs2BeToUtf8(n) : n;
            std::string path = prefix.empty() ? shown : prefix + "/" + shown;
            if (c->IsFolder()) Expect(b, joliet, c, path, out);
            else out[path] = c->sourcePath;
        }
    }

    // Extracts the image and compares every expected file with its source.
    void ExtractAndCompare(const std::string& image, const std::map<std::string, std::string>& expected,
                           const std::string& options, bool allowMangled = false) {
        stdfs::path out = root_ / ("x-" + stdfs::path(image).filename().string());
        stdfs::remove_all(out);
        RunResult r = Shell("osirrox -in_charset UTF-8 " + options + " -indev '" + image + "' -extract / '" + out.string() + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        // ISO 9660 names are ASCII to the reader: names with other bytes come out mangled,
        // so those files are matched by content among the files no exact path claimed.
        std::multiset<std::string> unclaimedExtracted, unclaimedExpected;
        std::set<std::string> seen;
        for (auto& it : stdfs::recursive_directory_iterator(out)) {
            if (!it.is_regular_file()) continue;
            std::string rel = stdfs::relative(it.path(), out).string();
            auto hit = expected.find(rel);
            if (hit != expected.end()) {
                seen.insert(rel);
                EXPECT_EQ(ReadAll(it.path()), ReadAll(plat::ToNativePath(std::string_view(hit->second)))) << rel;
            } else {
                unclaimedExtracted.insert(ReadAll(it.path()));
            }
        }
        for (const auto& [rel, source] : expected) {
            if (seen.count(rel)) continue;
            bool ascii = std::all_of(rel.begin(), rel.end(), [](char c) { return (c & 0x80) == 0; });
            EXPECT_FALSE(ascii) << rel << " missing\n" << Shell("find '" + out.string() + "'").out;
            EXPECT_TRUE(allowMangled) << rel << " not extracted under its own name";
            unclaimedExpected.insert(ReadAll(plat::ToNativePath(std::string_view(source))));
        }
        EXPECT_TRUE(unclaimedExpected == unclaimedExtracted) << "files differ from their sources";
    }

    std::string CheckReaders(const std::string& image, bool joliet) {
        RunResult info = Shell("isoinfo -d -i '" + image + "'");
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("Volume id: TESTDISC"), std::string::npos) << info.out;
        RunResult list = Shell(std::string("isoinfo -l ") + (joliet ? "-J " : "") + "-i '" + image + "'");
        EXPECT_EQ(list.status, 0) << list.out;
        EXPECT_NE(list.out.find(joliet ? "bottom.dat" : "BOTTOM.DAT"), std::string::npos) << list.out;
        RunResult cdio = Shell("iso-info --no-header -l '" + image + "'");
        EXPECT_EQ(cdio.status, 0) << cdio.out;
        RunResult xo = Shell("xorriso -in_charset UTF-8 -abort_on FAILURE -return_with SORRY 32 -indev '" +
                             image + "' -find / -exec lsdl");
        EXPECT_EQ(xo.status, 0) << xo.out;
        EXPECT_NE(xo.out.find(joliet ? "bottom.dat" : "BOTTOM.DAT"), std::string::npos) << xo.out;
        return xo.out;
    }

    CFileTree tree_;
    stdfs::path root_, src_;
};

TEST_F(IsoToolTest, PlainIsoIsReadAndExtractedExactly) {
    CIsoBuilder builder;
    std::map<std::string, std::string> expected;
    std::string image = Build(builder, false, &expected, "plain.iso");
    CheckReaders(image, false);
    ExtractAndCompare(image, expected, "", true);
}

TEST_F(IsoToolTest, JolietIsReadAndExtractedExactly) {
    CJolietBuilder builder;
    std::map<std::string, std::string> joliet, primary;
    std::string image = Build(builder, true, &joliet, "joliet.iso");
    Expect(builder, false, tree_.GetRoot(), "", primary);
    std::string listing = CheckReaders(image, true);
    EXPECT_NE(listing.find("/写真/日本語のファイル.txt"), std::string::npos) << listing;
    ExtractAndCompare(image, joliet, "-joliet on");
    // The 8.3 primary hierarchy holds the same data.
    ExtractAndCompare(image, primary, "-read_fs ecma119", true);
}

TEST_F(IsoToolTest, ElToritoCatalogueIsBuiltInTheImageNotInTheUsersFile) {
    WriteBytes(src_ / "BOOTIMG.BIN", 1474560, 20);
    const std::string userCatalogue = "my own notes, not a catalogue";
    std::ofstream(src_ / "BOOTCTG.BIN", std::ios::binary) << userCatalogue;
    CFileTree tree;
    ASSERT_EQ(AddSourceFolder(tree, "", "", src_.c_str()), 0);
    CJolietBuilder builder;
    builder.SetFileTree(&tree);
    QKVolumeInfo volume{};
    std::snprintf(volume.volumeId, sizeof(volume.volumeId), "TESTDISC");
    std::string image = (root_ / "boot.iso").string();
    ASSERT_EQ(WriteFsImage(tree, builder, &volume, image.c_str()), 0);
    EXPECT_EQ(ReadAll(src_ / "BOOTCTG.BIN"), userCatalogue);

    RunResult info = Shell("isoinfo -d -i '" + image + "'");
    EXPECT_NE(info.out.find("El Torito VD version 1 found"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Bootoff"), std::string::npos) << info.out;
    RunResult xo = Shell("xorriso -indev '" + image + "' -report_el_torito plain");
    EXPECT_EQ(xo.status, 0) << xo.out;
    EXPECT_NE(xo.out.find("El Torito boot img :   1  BIOS  y  fd1.4  0x07c0"), std::string::npos) << xo.out;
    // The boot image loads from the extent of BOOTIMG.BIN, whose data is intact.
    FileTreeNode* bootImage = tree.FindChild("", "BOOTIMG.BIN", 2);
    ASSERT_NE(bootImage, nullptr);
    std::string iso = ReadAll(image);
    EXPECT_EQ(iso.substr(static_cast<size_t>(bootImage->firstBlock) * 2048, 1474560),
              ReadAll(src_ / "BOOTIMG.BIN"));
    CheckReaders(image, true);
}

TEST_F(IsoToolTest, XaImageCarriesSubheadersAndReadsAsIsoOnceStripped) {
    CIsoBuilder builder;
    builder.SetSectorType(fs::kSectorXaForm1);
    std::map<std::string, std::string> expected;
    std::string image = Build(builder, false, &expected, "xa.bin");
    std::string raw = ReadAll(image);
    ASSERT_EQ(raw.size() % 2336, 0u);
    ASSERT_EQ(raw.size(), builder.GetImageSize());
    // Mode 2 Form 1 user data: bytes 8..2055 of every 2336-byte sector.
    std::string cooked;
    for (size_t at = 0; at < raw.size(); at += 2336) {
        EXPECT_EQ(raw.compare(at, 4, raw, at + 4, 4), 0) << "subheader copies differ at " << at / 2336;
        cooked.append(raw, at + 8, 2048);
    }
    // The descriptor area: data submode, end of file on the terminator.
    EXPECT_EQ(static_cast<unsigned char>(raw[16 * 2336 + 2]), 0x09);
    EXPECT_EQ(static_cast<unsigned char>(raw[17 * 2336 + 2]), 0x89);
    EXPECT_EQ(cooked.substr(16 * 2048 + 1024, 8), "CD-XA001");
    std::string iso = (root_ / "xa-cooked.iso").string();
    std::ofstream(iso, std::ios::binary) << cooked;
    CheckReaders(iso, false);
    ExtractAndCompare(iso, expected, "", true);
}

}  // namespace
