// The controller against a scripted service at the other end of the pipe, and in the
// direct mode against in-process drives: connecting, opening drives (confirmed by
// INQUIRY), commands and what their replies may carry, broken pipes, the lock kept from
// GetBufferForSendCdb to the send, the shared handles of the direct mode, the settings
// files and the trace; and the library itself loaded by path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "platform/kernel/module.h"
#include "platform/kernel/thread.h"
#include "service/kethservicectrl.h"
#include "testing/scripted/scripted_peer.h"
#include "service/tests/test_support.h"
#include "testing/scripted/scripted_device.h"

using namespace devsvc;
using svctest::Bytes;
using svctest::PeerAnswer;
using svctest::ScriptedPeer;
using svctest::SeenRequest;

namespace {

Bytes InquiryOf(const char* vendor, const char* product, const char* revision) {
    Bytes data(36, 0);
    data[0] = 5;
    data[1] = 0x80;
    data[4] = 31;
    auto put = [&](size_t at, size_t width, const char* text) {
        for (size_t i = 0; i < width; ++i) data[at + i] = i < std::strlen(text) ? text[i] : ' ';
    };
    put(8, 8, vendor);
    put(16, 16, product);
    put(32, 4, revision);
    return data;
}

// The host's own drive at E: a scripted device (vendor "SCRIPTED", product "TEST RECORDER").
class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        provider_ = std::make_shared<scripted::ScriptedProvider>();
        device_ = std::make_shared<scripted::ScriptedDevice>(scripted::ScriptedDevice::DefaultInfo("e"));
        device_->FailTestOnMismatch(false);
        provider_->Add(device_);
        plat::scsi::RegisterProvider("ctl", provider_);
        svctest::UseDrives("E=device:ctl:e\n");
        UseSettings(0);
    }
    void TearDown() override {
        ApplyControllerSettings(ControllerSettings{});
        plat::scsi::RegisterProvider("ctl", nullptr);
        svctest::ForgetDrives();
    }
    static void UseSettings(int ioDirect, const std::string& machine = "") {
        ControllerSettings s;
        s.ioDirect = ioDirect;
        s.machine = machine;
        ApplyControllerSettings(s);
    }
    // A peer that opens any drive, answers INQUIRY as the host's drive and every other
    // command with `answer`.
    static ScriptedPeer::Handler Service(PeerAnswer answer, Bytes identity = InquiryOf("SCRIPTED", "TEST RECORDER", "1.00")) {
        return [answer, identity](const SeenRequest& r) {
            PeerAnswer a;
            if (r.header.operation == kOpRunCdb && r.cdb[0] == 0x12) a.data = identity;
            else if (r.header.operation == kOpRunCdb) a = answer;
            return a;
        };
    }
    std::shared_ptr<scripted::ScriptedProvider> provider_;
    std::shared_ptr<scripted::ScriptedDevice> device_;
};

// One command through GetBufferForSendCdb and SendCdbEx, the caller's outputs preset to
// values that show whether they were written.
struct Sent {
    BYTE ok = 0;
    BYTE status = 0xEE;
    BYTE sense = 0xEE;
    DWORD data = 0xEEEEEEEE;
};
Sent Send(CKethServiceCtrl& c, Bytes cdb, BYTE senseLength, DWORD dataLength, bool out, Bytes* in = nullptr,
          Bytes* senseBytes = nullptr) {
    BYTE *cdbBuffer = nullptr, *senseBuffer = nullptr, *dataBuffer = nullptr;
    Sent s;
    if (!c.GetBufferForSendCdb(static_cast<BYTE>(cdb.size()), senseLength, dataLength, &cdbBuffer, &senseBuffer,
                               &dataBuffer))
        return s;
    std::memcpy(cdbBuffer, cdb.data(), cdb.size());
    if (out)
        for (DWORD i = 0; i < dataLength; ++i) dataBuffer[i] = static_cast<BYTE>(i);
    s.ok = c.SendCdbEx(static_cast<BYTE>(cdb.size()), senseLength, dataLength, out, &s.status, &s.sense, &s.data);
    if (in && dataLength) in->assign(dataBuffer, dataBuffer + dataLength);
    if (senseBytes && senseLength) senseBytes->assign(senseBuffer, senseBuffer + senseLength);
    return s;
}

const Bytes kRead10 = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
const Bytes kWrite10 = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
const Bytes kTestUnitReady = {0, 0, 0, 0, 0, 0};

TEST_F(Controller, CommandsThroughTheServiceAndWhatTheirRepliesCarry) {
    Bytes sector(2048);
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<BYTE>(i * 7);
    Bytes sense18(18, 0);
    sense18[0] = 0x70;
    sense18[2] = 0x03;
    sense18[12] = 0x11;
    ScriptedPeer peer([&](const SeenRequest& r) {
        PeerAnswer a;
        if (r.header.operation != kOpRunCdb) return a;
        switch (r.cdb[0]) {
        case 0x12: a.data = InquiryOf("SCRIPTED", "TEST RECORDER", "1.00"); break;
        case 0x28:
            if (r.cdb[5] == 1) a.ok = false, a.error = 1117, a.sense = sense18;  // LBA 1 unreadable
            else a.data = sector;
            break;
        case 0x00: a.status = 2, a.sense = sense18; break;
        default: break;
        }
        return a;
    });
    ASSERT_TRUE(peer.Ready());
    CKethServiceCtrl c;
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.InDirectMode());
    ASSERT_TRUE(c.OpenDrive('E'));
    EXPECT_FALSE(c.DriveIsDirect()) << "the service's drive answers as the host's E:";
    c.SetTimeout(255);

    // A read that works: the data comes back; no sense was asked, so sense out is kept.
    Bytes in;
    Sent s = Send(c, kRead10, 0, 2048, false, &in);
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.data, 2048u);
    EXPECT_EQ(s.sense, 0xEE) << "no flag 2: the caller's value stays";
    EXPECT_EQ(in, sector);
    // A read of 2048 bytes that fails: sense only, no data, the connection kept.
    Bytes readSense;
    Bytes read1 = kRead10;
    read1[5] = 1;
    s = Send(c, read1, 18, 2048, false, nullptr, &readSense);
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(GetLastError(), 1117u);
    EXPECT_EQ(s.sense, 18);
    EXPECT_EQ(readSense, sense18);
    EXPECT_EQ(s.data, 0xEEEEEEEEu) << "no data in the reply";
    EXPECT_TRUE(c.IsConnected());
    // A write: the data goes out, nothing comes back.
    s = Send(c, kWrite10, 18, 2048, true);
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.data, 0xEEEEEEEEu);
    EXPECT_EQ(s.sense, 18);
    // CHECK CONDITION: the command ran, its status and sense come back.
    s = Send(c, kTestUnitReady, 18, 0, false, nullptr, &readSense);
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(readSense[12], 0x11);

    const auto seen = peer.Seen();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].payload, (Bytes{'E', 0}));
    EXPECT_EQ(seen[1].cdb[0], 0x12) << "the drive confirmed by INQUIRY";
    EXPECT_EQ(seen[2].record.timeout, 255u);
    EXPECT_EQ(seen[2].record.flags, 1);
    EXPECT_EQ(seen[2].header.totalLength, 54u);
    EXPECT_EQ(seen[4].record.flags, 5);
    EXPECT_EQ(seen[4].header.totalLength, 54u + 2048);
    EXPECT_EQ(seen[4].data[5], 5);

    ASSERT_TRUE(c.CloseDrive());
    EXPECT_EQ(peer.Seen().back().payload, (Bytes{'E', 0}));
    EXPECT_EQ(c.OpenLetter(), 0);
    // Closing with no drive open sends letter 0 and succeeds.
    ASSERT_TRUE(c.CloseDrive());
    EXPECT_EQ(peer.Seen().back().payload, (Bytes{0, 0}));
    EXPECT_TRUE(c.EnableVirDrvDevice(3, 2));
    EXPECT_EQ(peer.Seen().back().payload, (Bytes{3, 2}));
    c.Disconnect();
    EXPECT_FALSE(c.IsConnected());
}

// Replies that break off or claim more than was asked end the connection; the caller
// must connect again.
TEST_F(Controller, BrokenOrOverlongRepliesEndTheConnection) {
    struct Case {
        const char* name;
        PeerAnswer answer;
    } cases[3];
    cases[0].name = "pipe broken after the record";
    cases[0].answer.mode = PeerAnswer::BreakAfterRecord;
    cases[1].name = "sense longer than asked";
    {
        ServicePipeHeader h;
        ServiceCdbRecord r;
        CdbRequest(6, 40, 0, false, 2, &h, &r);
        ServicePipeHeader reply;
        ServiceCdbRecord replyRecord;
        CdbReply(h, r, true, 0, 0, &reply, &replyRecord);
        Bytes raw(kCdbPrefixSize + 40, 0);
        EncodeHeader(reply, raw.data());
        EncodeCdbRecord(replyRecord, raw.data() + kHeaderSize);
        cases[1].answer.mode = PeerAnswer::Raw;
        cases[1].answer.raw = raw;
    }
    cases[2].name = "a header-only reply that claims success";
    {
        ServicePipeHeader h = ShortRequestHeader(kOpRunCdb);
        cases[2].answer.mode = PeerAnswer::Raw;
        cases[2].answer.raw.resize(kHeaderSize);
        EncodeHeader(ShortReply(h, true, 0), cases[2].answer.raw.data());
    }
    for (const auto& c : cases) {
        ScriptedPeer peer(Service(c.answer));
        ASSERT_TRUE(peer.Ready());
        CKethServiceCtrl ctl;
        ASSERT_TRUE(ctl.Connect()) << c.name;
        ASSERT_TRUE(ctl.OpenDrive('E')) << c.name;
        const auto start = std::chrono::steady_clock::now();
        Sent s = Send(ctl, kTestUnitReady, 18, 0, false);
        EXPECT_EQ(s.ok, 0) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
        EXPECT_FALSE(ctl.IsConnected()) << c.name;
        EXPECT_FALSE(ctl.OpenDrive('E')) << c.name << ": nothing works until the next Connect";
        EXPECT_TRUE(ctl.Connect()) << c.name;
        EXPECT_TRUE(ctl.IsConnected()) << c.name;
    }
}

// The service refuses the drive, or has another drive at that letter: the host's own
// drive is opened directly and answers the commands.
TEST_F(Controller, DrivesTheServiceCannotConfirmAreOpenedDirectly) {
    struct Case {
        const char* name;
        bool serviceOpens;
        Bytes identity;
    } cases[] = {{"service cannot open it", false, InquiryOf("SCRIPTED", "TEST RECORDER", "1.00")},
                 {"another drive at that letter", true, InquiryOf("OTHER", "DRIVE", "9.99")}};
    for (const auto& c : cases) {
        ScriptedPeer peer([&](const SeenRequest& r) {
            PeerAnswer a;
            if (r.header.operation == kOpOpenDrive && !c.serviceOpens) a.ok = false, a.error = ERROR_FILE_NOT_FOUND;
            if (r.header.operation == kOpRunCdb) a.data = c.identity;
            return a;
        });
        device_->Expect({0, 0, 0, 0, 0, 0}).Status(0);
        CKethServiceCtrl ctl;
        ASSERT_TRUE(ctl.Connect());
        ASSERT_TRUE(ctl.OpenDrive('E')) << c.name;
        EXPECT_TRUE(ctl.DriveIsDirect()) << c.name;
        const size_t before = peer.Seen().size();
        Sent s = Send(ctl, kTestUnitReady, 18, 0, false);
        EXPECT_EQ(s.ok, 1) << c.name;
        EXPECT_EQ(s.status, 0) << c.name;
        EXPECT_EQ(peer.Seen().size(), before) << c.name << ": the command went to the host's drive";
        if (c.serviceOpens) {
            EXPECT_EQ(peer.Seen().back().header.operation, kOpCloseDrive) << c.name;
        }
        EXPECT_TRUE(ctl.CloseDrive());
        EXPECT_EQ(CDriveInfoMng::Instance().Users('E'), 0);
    }
    EXPECT_TRUE(device_->Done()) << device_->Report();
}

// Unknown operations on the wire: answered with result 0 and error 87 once the rest of the
// request is read (none for a total of 20, 10 bytes for 30), the session kept in step.
TEST_F(Controller, UnknownOperationsAreDrainedAndAnswered) {
    ScriptedPeer peer(Service(PeerAnswer{}));
    ASSERT_TRUE(peer.Ready());
    const std::string name = ServicePipeName(nullptr);
    HANDLE pipe = plat::OpenNamedPipeClient(std::wstring(name.begin(), name.end()), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    auto exchange = [&](const Bytes& request) {
        DWORD n = 0;
        EXPECT_TRUE(WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &n, nullptr));
        BYTE reply[kHeaderSize] = {};
        DWORD got = 0;
        while (got < kHeaderSize && ReadFile(pipe, reply + got, kHeaderSize - got, &n, nullptr) && n) got += n;
        ServicePipeHeader h;
        DecodeHeader(reply, got, &h);
        return h;
    };
    for (DWORD total : {20u, 30u}) {
        ServicePipeHeader h;
        h.totalLength = total;
        h.kind = kKindRequest;
        h.operation = 7;
        Bytes request(total, 0xCC);
        EncodeHeader(h, request.data());
        const ServicePipeHeader reply = exchange(request);
        EXPECT_EQ(reply.totalLength, 20u) << total;
        EXPECT_EQ(reply.kind, kKindReply) << total;
        EXPECT_EQ(reply.operation, 7) << total;
        EXPECT_EQ(reply.result, 0u) << total;
        EXPECT_EQ(reply.error, 87u) << total;
        // The next request is served normally.
        Bytes close(22, 0);
        EncodeHeader(ShortRequestHeader(kOpCloseDrive), close.data());
        const ServicePipeHeader closed = exchange(close);
        EXPECT_EQ(closed.operation, kOpCloseDrive) << total;
        EXPECT_EQ(closed.result, 1u) << total;
        EXPECT_EQ(closed.error, 0u) << total;
    }
    CloseHandle(pipe);
}

TEST_F(Controller, ConnectAttemptsAndMachineNames) {
    // No service, the service only: three attempts 100 ms apart, then false.
    CKethServiceCtrl c;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.Connect());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_FALSE(c.IsServiceRunning());
    EXPECT_FALSE(c.IsConnected());

    // A machine name goes into the pipe name; no other machine is reachable here.
    UseSettings(0, "srv01");
    EXPECT_FALSE(c.Connect());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));

    // Connected once, Connect answers at once; IsServiceRunning leaves a controller that
    // was not connected as it was.
    UseSettings(0);
    ScriptedPeer peer(Service(PeerAnswer{}));
    CKethServiceCtrl probe;
    EXPECT_EQ(probe.IsServiceRunning(), 1);
    EXPECT_FALSE(probe.IsConnected());
    ASSERT_TRUE(c.Connect());
    HANDLE lock = c.Lock();
    EXPECT_TRUE(c.Connect());
    EXPECT_EQ(c.Lock(), lock) << "no new lock";
    EXPECT_EQ(c.IsServiceRunning(), 1);
}

// Without "IO_Direct" the controller uses the service when it answers, else the drive
// directly; "IO_Direct=1" always goes directly.
TEST_F(Controller, AutomaticAndDirectModes) {
    for (int mode : {-1, 1}) {
        UseSettings(mode);
        CKethServiceCtrl c;
        EXPECT_EQ(c.IsServiceRunning(), 1) << mode;
        ASSERT_TRUE(c.Connect()) << mode;
        EXPECT_TRUE(c.InDirectMode()) << mode;
        device_->Expect({0x12, 0, 0, 0, 36, 0}).Reply(InquiryOf("SCRIPTED", "TEST RECORDER", "1.00"));
        ASSERT_TRUE(c.OpenDrive('E')) << mode;
        Bytes in;
        Sent s = Send(c, {0x12, 0, 0, 0, 36, 0}, 18, 36, false, &in);
        EXPECT_EQ(s.ok, 1) << mode;
        EXPECT_EQ(s.data, 36u) << mode;
        EXPECT_EQ(s.sense, 0) << mode << ": no sense came back";
        EXPECT_EQ(Bytes(in.begin() + 8, in.begin() + 16), Bytes({'S', 'C', 'R', 'I', 'P', 'T', 'E', 'D'}));
        EXPECT_FALSE(c.OpenDrive('Q')) << "no drive at Q";
        c.Disconnect();
    }
    UseSettings(-1);
    ScriptedPeer peer(Service(PeerAnswer{}));
    CKethServiceCtrl c;
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.InDirectMode()) << "the service answers";
    EXPECT_TRUE(device_->Done()) << device_->Report();
}

// In the direct mode a pass-through that keeps timing out is sent a few times and then
// fails; CHECK CONDITION and BUSY come back as the status with the sense bytes.
TEST_F(Controller, DirectCommandsStatusSenseAndTimeOuts) {
    UseSettings(1);
    device_->Expect({0, 0, 0, 0, 0, 0}).Host(plat::scsi::HostStatus::Timeout).Times(3);
    device_->Expect({0, 0, 0, 0, 0, 0}).Sense(2, 0x3A, 0);
    device_->Expect({0, 0, 0, 0, 0, 0}).Status(8);
    CKethServiceCtrl c;
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.OpenDrive('E'));
    Sent s = Send(c, kTestUnitReady, 18, 0, false);
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    Bytes sense;
    s = Send(c, kTestUnitReady, 18, 0, false, nullptr, &sense);
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.sense, 18);
    EXPECT_EQ(sense[12], 0x3A);
    s = Send(c, kTestUnitReady, 18, 0, false);
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.status, 8);
    EXPECT_EQ(s.sense, 0);
    // Lengths beyond the buffers handed out, or outside a command's form, are refused.
    BYTE *cdb = nullptr, *senseBuffer = nullptr, *data = nullptr;
    ASSERT_TRUE(c.GetBufferForSendCdb(6, 18, 0, &cdb, &senseBuffer, &data));
    BYTE status = 0, senseOut = 0;
    DWORD dataOut = 0;
    EXPECT_FALSE(c.SendCdbEx(6, 18, 4096, false, &status, &senseOut, &dataOut));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(c.GetBufferForSendCdb(16, 250, 0, &cdb, &senseBuffer, &data));
    EXPECT_FALSE(c.SendCdbEx(16, 250, 0, false, &status, &senseOut, &dataOut));
    EXPECT_TRUE(device_->Done()) << device_->Report();
}

// GetBufferForSendCdb hands out the CDB and sense buffers, leaves the data address
// unwritten for a length of 0 and keeps the lock: another thread waits until the send.
TEST_F(Controller, BuffersAndTheLockHeldUntilTheSend) {
    UseSettings(1);
    device_->Expect({0, 0, 0, 0, 0, 0}).Times(0);
    CKethServiceCtrl c;
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.OpenDrive('E'));
    BYTE* const untouched = reinterpret_cast<BYTE*>(0x1234);
    BYTE *cdb = nullptr, *sense = nullptr, *data = untouched;
    ASSERT_TRUE(c.GetBufferForSendCdb(6, 18, 0, &cdb, &sense, &data));
    ASSERT_NE(cdb, nullptr);
    ASSERT_NE(sense, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cdb) % 16, 0u);
    EXPECT_EQ(data, untouched);

    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        BYTE *a = nullptr, *b = nullptr, *d = nullptr;
        if (c.GetBufferForSendCdb(6, 18, 0, &a, &b, &d)) {
            otherGotIt = true;
            BYTE status, so;
            DWORD dout;
            c.SendCdbEx(6, 18, 0, false, &status, &so, &dout);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(otherGotIt) << "the lock is still held for the send";
    BYTE status = 0, senseOut = 0;
    DWORD dataOut = 0;
    EXPECT_TRUE(c.SendCdbEx(6, 18, 0, false, &status, &senseOut, &dataOut));
    other.join();
    EXPECT_TRUE(otherGotIt);
}

// In the direct mode controllers share one handle per letter; it is closed when the last
// one gives it back.
TEST_F(Controller, DirectModeSharesOneHandlePerLetter) {
    UseSettings(1);
    CKethServiceCtrl a, b;
    ASSERT_TRUE(a.Connect());
    ASSERT_TRUE(b.Connect());
    ASSERT_TRUE(a.OpenDrive('E'));
    ASSERT_TRUE(b.OpenDrive('E'));
    EXPECT_EQ(CDriveInfoMng::Instance().Users('E'), 2);
    EXPECT_TRUE(a.CloseDrive());
    EXPECT_EQ(CDriveInfoMng::Instance().Users('E'), 1);
    b.Disconnect();
    EXPECT_EQ(CDriveInfoMng::Instance().Users('E'), 0);
    EXPECT_TRUE(a.CloseDrive()) << "closing again is harmless";
}

TEST(ControllerSettingsFiles, ReadFromTheHostFolder) {
    const std::string host = svctest::TestRoot() + "/host";
    const std::string temp = svctest::TestRoot() + "/tmp";
    std::filesystem::create_directories(temp);
    std::filesystem::remove_all(host);
    ControllerSettings s = ReadControllerSettings(host, temp);
    EXPECT_EQ(s.ioDirect, -1) << "absent: automatic";
    EXPECT_TRUE(s.machine.empty());
    EXPECT_FALSE(s.trace);
    svctest::WriteText(host + "/devservicectl.ini",
                       "[D8E60B7E-B36A-4ca1-9CA6-6AFDAADB87BB]\nIO_Direct=0\nNetQkSvc=srv01\n");
    svctest::WriteText(host + "/vllog.ini", "[devservicectl.log]\nlog=1\ndel=0\n");
    s = ReadControllerSettings(host, temp);
    EXPECT_EQ(s.ioDirect, 0);
    EXPECT_EQ(s.machine, "srv01");
    EXPECT_TRUE(s.trace);
    EXPECT_FALSE(s.deleteTrace);
    EXPECT_EQ(s.traceFile, temp + "\\devservicectl.log");
    s = ReadControllerSettings(host, temp + "/missing");
    EXPECT_FALSE(s.trace) << "no temporary folder, no trace";
}

// Trace lines: time stamp, thread id, text and CR LF in the file; dump lines with their
// byte count and "..." when they grow too long.
TEST(ControllerTrace, LinesInTheFileAndDumps) {
    const std::string temp = svctest::TestRoot() + "/trace";
    std::filesystem::create_directories(temp);
    svctest::WriteText(temp + "/devservicectl.log", "old lines\r\n");
    ControllerSettings s;
    s.ioDirect = 0;
    s.trace = true;
    s.traceFile = temp + "/devservicectl.log";
    ApplyControllerSettings(s);
    {
        CKethServiceCtrl c;
        EXPECT_FALSE(c.Connect());
    }
    ApplyControllerSettings(ControllerSettings{});
    const std::string text = svctest::ReadText(temp + "/devservicectl.log");
    EXPECT_EQ(text.find("old lines"), std::string::npos) << "the old file is deleted";
    char thread[16];
    std::snprintf(thread, sizeof thread, "0x%08X", static_cast<unsigned>(GetCurrentThreadId()));
    const std::string stamp = R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] \[)" + std::string(thread) + "\\]";
    EXPECT_TRUE(std::regex_search(text, std::regex(stamp + R"(,CKethServiceCtrl::Connect\(\)\.\r\n)"))) << text;
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(std::regex_search(
            text, std::regex(stamp + R"(,Error\(2\)\. CreateFile\(\)\. cnt=)" + std::to_string(n) + "\r\n")))
            << n << "\n" << text;

    const BYTE cdb[6] = {0x12, 0, 0, 0, 0x24, 0};
    EXPECT_EQ(CTraceLog::FormatDump(L"[0x00000001],>CDB", cdb, 6), L"[0x00000001],>CDB (6byte) : 12 00 00 00 24 00");
    EXPECT_EQ(CTraceLog::FormatDump(L"", cdb, 2), L"(2byte) : 12 00");
    BYTE many[100] = {};
    const std::wstring long_ = CTraceLog::FormatDump(L"[0x00000001],<DATA", many, 100);
    EXPECT_LE(long_.size(), 248u);
    EXPECT_EQ(long_.substr(long_.size() - 3), L"...");
}

// The library as its callers see it: loaded by path, both exports found by name and by
// ordinal, a controller made and destroyed through them.
TEST(ControllerLibrary, ExportsMakeAndDestroyTheController) {
    HMODULE library = LoadLibraryA(DEVSERVICECTL_LIBRARY);
    ASSERT_NE(library, nullptr) << GetLastError();
    auto create = reinterpret_cast<CreateQkSvcCtrlFunc>(GetProcAddress(library, "CreateQkSvcCtrl"));
    auto destroy = reinterpret_cast<DeleteQkSvcCtrlFunc>(GetProcAddress(library, "DeleteQkSvcCtrl"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(1))), reinterpret_cast<void*>(create));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(2))), reinterpret_cast<void*>(destroy));
    IQkSvcCtrl* controller = create();
    ASSERT_NE(controller, nullptr);
    // No settings beside this program and no service: the direct mode answers.
    EXPECT_EQ(controller->IsServiceRunning(), 1);
    EXPECT_TRUE(controller->Connect());
    static_cast<IKethServiceCtrl2*>(controller)->SetTimeout(5);
    destroy(controller);
    destroy(nullptr);
    FreeLibrary(library);
}

}  // namespace
