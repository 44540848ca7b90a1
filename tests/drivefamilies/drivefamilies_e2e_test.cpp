// The recording library, the MMC driver plug-in and the emulated recorder together: a data
// track streamed onto DVD-RAM, HD DVD-R, HD DVD-RW, HD DVD-R DL and a DDCD in the DDCD
// recorder is saved by the drive and compared with what was sent; a full DVD-RAM format
// cancelled from the progress event ends within one poll of the driver's wait and leaves the
// medium writable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "burnengine/api/handle.h"
#include "burnengine/api/qkapi.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"
#include "platform/scsi/drives.h"
#include "testing/recorder/setup.h"
#include "testing/recorder/tests/host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using emurec::MediumKind;

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

struct Events {
    bool cancel = false;                 // answer the first progress event with a cancel
    Clock::time_point cancelledAt{};     // when that answer was given
    int progressEvents = 0;
};

int Callback(WORD event, DWORD, ULONG_PTR user, ULONG_PTR) {
    auto* e = reinterpret_cast<Events*>(user);
    if (event != QKEVENT_PROGRESS) return 0;
    if (++e->progressEvents == 1 && e->cancel) {
        e->cancelledAt = Clock::now();
        return 1;
    }
    return 0;
}

// The library with the MMC driver and one emulated recorder of the given product.
class DriveFamilies : public ::testing::Test {
protected:
    void Open(const char* vendor, const char* product, DWORD driveType, int progressSteps = 1) {
        const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
        folder_ = root + "/drivers";
        host_ = root + "/host";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(MMCDRIVE3_PLUGIN, folder_ + "/mmcdrive3.drv");
        // A recorder that no driver lists by name goes to the generic MMC driver: here the
        // same driver core under that name.
        fs::copy_file(MMCDRIVE3_PLUGIN, folder_ + "/mmccommon.drv");
        WriteText(host_ + "/REVORIVE9.INI", "[General]\nUseCDRVLDRV=1\n");
        emurec::DriveProfile profile = emurec::DriveProfile::AllMedia();
        profile.vendor = vendor;
        profile.product = product;
        profile.progressSteps = progressSteps;
        drive_ = std::make_shared<emurec::Drive>(profile);
        std::vector<emurec::DeviceSetup> devices{{"emu1", drive_}};
        plat::scsi::RegisterProvider("emu", std::make_shared<emurec::EmuProvider>(devices));
        WriteText(root + "/scsi.ini", "[Options]\nLinuxDevices=0\n");
        WriteText(root + "/drives.ini", "[Drives]\nF=device:emu:emu1\n");
        ASSERT_TRUE(QKOpen(&handle_));
        CDriverRegistry* registry = handle_->writerRegistry;
        registry->SetRecorderTest(TRUE);  // recorders no driver names take the generic driver
        registry->SetLibraryFolder(WinPath(folder_) + "\\");
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->EnumerateDrivers(), 0u);
        ASSERT_EQ(registry->SetHostFolder(WinPath(host_) + "\\"), 0u);
        ASSERT_EQ(registry->SearchDevices(0, 0xFFFF, nullptr), 1u);
        ASSERT_TRUE(QKSelectDrive(handle_, 1));
        ASSERT_EQ(handle_->writer->Context()->driveType, driveType);
        ASSERT_TRUE(QKSetCallBackFunc(handle_, &Callback, reinterpret_cast<ULONG_PTR>(&events_)));
    }
    void TearDown() override {
        if (handle_) QKClose(handle_);
        handle_ = nullptr;
        plat::scsi::RegisterProvider("emu", nullptr);
        const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
        std::error_code ec;
        fs::remove(root + "/drives.ini", ec);
        fs::remove(root + "/scsi.ini", ec);
        fs::remove_all(folder_, ec);
        fs::remove_all(host_, ec);
    }
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        std::string refused;
        for (const auto& e : drive_->Log())
            if (e.status == 2) {
                char line[96];
                std::snprintf(line, sizeof line, "\n%02X %02X %02X%02X%02X%02X -> %X/%02X/%02X", e.cdb[0], e.cdb[1],
                              e.cdb[2], e.cdb[3], e.cdb[4], e.cdb[5], e.senseKey, e.asc, e.ascq);
                refused += line;
            }
        return "error " + std::to_string(code) + " " + message + refused;
    }
    // Streams `source` as one data track through the library's stream write.
    void StreamWrite(const std::vector<uint8_t>& source) {
        const DWORD blocks = static_cast<DWORD>(source.size() / 2048);
        DWORD perWrite = 0;
        ASSERT_TRUE(QKFWriteGetSector(handle_, &perWrite)) << Error();
        ASSERT_GT(perWrite, 0u);
        // The library answers an error code as the run length when the driver has no
        // transfer-length operation; runs stay within what one command can carry.
        perWrite = std::min<DWORD>(perWrite, 27);
        ASSERT_TRUE(QKFWriteOpen(handle_, blocks, 255)) << Error();
        std::vector<uint8_t> buffer(static_cast<size_t>(perWrite) * 2048);
        for (DWORD at = 0; at < blocks; at += perWrite) {
            const DWORD n = std::min(perWrite, blocks - at);
            std::copy_n(source.begin() + static_cast<size_t>(at) * 2048, static_cast<size_t>(n) * 2048, buffer.begin());
            ASSERT_TRUE(QKFWrite(handle_, buffer.data(), static_cast<WORD>(n))) << Error() << " at " << at;
        }
        ASSERT_TRUE(QKFWriteClose(handle_)) << Error();
    }
    // The drive's saved image begins with `source`.
    void ExpectSaved(const std::vector<uint8_t>& source) {
        const std::string iso = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/saved.iso";
        ASSERT_TRUE(drive_->SaveIso(iso));
        std::ifstream in(iso, std::ios::binary);
        std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(saved.size(), source.size());
        EXPECT_TRUE(std::equal(source.begin(), source.end(), saved.begin())) << "the saved image differs";
        fs::remove(iso);
    }

    std::string folder_, host_;
    std::shared_ptr<emurec::Drive> drive_;
    QKLibHandle* handle_ = nullptr;
    Events events_;
};

TEST_F(DriveFamilies, EachFamilyIsWrittenThroughTheLibraryAndReadBack) {
    const struct {
        const char* name;
        const char* vendor;
        const char* product;
        DWORD type;
        MediumKind kind;
    } cases[] = {
        {"DVD-RAM", "Optiarc ", "DVD RW AD-5910A", 160, MediumKind::DvdRam},
        {"HD DVD-R", "Optiarc ", "DVD RW AD-5910A", 160, MediumKind::HdDvdR},
        {"HD DVD-RW", "Optiarc ", "DVD RW AD-5910A", 160, MediumKind::HdDvdRw},
        {"HD DVD-R DL", "Optiarc ", "DVD RW AD-5910A", 160, MediumKind::HdDvdRDl},
        {"DDCD-R", "SONY    ", "CD-RW  CRX200E", 45, MediumKind::DdcdR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.vendor, c.product, c.type);
        drive_->LoadBlank(c.kind);
        const std::vector<uint8_t> source = rectest::Pattern(0, 300, 2048);
        StreamWrite(source);
        ExpectSaved(source);
        TearDown();
    }
}

TEST_F(DriveFamilies, CancelledDvdRamFormatEndsWithinOnePollAndTheMediumStaysUsable) {
    Open("Optiarc ", "DVD RW AD-5910A", 160, 100000);  // a format that would take 100000 polls
    drive_->LoadBlank(MediumKind::DvdRam);
    ASSERT_TRUE(QKSetCancelEnable(handle_, 1));
    events_.cancel = true;
    EXPECT_FALSE(QKErase(handle_, 2));
    const auto ended = Clock::now();
    char message[512] = {}, advice[512] = {};
    DWORD sense = 0;
    EXPECT_EQ(QKGetDLLLastError(handle_, &sense, message, advice), DWORD{QKERR_CANCELLED});
    ASSERT_EQ(events_.progressEvents >= 1, true);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(ended - events_.cancelledAt).count();
    // One poll of the format wait is 3 s; the caller looks at the worker once a second.
    EXPECT_LE(waited, 3000 + 1000 + 500) << "the wait ended at its next poll";

    // The drive finishes its format on its own; the medium then takes a write.
    rectest::Host h{*drive_};
    for (int i = 0; i < 200000 && !h.Tur().Good(); ++i) {
    }
    ASSERT_TRUE(h.Tur().Good());
    events_.cancel = false;
    const std::vector<uint8_t> source = rectest::Pattern(5, 64, 2048);
    StreamWrite(source);
    ExpectSaved(source);
}

}  // namespace
