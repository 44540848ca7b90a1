// The plug-in as the recording library loads it: exactly its ordinals (the absent ones
// absent, shared routines shared), no model strings, its version, and the error texts it
// composes in both languages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "drivers/mmc/mmccommon/exports.h"
#include "drivers/mmc/mmccommon/generic.h"
#include "drivers/mmc/tests/ordinal_calls.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "testing/locale_guard.h"

namespace {

class GenericPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(MMCCOMMON_PLUGIN);
        ASSERT_NE(module_, nullptr);
        ctx_ = mmctest::NewContext(nullptr);
        ctx_->messageModule = ctx_->adviceModule = ctx_->adapterModule = module_;
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    FARPROC At(int ordinal) { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }
    std::pair<std::string, std::string> Texts(const SffErrorRecord& record) {
        auto op = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(At(24));
        char message[600] = "junk", advice[300] = "junk";
        EXPECT_EQ(op(ctx_.get(), &record, message, advice), 0u);
        return {message, advice};
    }
    std::string String(UINT id) {
        char text[600] = {};
        LoadStringA(module_, id, text, sizeof(text));
        return text;
    }

    HMODULE module_ = nullptr;
    std::unique_ptr<DrvSffContext> ctx_;
};

TEST_F(GenericPlugin, ExportsExactlyItsOrdinals) {
    std::set<int> present;
    for (auto [a, b] : std::initializer_list<std::pair<int, int>>{
             {1, 15},    {17, 26},   {30, 30},   {32, 32},   {34, 34},   {37, 43},   {45, 49},
             {51, 51},   {53, 55},   {63, 66},   {75, 77},   {81, 81},   {84, 84},   {88, 89},
             {91, 92},   {94, 95},   {97, 97},   {100, 101}, {104, 109}, {112, 125}, {128, 136},
             {141, 149}, {151, 151}, {154, 155}, {159, 160}, {170, 175}, {180, 184}, {192, 192}})
        for (int i = a; i <= b; ++i) present.insert(i);
    EXPECT_EQ(present.size(), 117u);
    for (int i = 1; i <= 200; ++i) EXPECT_EQ(At(i) != nullptr, present.count(i) == 1) << i;
    // Shared routines.
    EXPECT_EQ(At(122), At(175));
    EXPECT_EQ(At(122), At(184));
    EXPECT_EQ(At(116), At(119));
    EXPECT_EQ(At(116), At(172));
    EXPECT_EQ(At(116), At(181));
    EXPECT_EQ(At(117), At(120));
    EXPECT_EQ(At(117), At(173));
    EXPECT_EQ(At(117), At(182));
    EXPECT_EQ(At(118), At(183));
    EXPECT_EQ(At(144), At(147));
    EXPECT_EQ(GetProcAddress(module_, "DrvSFFGetDefOption"), At(151));
    EXPECT_EQ(GetProcAddress(module_, "DrvSFFSetGenOption"), At(132));
    EXPECT_EQ(GetProcAddress(module_, "DrvSFFMediaAdaptabilityBD"), At(175));
    // Constant answers.
    EXPECT_EQ(reinterpret_cast<DWORD (*)(DrvSffContext*)>(At(88))(ctx_.get()), 3u);
    DWORD suits = 0;
    EXPECT_EQ(reinterpret_cast<DWORD (*)(DrvSffContext*, DWORD*)>(At(89))(ctx_.get(), &suits), 0u);
    EXPECT_EQ(suits, 1u);
}

// Each operation called through its ordinal in the plug-in does what the operation itself does
// in this program (which runs under the plug-in's profile), both on a drive opened by this
// build's start-up: the same answer, the same outputs, the same commands.
TEST_F(GenericPlugin, EveryOrdinalRunsItsOperation) {
    mmctest::OrdinalCase generic;
    generic.init = mmccommon::DrvSFFInit;
    mmctest::OrdinalChecker checker(module_, generic, true);
    MMCCOMMON_EXPORT_ROWS(ORDINAL_CHECK_ROW, ORDINAL_CHECK_ROW_AS)
    checker.Finish(117);
}

TEST_F(GenericPlugin, NoModelStringsAndItsVersion) {
    for (UINT id = 1; id <= 16; ++id) EXPECT_EQ(String(id), "") << id;
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module_, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    void* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041103a4\\FileVersion", &text, &length));
    EXPECT_STREQ(static_cast<const char*>(text), "9, 4, 2, 1");
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041103a4\\InternalName", &text, &length));
    EXPECT_STREQ(static_cast<const char*>(text), "mmccommon");
}

SffErrorRecord Sense(WORD key, WORD asc, WORD op) {
    SffErrorRecord r = {};
    r.code = kSffErrCheckCondition;
    r.status = 2;
    r.senseValid = 1;
    r.senseKey = key;
    r.asc = asc;
    r.opcode = op;
    return r;
}

TEST_F(GenericPlugin, ErrorTextsInBothLanguages) {
    const std::string checkEn =
        "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave order\r\n2. Insert another "
        "disc\r\n3. Restart the computer/drive.";
    SffErrorRecord busy = {};
    busy.code = kSffErrCheckCondition;
    busy.status = 8;
    SffErrorRecord adapter = {};
    adapter.code = kSffErrHostAdapter;
    adapter.adapterStatus = 17;
    adapter.opcode = 0x28;
    {
        testsupport::ScopedLocale english("en_US.UTF-8");
        EXPECT_EQ(Texts(Sense(5, 0x21, 0x2A)),
                  std::make_pair(std::string("An ATAPI error occurred.\r\nData transfer speed is too low."),
                                 std::string("To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high "
                                             "speed host with a fast ATAPI I/O \r\n2. Defragment the HD\r\n3. Do "
                                             "not select On-The-Fly.")));
        EXPECT_EQ(Texts(Sense(5, 0x21, 0x28)),
                  std::make_pair(std::string("An ATAPI error occurred.\r\nAn illegal request has been reported by "
                                             "ATAPI command."),
                                 checkEn));
        EXPECT_EQ(Texts(busy), std::make_pair(std::string("An ATAPI error occurred.\r\nThe ATAPI drive is busy."),
                                              std::string("Please try again in a moment..")));
        EXPECT_EQ(Texts(adapter).first, "The drive has reported an error.\r\nA time-out in selection has occurred.");
        EXPECT_EQ(String(17607),
                  "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave order\r\n2. Insert "
                  "another disc\r\n3. Restart the computer/drive\r\n4. Enable the VadoZoraz option.");
    }
    {
        testsupport::ScopedLocale japanese("ja_JP.UTF-8");
        // Texts come in the ANSI code page, 932 under this locale.
        auto cp932 = [](const std::string& utf8) { return plat::WideToCodePage(932, plat::Utf8ToWide(utf8)); };
        EXPECT_EQ(Texts(Sense(5, 0x21, 0x2A)).first, cp932("ATAPIのｴﾗｰが発生しました。\r\nﾃﾞｰﾀの転送ｽﾋﾟｰﾄﾞが足りません。"));
        EXPECT_EQ(Texts(busy), std::make_pair(cp932("ATAPIのｴﾗｰが発生しました。\r\nBUSY状態です。"),
                                              cp932("しばらく時間をおいてから再試行してください。")));
        EXPECT_EQ(Texts(adapter).first, cp932("ATAPI I/Oｴﾗｰが発生しました。\r\nｾﾚｸｼｮﾝでﾀｲﾑｱｳﾄが発生しました。"));
    }
    // Every row of the message table composes 7500, a line break and its message, with its
    // advice, in either language.
    for (const char* locale : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        testsupport::ScopedLocale scope(locale);
        const bool ja = std::string(locale) == "ja_JP.UTF-8";
        for (WORD key : {1, 2, 3, 4, 5, 6, 8, 11, 7})
            for (WORD asc : {0x00, 0x04, 0x0C, 0x10, 0x21, 0x29, 0x64, 0x73})
                for (WORD op : {0x28, 0x2A, 0xAA}) {
                    const SffErrorRecord r = Sense(key, asc, op);
                    DWORD m = 0, a = 0;
                    ASSERT_TRUE(mmccommon::SffErrorMessageIds(&r, &m, &a));
                    const auto texts = Texts(r);
                    EXPECT_EQ(texts.first, String(ja ? 7500 : 17500) + "\r\n" + String(ja ? m : m + 10000));
                    EXPECT_EQ(texts.second, String(ja ? a : a + 10000));
                    EXPECT_FALSE(texts.second.empty()) << a;
                }
    }
}

}  // namespace
