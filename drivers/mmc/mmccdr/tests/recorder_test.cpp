// The mmccdr plug-in on the emulated recorder, bound by ordinal as the recording library
// binds it: a SCSI CD changer identified by its product, a slot moved and reported, an audio
// CD played and its position read, speeds set and fitted to the medium.
#include "drivers/mmc/mmccdr/tests/support.h"
#include "drivers/mmc/tests/emu_support.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/module.h"

using namespace cdrtest;

namespace {

class CdrOnRecorder : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("mmccdr.drv");
        ASSERT_NE(module_, nullptr);
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = "SANYO";
        profile.product = "CRD-BP4";
        profile.bus = plat::scsi::BusType::Scsi;
        profile.changerSlots = 4;
        drive_ = std::make_shared<emurec::Drive>(profile);
        device_ = emurec::MakeDevice(drive_, emurec::InfoFor(*drive_, "emu0"));
        transport_ = std::make_unique<SffDeviceTransport>(device_);
        ctx_ = NewContext(transport_.get());
        transport_->Attach(&ctx_->command, true);
        SetIdentity(ctx_.get(), "SANYO   ", "CRD-BP4         ");
        ctx_->command.blockSize = 2048;
    }
    void TearDown() override { FreeLibrary(module_); }
    template <class F>
    F Op(int ordinal) {
        auto f = reinterpret_cast<F>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)));
        EXPECT_NE(f, nullptr) << ordinal;
        return f;
    }
    std::vector<emurec::LogEntry> Sent(uint8_t opcode) const {
        std::vector<emurec::LogEntry> out;
        for (const auto& e : drive_->Log())
            if (!e.cdb.empty() && e.cdb[0] == opcode) out.push_back(e);
        return out;
    }

    HMODULE module_ = nullptr;
    std::shared_ptr<emurec::Drive> drive_;
    std::shared_ptr<plat::scsi::Device> device_;
    std::unique_ptr<SffDeviceTransport> transport_;
    std::unique_ptr<DrvSffContext> ctx_;
};

TEST_F(CdrOnRecorder, ChangerSlotAndAudioPlay) {
    mmctest::WriteAudioCd(*drive_);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*)>(2)(ctx_.get()), 0u);
    EXPECT_EQ(ctx_->driveType, 23u);

    WORD slot = 99, ready = 99;
    EXPECT_EQ(Op<DWORD (*)(DrvSffContext*, int)>(70)(ctx_.get(), 2), 0u);
    EXPECT_EQ(Op<DWORD (*)(DrvSffContext*, WORD*)>(67)(ctx_.get(), &slot), 0u);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(Op<DWORD (*)(DrvSffContext*, WORD*)>(68)(ctx_.get(), &ready), 0u);
    EXPECT_EQ(ready, 1);
    // A slot the changer does not have: the drive's refusal is the result.
    EXPECT_EQ(Op<DWORD (*)(DrvSffContext*, int, int)>(69)(ctx_.get(), 9, 1), kSffErrCheckCondition);

    // Track 1 plays; the position moves on within it.
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, DWORD, DWORD)>(71)(ctx_.get(), 0, 600), 0u);
    auto position = Op<DWORD (*)(DrvSffContext*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*)>(74);
    BYTE track = 0, minute = 9, second = 9, frame = 0, status = 0;
    ASSERT_EQ(position(ctx_.get(), &track, &minute, &second, &frame, &status), 0u);
    EXPECT_EQ(track, 1);
    EXPECT_EQ(status, 0x11);
    EXPECT_EQ(minute, 0);
    EXPECT_GT(second * 75 + frame, 0);
    EXPECT_LT(frame, 75);
    EXPECT_EQ(Op<DWORD (*)(DrvSffContext*)>(72)(ctx_.get()), 0u);
    // A play longer than 65535 blocks goes out as PLAY AUDIO(12).
    Op<DWORD (*)(DrvSffContext*, DWORD, DWORD)>(71)(ctx_.get(), 0, 70000);
    EXPECT_EQ(Sent(0x45).size(), 1u);
    EXPECT_EQ(Sent(0xA5).size(), 1u);
}

TEST_F(CdrOnRecorder, SpeedAndMediumFit) {
    drive_->LoadBlank(emurec::MediumKind::CdRw);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*)>(2)(ctx_.get()), 0u);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*, DWORD)>(19)(ctx_.get(), 8), 0u);
    auto speeds = Sent(0xBB);
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(plat::GetBe16(&speeds[0].cdb[2]), 706u);
    EXPECT_EQ(plat::GetBe16(&speeds[0].cdb[4]), 706u);

    // A drive this build does not know writes a CD-RW at 2x, a CD-R at the speed asked.
    auto fit = Op<DWORD (*)(DrvSffContext*, DWORD, DWORD*)>(53);
    SetIdentity(ctx_.get(), "ACME    ", "WRITER 2000     ");
    Op<DWORD (*)(DrvSffContext*)>(2)(ctx_.get());
    ASSERT_EQ(ctx_->driveType, 35u);
    DWORD out = 0;
    EXPECT_EQ(fit(ctx_.get(), 0x20, &out), 0u);
    EXPECT_EQ(out, 2u);
    drive_->LoadBlank(emurec::MediumKind::CdR);
    EXPECT_EQ(fit(ctx_.get(), 0x20, &out), 0u);
    EXPECT_EQ(out, 0x20u);
}

// A data track written track at once through ordinals 5 to 9, as the recording library binds
// them, on the changer (type 23, whose 68-byte page list the drive takes at 64 bytes).
TEST_F(CdrOnRecorder, TrackAtOnceThroughTheOrdinals) {
    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_EQ(Op<DWORD (*)(DrvSffContext*)>(2)(ctx_.get()), 0u);
    ASSERT_EQ(ctx_->driveType, 23u);
    SffTrackRow row{};
    row.trackKind = 1;
    row.sourceBlockSize = 2048;
    row.dataBlocks = 64;
    std::vector<BYTE> work(32 * 2448), data(64 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 5 + (i >> 11));
    ctx_->writeDescription.writeMode = 1;
    ctx_->writeDescription.trackCount = 1;
    ctx_->trackTable = &row;
    ctx_->workBuffer = work.data();
    ctx_->workBufferSize = static_cast<DWORD>(work.size());
    ctx_->writeSettings.speedCode = 255;
    ctx_->writeState = 1;
    auto op = [&](int ordinal) { return Op<DWORD (*)(DrvSffContext*)>(ordinal)(ctx_.get()); };
    ASSERT_EQ(op(5), 0u);
    ASSERT_EQ(op(6), 0u);
    auto write = Op<DWORD (*)(DrvSffContext*, WORD, BYTE*)>(7);
    for (int at = 0; at < 64; at += 16) ASSERT_EQ(write(ctx_.get(), 16, data.data() + at * 2048), 0u);
    ASSERT_EQ(op(8), 0u);
    ASSERT_EQ(op(9), 0u);
    for (int a : {0, 63}) {
        const auto* b = drive_->Store().Get(a);
        ASSERT_NE(b, nullptr) << a;
        EXPECT_EQ(0, std::memcmp(b->main.data(), data.data() + a * 2048, 2048)) << a;
    }
    EXPECT_FALSE(Sent(0x5B).empty());
    EXPECT_EQ(ctx_->writeState, 8u);
}

}  // namespace
