// Shared pieces of the generic driver's tests: a context opened on the emulated recorder
// with a chosen drive, and scripted drives answering the discovery's questions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drivers/mmc/mmccommon/generic.h"
#include "drivers/mmc/tests/test_support.h"
#include "platform/base/byteorder.h"
#include "testing/recorder/recorder.h"
#include "testing/recorder/tests/host.h"

namespace gtest_generic {

using mmctest::Bytes;

// The driver's waits take no time in these tests.
inline void NoSleeps() {
    SffSetSleepHook([](DWORD) {});
}

// A drive of the emulated recorder opened through this build.
struct Emu {
    explicit Emu(emurec::DriveProfile profile = emurec::DriveProfile::AllMedia()) {
        NoSleeps();
        drive = std::make_shared<emurec::Drive>(profile);
        device = emurec::MakeDevice(drive, emurec::InfoFor(*drive, "emu0"));
        transport = std::make_unique<SffDeviceTransport>(device);
        ctx = mmctest::NewContext(transport.get());
        transport->Attach(&ctx->command, false);
        mmccommon::DrvSFFInit(ctx.get());
    }
    mmccommon::GenericDriveState& State() { return mmccommon::State(ctx.get()); }
    size_t Count(uint8_t opcode) const {
        size_t n = 0;
        for (const auto& e : drive->Log())
            if (!e.cdb.empty() && e.cdb[0] == opcode) ++n;
        return n;
    }

    std::shared_ptr<emurec::Drive> drive;
    std::shared_ptr<plat::scsi::Device> device;
    std::unique_ptr<SffDeviceTransport> transport;
    std::unique_ptr<DrvSffContext> ctx;
};

// A drive profile reading and writing the listed media.
inline emurec::DriveProfile Writer(std::vector<emurec::MediumKind> reads, std::vector<emurec::MediumKind> writes) {
    emurec::DriveProfile p;
    p.reads = std::move(reads);
    p.writes = std::move(writes);
    return p;
}

// A scripted drive for discovery: the capabilities page (page bytes, default values), the
// profile list, vendor page 30h byte 2 and single features by code.
struct ScriptedDrive {
    mmctest::FakeDrive fake;
    Bytes page = Bytes(122, 0);        // page bytes 0..121
    std::vector<WORD> profiles;        // profile list
    int page30 = -1;                   // byte 2 of page 30h; -1: the page is refused (5/24/00)
    std::map<WORD, Bytes> features;    // feature code -> descriptor data after its 4-byte header
    WORD currentProfile = 0;

    ScriptedDrive() {
        page[0] = 0x2A;
        fake.on[0x5A] = [this](SffCommandBlock* b, BYTE* data, DWORD length) -> DWORD {
            const BYTE code = b->cdb[2] & 0x3F;
            Bytes reply(8, 0);
            if (code == 0x2A) {
                reply.insert(reply.end(), page.begin(), page.end());
            } else if (code == 0x30) {
                if (page30 < 0) return mmctest::SenseAnswer(b, 5, 0x24, 0);
                Bytes p30(16, 0);
                p30[0] = 0x30;
                p30[2] = static_cast<BYTE>(page30);
                reply.insert(reply.end(), p30.begin(), p30.end());
            } else {
                return mmctest::SenseAnswer(b, 5, 0x24, 0);
            }
            plat::PutBe16(&reply[0], static_cast<DWORD>(reply.size() - 2));
            return mmctest::Answer(data, length, reply);
        };
        fake.on[0x46] = [this](SffCommandBlock* b, BYTE* data, DWORD length) -> DWORD {
            const BYTE rt = b->cdb[1] & 3;
            const WORD start = static_cast<WORD>(b->cdb[2] << 8 | b->cdb[3]);
            Bytes reply(8, 0);
            plat::PutBe16(&reply[6], currentProfile);
            auto add = [&](WORD code, const Bytes& d) {
                Bytes f(4, 0);
                plat::PutBe16(&f[0], code);
                f[3] = static_cast<BYTE>(d.size());
                f.insert(f.end(), d.begin(), d.end());
                reply.insert(reply.end(), f.begin(), f.end());
            };
            if (start == 0) {
                Bytes list;
                for (WORD p : profiles) {
                    Bytes e(4, 0);
                    plat::PutBe16(&e[0], p);
                    list.insert(list.end(), e.begin(), e.end());
                }
                add(0, list);
            }
            if (rt == 2 || start != 0) {
                auto it = features.find(start);
                if (it != features.end()) add(start, it->second);
            }
            plat::PutBe32(&reply[0], static_cast<DWORD>(reply.size() - 4));
            return mmctest::Answer(data, length, reply);
        };
    }
    void WriteSpeed(DWORD kBps) { plat::PutBe16(&page[18], kBps); }
    void ReadSpeed(DWORD kBps) { plat::PutBe16(&page[8], kBps); }
    std::unique_ptr<DrvSffContext> Open(const mmccommon::GenOptionRecord* options = nullptr) {
        NoSleeps();
        auto ctx = mmctest::NewContext(&fake);
        if (options) mmccommon::DrvSFFSetGenOption(ctx.get(), options);
        mmccommon::DrvSFFInit(ctx.get());
        return ctx;
    }
};

}  // namespace gtest_generic
