// Error texts: the driver error record put into the plug-in's own Japanese and English
// texts, the underrun test and the self-test.
#include "testing/locale_guard.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/core/drvtext.h"
#include "drivers/core/sysutil.h"
#include "drivers/core/utility.h"
#include "drivers/mmc/core/sff_text.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/codepage.h"
#include "platform/base/text.h"
#include "platform/kernel/module.h"

using namespace mmctest;

namespace {

using Locale = testsupport::ScopedLocale;

// Loads the plug-in for each test and offers two ways in: Texts runs the exported call down to the
// finished strings, while Ids stops at the message numbers. The number checks therefore do not
// depend on the locale.
class SffMessages : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("mmcdrive3.drv");
        ASSERT_NE(module_, nullptr);
        // No transport is given, since the text functions work from the error record and the
        // context alone.
        ctx_ = NewContext(nullptr);
        // Messages, advice and adapter texts are looked up through three separate handles. Here
        // all three are the same module, which the fixture owns and frees.
        ctx_->messageModule = ctx_->adviceModule = ctx_->adapterModule = module_;
    }
    void TearDown() override { FreeLibrary(module_); }

    // Message and advice of a record, through the plug-in's own ordinal 24.
    std::pair<std::string, std::string> Texts(const SffErrorRecord& record) {
        // The cast must match the exported function's signature exactly, because GetProcAddress
        // returns an untyped address and the compiler cannot check it.
        auto op = reinterpret_cast<DWORD (*)(DrvSffContext*, const SffErrorRecord*, char*, char*)>(
            GetProcAddress(module_, MAKEINTRESOURCEA(24)));
        EXPECT_NE(op, nullptr);
        // The buffers start as "junk" so that an empty result can be told from one that was never
        // written.
        char message[600] = "junk", advice[300] = "junk";
        EXPECT_EQ(op(ctx_.get(), &record, message, advice), 0u);
        return {message, advice};
    }
    // Builds the record of a command that ended in CHECK CONDITION, status 2, with usable sense
    // data. Tests for other paths change single fields afterwards.
    static SffErrorRecord Sense(WORD key, WORD asc, WORD ascq, WORD opcode) {
        SffErrorRecord r = {};
        r.code = kSffErrCheckCondition;
        r.status = 2;
        r.senseValid = 1;
        r.senseKey = key;
        r.asc = asc;
        r.ascq = ascq;
        r.opcode = opcode;
        return r;
    }
    std::pair<DWORD, DWORD> Ids(DWORD type, const SffErrorRecord& r, const char* product = "") {
        // Type and product stay in the context after the call, so both are set on each call and a
        // row cannot inherit the product of the row before it.
        ctx_->driveType = type;
        std::strcpy(ctx_->productId, product);
        DWORD m = 0, a = 0;
        SffSenseToMessageIds(ctx_.get(), &r, &m, &a);
        return {m, a};
    }

    HMODULE module_ = nullptr;
    std::unique_ptr<DrvSffContext> ctx_;
};

const std::string kCheckEn =
    "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave order\r\n2. Insert another "
    "disc\r\n3. Restart the computer/drive.";
const std::string kSlowEn =
    "To avoid this problem:\r\n1. Use a high speed CPU/HD or use a high speed host with a fast ATAPI I/O "
    "\r\n2. Defragment the HD\r\n3. Do not select On-The-Fly.";

TEST_F(SffMessages, EnglishTextsOfTheStatusAndSensePaths) {
    // The guard has to live as long as the texts are being fetched, since the locale decides which
    // language is loaded.
    Locale english("en_US.UTF-8");
    // An unknown type keeps the rules for particular drives out, leaving the general mapping from
    // sense to text.
    ctx_->driveType = kSffUnknownDriveType;
    SffErrorRecord noSense = Sense(0, 0, 0, 0);
    // The status is still 2, but without valid sense data the key cannot be used, so the text says
    // that no details could be obtained.
    noSense.senseValid = 0;
    SffErrorRecord busy = {};
    busy.code = kSffErrCheckCondition;
    busy.status = 8;
    SffErrorRecord other = {};
    other.code = kSffErrCheckCondition;
    other.status = 0x18;
    // Most rows are decided by the sense key, but keys 2 and 5 also need the ASC. Key 2 with 3Ah
    // means no disc and with 04h not ready; key 5 with 10h means a slow transfer and with 24h an
    // illegal request. The last two rows are decided by the status byte.
    const struct {
        SffErrorRecord record;
        const char* message;
        std::string advice;
    } cases[] = {
        {Sense(2, 0x3A, 0, 0x00), "There is no disc in the drive.", "Please insert a disc into the drive."},
        {Sense(2, 0x04, 1, 0x00), "The drive is not ready.", "Please try again in a moment.."},
        {Sense(5, 0x10, 0, 0x28), "Data transfer speed is too low.", kSlowEn},
        {Sense(5, 0x24, 0, 0x5A), "An illegal request has been reported by ATAPI command.", kCheckEn},
        {Sense(7, 0x27, 0, 0x2A), "An unexpected ATAPI error occurred.", kCheckEn},
        {Sense(4, 0x08, 0, 0x2A), "Hardware error.", kCheckEn},
        {Sense(6, 0x28, 0, 0x00), "Unit attention status.", "Please try again in a moment.."},
        {Sense(8, 0x00, 0, 0x28), "Blank check status.", "Please try again in a moment.."},
        {Sense(11, 0x00, 0, 0x2A), "ATAPI command has been terminated.", kCheckEn},
        {noSense, "A drive error occurred. The detail of information could not be obtained.", kCheckEn},
        {busy, "The ATAPI drive is busy.", "Please try again in a moment.."},
        {other, "Unexpected status.", kCheckEn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto [message, advice] = Texts(c.record);
        // The full text is a heading, a line break and the message. The heading tells drive errors
        // from adapter failures, which the next test covers.
        EXPECT_EQ(message, std::string("An ATAPI error occurred.\r\n") + c.message);
        EXPECT_EQ(advice, c.advice);
    }
}

TEST_F(SffMessages, AdapterFailuresAndTheWriteUnderrunCase) {
    Locale english("en_US.UTF-8");
    SffErrorRecord r = {};
    r.code = kSffErrHostAdapter;
    r.adapterStatus = kSffHaSelectionTimeout;
    auto [message, advice] = Texts(r);
    EXPECT_EQ(message, "The drive has reported an error.\r\nA time-out in selection has occurred.");
    EXPECT_EQ(advice, kCheckEn);
    // 77 is not a status the adapter texts know, so the general I/O message takes its place.
    r.adapterStatus = 77;
    EXPECT_EQ(Texts(r).first, "The drive has reported an error.\r\nAn unexpected ATAPI I/O error occurred.");

    // A WRITE(10) that the adapter could not finish is a too-slow transfer.
    r.opcode = 0x2A;
    // The adapter status is still 77, so the opcode 2Ah alone changes the result. Heading, message
    // and advice all switch to those of a slow transfer.
    auto slow = Texts(r);
    EXPECT_EQ(slow.first, "An ATAPI error occurred.\r\nData transfer speed is too low.");
    EXPECT_EQ(slow.second, kSlowEn);
}

TEST_F(SffMessages, JapaneseTextsComeFromTheBaseIds) {
    Locale japanese("ja_JP.UTF-8");
    // The plug-in returns its Japanese texts in code page 932, so the UTF-8 literals are converted
    // before they are compared.
    auto cp932 = [](const char* utf8) { return plat::WideToCodePage(932, plat::Utf8ToWide(utf8)); };
    auto [message, advice] = Texts(Sense(2, 0x3A, 0, 0x00));
    EXPECT_EQ(message, cp932("ATAPIのｴﾗｰが発生しました。\r\nﾄﾞﾗｲﾌﾞにﾒﾃﾞｨｱがｾｯﾄされていません。"));
    EXPECT_EQ(advice, cp932("ﾄﾞﾗｲﾌﾞにﾒﾃﾞｨｱをｾｯﾄしてください。"));

    // The Japanese adapter heading is empty.
    SffErrorRecord r = {};
    r.code = kSffErrHostAdapter;
    r.adapterStatus = kSffHaBusReset;
    // The line break is added even after an empty heading, so the text starts with it.
    EXPECT_EQ(Texts(r).first, cp932("\r\nﾊﾞｽﾘｾｯﾄが発生しました。"));

    // Drive type 52: a hardware error gets the advice that names the speed control.
    ctx_->driveType = 52;
    std::string longAdvice = Texts(Sense(4, 0, 0, 0)).second;
    // rfind with position 0 can match only at the start, which makes this a test for the beginning
    // of the text.
    EXPECT_EQ(longAdvice.rfind(cp932("1.ﾒﾃﾞｨｱを交換してみる。"), 0), 0u);
    // The limit is in bytes, and a two-byte character counts twice. 254 bytes and the terminator
    // fill a 255-byte advice buffer.
    EXPECT_LE(longAdvice.size(), 254u);
}

TEST_F(SffMessages, DriveType52HardwareErrorHasEmptyEnglishAdvice) {
    Locale english("en_US.UTF-8");
    ctx_->driveType = 52;
    auto [message, advice] = Texts(Sense(4, 0, 0, 0));
    // The drive type changes the advice alone; the message is the usual one for key 4.
    EXPECT_EQ(message, "An ATAPI error occurred.\r\nHardware error.");
    EXPECT_EQ(advice, "");
}

TEST_F(SffMessages, SenseRulesByDriveType) {
    // Neighbouring rows often differ in one value, to show what a rule depends on. Type 34 with
    // 2/04h gives 7510 for WRITE(10) but 7502 for READ(10). The pair 7510 and 7602 is the
    // slow-transfer text and its advice. Characters of the product name are counted from 1: in
    // "CDRW/DVD SM-308B" the 15th is '8', which is index 14.
    const struct {
        DWORD type;
        SffErrorRecord record;
        const char* product;
        DWORD message, advice;
    } cases[] = {
        {0, Sense(3, 0x64, 0xC0, 0xAA), "", 7519, 7605},          // mode-page quirk types
        {54, Sense(3, 0x73, 0x03, 0xAA), "", 7519, 7605},
        {30, Sense(3, 0x73, 0x03, 0xAA), "CRW21", 7519, 7605},    // characters 4-5 read 21
        {30, Sense(3, 0x73, 0x03, 0xAA), "CRW88", 7504, 7604},
        {102, Sense(2, 0x04, 0x00, 0xAA), "", 7510, 7602},
        {34, Sense(2, 0x04, 0x00, 0x2A), "", 7510, 7602},
        {34, Sense(2, 0x3A, 0x00, 0x2A), "", 7503, 7601},
        {34, Sense(2, 0x04, 0x00, 0x28), "", 7502, 7603},
        {4, Sense(3, 0x0C, 0x09, 0xAA), "", 7510, 7602},          // list M1, loss of streaming
        {4, Sense(3, 0x0C, 0x0A, 0x2A), "", 7510, 7602},          // padding blocks added
        {21, Sense(3, 0x0C, 0x09, 0xAA), "", 7504, 7604},         // list M2 needs WRITE(10)
        {21, Sense(3, 0x0C, 0x09, 0x2A), "", 7510, 7602},
        {4, Sense(3, 0x0C, 0x00, 0xAA), "", 7504, 7604},          // a plain write error is one
        {21, Sense(3, 0x0C, 0x00, 0x2A), "", 7504, 7604},
        {160, Sense(3, 0x0C, 0x02, 0x2A), "", 7504, 7604},
        {46, Sense(5, 0x27, 0x00, 0xAA), "", 7520, 7606},
        {22, Sense(5, 0x10, 0x00, 0x2A), "", 7506, 7604},         // type 22 only with WRITE(12)
        {22, Sense(5, 0xC0, 0x02, 0xAA), "", 7510, 7602},
        {169, Sense(5, 0x10, 0x00, 0x28), "", 7510, 7602},        // ASC 10h, any type, any opcode
        {169, Sense(5, 0x24, 0x00, 0xAA), "", 7510, 7602},        // not a mode-page quirk type
        {0, Sense(5, 0x24, 0x00, 0xAA), "", 7506, 7604},
        {40, Sense(5, 0x24, 0x00, 0x2A), "CDRW/DVD SM-308B", 7510, 7602},  // character 15 is '8'
        {40, Sense(5, 0x24, 0x00, 0x2A), "CDRW/DVD SM-304B", 7506, 7604},
        {1, Sense(6, 0xC5, 0x00, 0x2A), "", 7510, 7602},
        {1, Sense(6, 0xC5, 0x00, 0x28), "", 7507, 7603},
        {169, Sense(11, 0x10, 0x00, 0x00), "", 7510, 7602},
        {56, Sense(1, 0x00, 0x00, 0x00), "", 7501, 7607},
        {169, Sense(12, 0x00, 0x00, 0x00), "", 7512, 7604},
    };
    for (const auto& c : cases) {
        // This goes straight to the numbers, so a failure here points to the rules and not to the
        // loading of texts.
        auto [m, a] = Ids(c.type, c.record, c.product);
        EXPECT_EQ(m, c.message) << "type " << c.type << " key " << c.record.senseKey << " asc " << c.record.asc;
        EXPECT_EQ(a, c.advice) << "type " << c.type << " key " << c.record.senseKey << " asc " << c.record.asc;
    }
}

TEST_F(SffMessages, BufferUnderrunOnlyForTheDrivesThatReportOne) {
    // 7 is neither answer, so the first check also proves that the flag is written.
    DWORD flag = 7;
    ctx_->driveType = 14;
    SffErrorRecord r = Sense(5, 0x10, 0, 0x2A);
    EXPECT_EQ(DrvSFFIsBufferUnderRun(ctx_.get(), &r, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    // The ASC stays 10h, so key 11 counts as an underrun just as key 5 does.
    r.senseKey = 11;
    DrvSFFIsBufferUnderRun(ctx_.get(), &r, &flag);
    EXPECT_EQ(flag, 1u);
    // Key and ASC still match, but they carry no meaning without valid sense data.
    r.senseValid = 0;
    DrvSFFIsBufferUnderRun(ctx_.get(), &r, &flag);
    EXPECT_EQ(flag, 0u);
    ctx_->driveType = 15;
    // Building the record anew makes the sense valid again. It equals the first one, so the 0
    // comes from drive type 15 alone.
    r = Sense(5, 0x10, 0, 0x2A);
    DrvSFFIsBufferUnderRun(ctx_.get(), &r, &flag);
    EXPECT_EQ(flag, 0u);
}

TEST(SffDiagnostic, ReportsTheSenseOfAFailedSelfTest) {
    RecordingTransport t;
    auto ctx = NewContext(&t);
    BYTE out[3] = {9, 9, 9};
    EXPECT_EQ(DrvSFFDiagnostic(ctx.get(), out), 0u);
    // 1Dh is SEND DIAGNOSTIC, and the 04h in byte 1 asks for the drive's own self-test.
    EXPECT_EQ(Hex(t.sent[0].cdb), "1D 04 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(out[0], 9);  // passed: untouched

    // The sense bytes are put into the context by hand, as the scripted result supplies just a
    // return code.
    ctx->command.senseBuffer[2] = 0x24;
    ctx->command.senseBuffer[12] = 0x40;
    ctx->command.senseBuffer[13] = 0x80;
    t.results = {kSffErrCheckCondition};
    // A failed self-test is a finding and not a failure of the call, so the return is 0. Bytes 2,
    // 12 and 13 of the sense are copied as they are: 24h keeps its upper bits and is not cut down
    // to key 4.
    EXPECT_EQ(DrvSFFDiagnostic(ctx.get(), out), 0u);
    EXPECT_EQ(out[0], 0x24);
    EXPECT_EQ(out[1], 0x40);
    EXPECT_EQ(out[2], 0x80);

    t.results = {kSffErrHostAdapter};
    // Other errors mean that the self-test gave no finding, so they reach the caller as the return
    // value.
    EXPECT_EQ(DrvSFFDiagnostic(ctx.get(), out), kSffErrHostAdapter);
}

// Two texts of up to 255 characters each and the line break between them fit a 256-byte
// message buffer only cut: the append stops at the buffer's last byte.
TEST(SffText, BoundedAppendStaysInItsBuffer) {
    const std::string text255(255, 'x');
    // size is that of the whole buffer, terminator included, so the expected length is the smaller
    // of both lengths together and size - 1. 200 + 255 with 256 gives 255, and "abc" already fills
    // a buffer of 4, so nothing is added.
    struct Case {
        std::string start, add;
        size_t size, expect;
    } cases[] = {
        {"", text255, 256, 255},
        {text255, "\r\n", 256, 255},
        {"ab", "cd", 256, 4},
        {std::string(200, 'y'), text255, 256, 255},
        {"abc", "def", 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.size());
        // Sixteen '#' bytes lie behind the stated size, so a write past the end changes one of
        // them instead of foreign memory.
        std::vector<char> buffer(c.size + 16, '#');
        std::copy(c.start.begin(), c.start.end(), buffer.begin());
        buffer[c.start.size()] = '\0';
        // The third argument is the buffer's size, not the number of characters to add as with
        // strncat.
        SffStrAppendN(buffer.data(), c.add.c_str(), c.size);
        EXPECT_EQ(std::string(buffer.data()).size(), c.expect);
        for (size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;
    }
}

// The MMC names of the string loading, the host-adapter message, the sleep, the descriptor
// CRC and the string append are the drivers' shared core's routines: same texts, one seam.
TEST_F(SffMessages, HelpersAreTheSharedCoresRoutines) {
    for (const char* locale : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
        Locale scoped(locale);
        for (UINT id : {5000u, 5050u, 7500u, 7604u}) {
            char mine[255] = "junk", core[255] = "junk";
            SffLoadMessage(module_, id, mine);
            LoadDriverText(&module_, id, core);
            EXPECT_STREQ(mine, core) << locale << " " << id;
            // Two empty strings would also be equal, so one text that must exist is checked for
            // content.
            if (id == 7500) {
                EXPECT_NE(mine[0], '\0') << locale;
            }
        }
        // Three known statuses and 77h, which stands for one without a text of its own.
        for (DWORD status : std::initializer_list<DWORD>{kSffHaSelectionTimeout, kSffHaBusReset, kSffHaRequestSenseFailed, 0x77}) {
            SffErrorRecord record = {};
            record.code = kSffErrHostAdapter;
            record.adapterStatus = status;
            char text[256] = "junk", advice[255] = "junk", message[511] = "junk", coreAdvice[255] = "junk";
            SffHostErrorText(module_, &record, text, advice);
            GetAdapterErrorText(&module_, &record, message, coreAdvice);
            // The core writes into 511 bytes but the MMC routine into 256, so just the first 255
            // characters can be compared.
            EXPECT_EQ(std::string(text), std::string(message).substr(0, 255)) << locale << " " << status;
            EXPECT_STREQ(advice, coreAdvice);
        }
    }

    // The hooks are lambdas without captures, so they can reach this list only because it is
    // static. It keeps its contents between runs of the test and must be cleared.
    static std::vector<DWORD> slept;
    slept.clear();
    drvutil::SetSleepMsHook([](DWORD ms) { slept.push_back(ms); });
    SffSleep(1234);
    // Setting the hook through the MMC name replaces the one set through the core. The added 1
    // shows which hook ran: SleepMs(20) is recorded as 21.
    SffSetSleepHook([](DWORD ms) { slept.push_back(ms + 1); });
    drvutil::SleepMs(20);
    // Removed before the test ends, so that later sleeps do not land in this list.
    SffSetSleepHook(nullptr);
    EXPECT_EQ(slept, (std::vector<DWORD>{1234, 21}));

    // 31C3h is the known check value of the CRC with polynomial 1021h and start value 0. With that
    // start, no bytes and zero bytes both give 0. The two-zero string needs its length stated, or
    // it would end at the first zero.
    struct Crc {
        std::string bytes;
        WORD crc;
    } crcs[] = {{"", 0}, {"123456789", 0x31C3}, {std::string("\0\0", 2), 0}, {"A", 0x58E5}};
    for (const Crc& c : crcs) {
        auto data = reinterpret_cast<const BYTE*>(c.bytes.data());
        EXPECT_EQ(SffCrc16(data, static_cast<int>(c.bytes.size())), c.crc) << c.bytes;
        EXPECT_EQ(drvcore::UdfCrc16(data, static_cast<DWORD>(c.bytes.size())), c.crc) << c.bytes;
    }
    // Both functions append to the same buffer in turn, so each must find and renew the terminator
    // left by the other.
    char joined[16] = "ab";
    SffStrAppend(joined, "cd");
    AppendString(joined, "ef");
    EXPECT_STREQ(joined, "abcdef");
}

}  // namespace
