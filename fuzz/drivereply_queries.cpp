// The drivers, drives and queries of the drivereply target (see drivereply_queries.h).
#include "fuzz/drivereply_queries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "drivers/legacy/frame/operations.h"
#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "drivers/mmc/core/sff_hddvd.h"
#include "drivers/mmc/core/sff_packet.h"
#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/core/sff_recover.h"

namespace drivereply {

void Replies::Answer(const plat::scsi::Request& request, plat::scsi::Result& result) {
    const uint8_t control = Next();
    if (control >= 0xF0) {
        result.targetStatus = 2;
        result.senseLength = 18;
        result.sense[0] = 0x70;
        result.sense[2] = control & 0x0F;
        result.sense[7] = 10;
        result.sense[12] = Next();
        result.sense[13] = Next();
        return;
    }
    if (control >= 0xE0) {
        result.host = control & 1 ? plat::scsi::HostStatus::Timeout : plat::scsi::HostStatus::Error;
        return;
    }
    if (request.direction == plat::scsi::DataDirection::In && request.data) {
        uint32_t bytes = request.dataLength;
        if (control >= 0x80) {
            bytes = std::min<uint32_t>(bytes, control - 0x80u);
        } else if (control >= 0x40) {
            const uint32_t low = Next();
            bytes = std::min<uint32_t>(bytes, (control & 0x3Fu) << 8 | low);
        }
        std::memset(request.data, 0, request.dataLength);
        uint32_t i = 0;
        for (; i < bytes && pos_ < size_; ++i) request.data[i] = data_[pos_++];
        result.transferred = i;
    } else if (request.direction == plat::scsi::DataDirection::Out) {
        result.transferred = request.dataLength;
    }
}

void AppendReply(std::vector<uint8_t>& input, const plat::scsi::Request& request, const plat::scsi::Result& result,
                 size_t mostData) {
    if (result.host != plat::scsi::HostStatus::Ok) {
        input.push_back(result.host == plat::scsi::HostStatus::Timeout ? 0xE1 : 0xE0);
        return;
    }
    if (result.targetStatus != 0) {
        input.push_back(static_cast<uint8_t>(0xF0 | (result.sense[2] & 0x0F)));
        input.push_back(result.sense[12]);
        input.push_back(result.sense[13]);
        return;
    }
    if (request.direction != plat::scsi::DataDirection::In || !request.data) {
        input.push_back(0);
        return;
    }
    size_t n = std::min<size_t>({result.transferred, request.dataLength, mostData});
    while (n && request.data[n - 1] == 0) --n;
    if (n == request.dataLength) {
        input.push_back(0);
    } else if (n < 0x60) {
        input.push_back(static_cast<uint8_t>(0x80 + n));
    } else {
        n = std::min<size_t>(n, 0x3FFF);
        input.push_back(static_cast<uint8_t>(0x40 | n >> 8));
        input.push_back(static_cast<uint8_t>(n));
    }
    input.insert(input.end(), request.data, request.data + n);
}

bool OnScsiBus(Kind kind) { return kind == Kind::LegacyPlugin || kind == Kind::MmccdrPlugin; }

Drive::Drive(scripted::Step::Answerer answer, const Model& model, bool scsiBus) {
    plat::scsi::DeviceInfo info = scripted::ScriptedDevice::DefaultInfo("drive0");
    info.vendor = model.vendor;
    info.product = model.product;
    info.bus = scsiBus ? plat::scsi::BusType::Scsi : plat::scsi::BusType::Atapi;
    device = std::make_shared<scripted::ScriptedDevice>(info);
    device->FailTestOnMismatch(false);
    device->ExpectAny().Times(kCommandBound).Answer(std::move(answer));
    device->ExpectAny().Times(0).Host(plat::scsi::HostStatus::Timeout);
    transport = std::make_unique<SffDeviceTransport>(device);
    ctx.reset(new DrvSffContext);
    std::memset(ctx.get(), 0, sizeof(DrvSffContext));
    transport->Attach(&ctx->command, scsiBus);
    ctx->command.senseLength = sizeof ctx->command.senseBuffer;
    ctx->command.blockSize = 2048;
    ctx->command.deviceBytes[1] = 5;
    std::memcpy(ctx->productId, model.product, std::min(std::strlen(model.product), sizeof(ctx->productId) - 1));
    work.assign(64 * 2352, 0);
    ctx->workBuffer = work.data();
    ctx->workBufferSize = static_cast<DWORD>(work.size());
}

namespace {

// ---- The MMC core linked here (mmcdrive3's profile) ------------------------------------------

void MmcQueries(DrvSffContext* c) {
    DrvSFFInit(c);
    WORD profile = 0, rw = 0;
    DWORD flag = 0, blocks = 0, address = 0, writes[32] = {}, reads[32] = {};
    DrvSFFGetProfile(c, &profile);
    DrvSFFIsDVD(c, &flag);
    DrvSFFIsBD(c, &flag);
    DrvSFFIsRW(c, &rw);
    SffDriveInfo3 drive3{};
    DrvSFFGetDriveInfo3(c, &drive3);
    DrvSFFGetDriveSupportSpeed(c, writes, reads);
    SffMediaInfo media{};
    DrvSFFGetMediaInfo(c, &media);
    SffMediaInfo3 media3{};
    DrvSFFGetMediaInfo3(c, &media3);
    SffMediaInfo2 media2{};
    DrvSFFGetMediaInfo2(c, &media2);
    WORD sessions = 0, tracks = 0, first = 0, last = 0;
    DrvSFFGetNumSession(c, &sessions);
    DrvSFFGetNumTrack(c, &tracks);
    DrvSFFGetFirstTrackNo(c, &first, &last);
    for (WORD t = 1; t <= 3; ++t) {
        SffTrackInfo track{};
        DrvSFFGetTrackInfo(c, t, &track);
        SffTrackInfo3 track3{};
        DrvSFFGetTrackInfo3(c, t, &track3);
    }
    DrvSFFGetAllArea(c, &blocks);
    DrvSFFGetFreeArea(c, &blocks);
    DrvSFFGetFreeAreaMultiSes(c, &blocks);
    DrvSFFGetFirstWriteAddress(c, &address);
    DrvSFFGetCapacity(c, &blocks);
    SffGetDvdCapacity(c, &blocks);
    SffGetFormatCapacity(c, 0, &blocks);
    SffReadDvdPhysicalInfo(c, &flag);
    std::vector<BYTE> buffer(4096);
    DWORD length = 0;
    DrvSFFGetBCA(c, buffer.data(), &length);
    WORD reportLength = static_cast<WORD>(buffer.size());
    DrvSFFGetPerformanceReport(c, buffer.data(), &reportLength);
}

// ---- Plug-ins, called through their export ordinals ------------------------------------------

// Calls export `ordinal` of `module` as a function of type F, when the module has it.
template <class F, class... A>
void Call(HMODULE module, WORD ordinal, DrvSffContext* c, A... args) {
    if (FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal))) reinterpret_cast<F*>(proc)(c, args...);
}
template <class Op, class... A>
void Legacy(HMODULE module, DrvSffContext* c, A... args) {
    Call<typename Op::Type>(module, Op::ordinal, c, args...);
}
// An MMC build's operation of the type the shared core gives it.
#define MMC_CALL(module, ordinal, function, ...) \
    Call<std::remove_pointer_t<decltype(&function)>>(module, ordinal, __VA_ARGS__)

// The MMC build `module`; `mmccdr` for the build whose first-write-address answer is signed.
void MmcPluginQueries(HMODULE m, DrvSffContext* c, bool mmccdr) {
    MMC_CALL(m, 2, DrvSFFInit, c);
    WORD word = 0, first = 0, last = 0;
    DWORD flag = 0, blocks = 0, writes[32] = {}, reads[32] = {};
    MMC_CALL(m, 95, DrvSFFGetProfile, c, &word);
    MMC_CALL(m, 92, DrvSFFIsDVD, c, &flag);
    MMC_CALL(m, 170, DrvSFFIsBD, c, &flag);
    MMC_CALL(m, 180, DrvSFFIsHDDVD, c, &flag);
    MMC_CALL(m, 84, DrvSFFIsDDCD, c, &flag);
    MMC_CALL(m, 66, DrvSFFIsRW, c, &word);
    MMC_CALL(m, 64, DrvSFFIsPacket, c, &word);
    MMC_CALL(m, 131, DrvSFFIsPacketDVD, c, &word);
    MMC_CALL(m, 17, DrvSFFGetIOBlockSize, c, &word);
    SffDriveInfo3 drive3{};
    MMC_CALL(m, 47, DrvSFFGetDriveInfo3, c, &drive3);
    SffDriveInfo drive{};
    MMC_CALL(m, 3, DrvSFFGetDriveInfo, c, &drive);
    MMC_CALL(m, 37, DrvSFFGetDriveSupportSpeed, c, writes, reads);
    SffMediaInfo media{};
    MMC_CALL(m, 12, DrvSFFGetMediaInfo, c, &media);
    SffMediaInfo3 media3{};
    MMC_CALL(m, 48, DrvSFFGetMediaInfo3, c, &media3);
    SffMediaInfo2 media2{};
    MMC_CALL(m, 32, DrvSFFGetMediaInfo2, c, &media2);
    MMC_CALL(m, 14, DrvSFFGetNumSession, c, &word);
    MMC_CALL(m, 15, DrvSFFGetNumTrack, c, &word);
    MMC_CALL(m, 25, DrvSFFGetFirstTrackNo, c, &first, &last);
    for (WORD t = 1; t <= 3; ++t) {
        SffTrackInfo track{};
        MMC_CALL(m, 13, DrvSFFGetTrackInfo, c, t, &track);
        SffTrackInfo3 track2{}, track3{};
        MMC_CALL(m, 30, DrvSFFGetTrackInfo2, c, t, &track2);
        MMC_CALL(m, 49, DrvSFFGetTrackInfo3, c, t, &track3);
        DWORD length = 0;
        MMC_CALL(m, 55, DrvSFFGetRealTrackLength, c, DWORD{t}, DWORD{t == 2 ? 15u : 1u}, 0u, 2999u, &length);
    }
    MMC_CALL(m, 10, DrvSFFGetAllArea, c, &blocks);
    MMC_CALL(m, 11, DrvSFFGetFreeArea, c, &blocks);
    MMC_CALL(m, 43, DrvSFFGetFreeAreaMultiSes, c, &blocks);
    if (mmccdr) {
        int address = 0;
        Call<DWORD(DrvSffContext*, int*)>(m, 20, c, &address);
    } else {
        MMC_CALL(m, 20, DrvSFFGetFirstWriteAddress, c, &blocks);
    }
    MMC_CALL(m, 123, DrvSFFGetCapacity, c, &blocks);
    MMC_CALL(m, 136, DrvSFFGetFreeAreaDVDmR, c, &blocks);
    MMC_CALL(m, 56, DrvSFFMediaCheck, c, &flag);
    MMC_CALL(m, 101, DrvSFFIsTao, c, &blocks);
    MMC_CALL(m, 104, DrvSFFGetFixWriteLen, c, &blocks);
    MMC_CALL(m, 89, DrvSFFMediaTypeAdaptability, c, &flag);
    MMC_CALL(m, 53, DrvSFFMediaAdaptability, c, 0u, &flag);
    MMC_CALL(m, 122, DrvSFFMediaAdaptabilityDVD, c, 0u, &flag);
    MMC_CALL(m, 76, DrvSFFGetCopyPermit, c, 0u, &flag);
    MMC_CALL(m, 116, DrvSFFGetDVDPerfNum, c, &flag);
    MMC_CALL(m, 117, DrvSFFGetDVDPerf, c, 0u, &flag);
    MMC_CALL(m, 119, DrvSFFGetDVDPlusPerfNum, c, &flag);
    MMC_CALL(m, 120, DrvSFFGetDVDPlusPerf, c, 0u, &flag);
    MMC_CALL(m, 150, DrvSFFGetDVDDefaultPerf, c, &flag);
    MMC_CALL(m, 154, DrvSFFGetDLSep, c, &flag);
    SffFixedPacketInfo packet{};
    MMC_CALL(m, 149, DrvSFFGetInfoFP, c, &flag, &packet);
    DWORD f1 = 0, f2 = 0, f3 = 0, f4 = 0;
    MMC_CALL(m, 160, DrvSFFGetTrackFormat4, c, 1u, &f1, &f2, &f3, &f4);
    BYTE out[64] = {};
    MMC_CALL(m, 54, DrvSFFDiagnostic, c, out);
    MMC_CALL(m, 141, DrvSFFReadDVDManufacture, c, out);
    MMC_CALL(m, 153, DrvSFFGetCapability, c, DWORD{22}, out);
    MMC_CALL(m, 77, DrvSFFGetATIP, c, WORD{sizeof out}, out);
    // Structures of at most 256 bytes.
    std::vector<BYTE> structure(256);
    DWORD length = 0;
    MMC_CALL(m, 159, DrvSFFGetBCA, c, structure.data(), &length);
    MMC_CALL(m, 192, DrvSFFGetAACS, c, structure.data(), &length);
    // CD-Text and the performance report: the length first, then a buffer of that length.
    WORD textLength = 0;
    MMC_CALL(m, 65, DrvSFFGetCDText, c, static_cast<BYTE*>(nullptr), &textLength);
    if (textLength) {
        std::vector<BYTE> text(textLength);
        MMC_CALL(m, 65, DrvSFFGetCDText, c, text.data(), &textLength);
    }
    WORD reportLength = 0;
    MMC_CALL(m, 86, DrvSFFGetPerformanceReport, c, static_cast<BYTE*>(nullptr), &reportLength);
    if (reportLength >= 8) {
        std::vector<BYTE> report(reportLength);
        MMC_CALL(m, 86, DrvSFFGetPerformanceReport, c, report.data(), &reportLength);
    }
}

void LegacyPluginQueries(HMODULE m, DrvSffContext* c, bool sessionByNumber) {
    using namespace legacy::op;
    Legacy<Init>(m, c);
    WORD word = 0, first = 0, last = 0;
    DWORD blocks = 0, writes = 0, reads = 0;
    Legacy<GetIOBlockSize>(m, c, &word);
    SffMediaInfo media{};
    Legacy<GetMediaInfo>(m, c, &media);
    Legacy<GetNumSession>(m, c, &word);
    Legacy<GetNumTrack>(m, c, &word);
    Legacy<GetFirstTrackNo>(m, c, &first, &last);
    for (WORD t = 1; t <= 3; ++t) {
        SffTrackInfo track{};
        Legacy<GetTrackInfo>(m, c, t, &track);
        SffTrackInfo3 track2{}, track3{};
        Legacy<GetTrackInfo2>(m, c, t, &track2);
        Legacy<GetTrackInfo3>(m, c, t, &track3);
        DWORD length = 0;
        Legacy<GetRealTrackLength>(m, c, DWORD{t}, DWORD{t == 2 ? 15u : 1u}, 0u, 2999u, &length);
    }
    // Every track at once, into room for the 99 track numbers of a disc.
    std::vector<SffTrackInfo3> all(99);
    Legacy<GetTrackInfo2>(m, c, WORD{0x8001}, all.data());
    SffMediaInfo3 media3{};
    Legacy<GetMediaInfo3>(m, c, &media3);
    SffMediaInfo2 media2{};
    Legacy<GetMediaInfo2>(m, c, &media2);
    SffMediaInfo session{};
    if (sessionByNumber)
        Call<DWORD(DrvSffContext*, WORD, SffMediaInfo*)>(m, GetSessionInfo::ordinal, c, WORD{1}, &session);
    else
        Legacy<GetSessionInfo>(m, c, &session);
    BYTE drive[64] = {};
    Legacy<GetDriveInfo>(m, c, drive);
    Legacy<GetDriveInfo3>(m, c, drive);
    Legacy<GetDriveSupportSpeed>(m, c, &writes, &reads);
    Legacy<GetAllArea>(m, c, &blocks);
    Legacy<GetFreeArea>(m, c, &blocks);
    Legacy<GetFreeAreaMultiSes>(m, c, &blocks);
    Legacy<GetFirstWriteAddress>(m, c, &blocks);
    Legacy<GetBuffSize>(m, c, &blocks);
    Legacy<IsPacket>(m, c, &word);
    Legacy<IsRW>(m, c, &word);
    Legacy<MediaCheck>(m, c, &blocks);
    Legacy<MediaAdaptability>(m, c, 0u, &blocks);
    BYTE out[16] = {};
    Legacy<ReadSubCurPos>(m, c, out);
    Legacy<Diagnostic>(m, c, out);
    DWORD textLength = 0;
    Legacy<GetCDText>(m, c, static_cast<BYTE*>(nullptr), &textLength);
    if (textLength) {
        std::vector<BYTE> text(std::min<DWORD>(textLength, 1u << 16));
        textLength = static_cast<DWORD>(text.size());
        Legacy<GetCDText>(m, c, text.data(), &textLength);
    }
}

}  // namespace

bool LoadDrivers(const char* folder) {
    for (Driver& d : Drivers()) {
        if (!d.file || d.module) continue;
        const std::string path = std::string(folder) + "/" + d.file;
        d.module = LoadLibraryA(path.c_str());
        if (!d.module) {
            std::fprintf(stderr, "drivereply: cannot load %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

void RunQueries(const Driver& d, DrvSffContext* ctx) {
    switch (d.kind) {
        case Kind::MmcCore: MmcQueries(ctx); break;
        case Kind::MmcPlugin: MmcPluginQueries(d.module, ctx, false); break;
        case Kind::MmccdrPlugin: MmcPluginQueries(d.module, ctx, true); break;
        case Kind::LegacyPlugin: LegacyPluginQueries(d.module, ctx, d.sessionByNumber); break;
    }
}

std::vector<Driver>& Drivers() {
    static std::vector<Driver> drivers = {
        {Kind::MmcCore, nullptr,
         {{"TSSTcorp", "DVD RW AD-5190A"}, {"JVC", "XR-W2080"}, {"HP", "CQ8060A"}, {"HL-DT-ST", "BD-RE BH10LS30"},
          {"HL-DT-ST", "DVD-RAM GH22LP20"}, {"SONY", "CD-RW CRX230EE"}, {"ASUS", "DVDRW DRW-24B1ST"},
          {"TOSHIBA", "HD DVD-ROM"}}},
        {Kind::MmcPlugin, "mmcdrive3.drv",
         {{"TSSTcorp", "DVD RW AD-5190A"}, {"HL-DT-ST", "BD-RE BH10LS30"}, {"TOSHIBA", "HD DVD-ROM"}}},
        {Kind::MmcPlugin, "mmcdrive2.drv",
         {{"HL-DT-ST", "DVDRAM GSA-4081B"}, {"MATSHITA", "UJ-830P"}, {"_NEC", "DVD_RW ND-1300A"},
          {"TOSHIBA", "HDDVD HD-1100A"}}},
        {Kind::MmcPlugin, "mmcdrive1.drv",
         {{"PIONEER", "DVD-RW  DVR-103"}, {"PIONEER", "DVD-RW  DVR-303"}, {"SONY", "CD-RW CRX230EE"}}},
        {Kind::MmcPlugin, "bddrive.drv", {{"HL-DT-ST", "BD-RE BH10LS30"}, {"PIONEER", "BD-RW   BDR-205"}}},
        {Kind::MmcPlugin, "mmccommon.drv", {{"SCRIPTED", "TEST RECORDER"}, {"HL-DT-ST", "DVD A  DH16AAS"}}},
        {Kind::MmccdrPlugin, "mmccdr.drv",
         {{"PLEXTOR", "CD-R   PX-W4012S"}, {"PLEXTOR", "CRW9420"}, {"SANYO", "CRD-BP4"}, {"SONY", "CD-RW  CRX160S"},
          {"RICOH", "CDRW4420"}, {"YAMAHA", "CRW-F1S"}}},
        {Kind::LegacyPlugin, "wrdrv_y3.drv", {{"YAMAHA", "CDR400"}}},
        {Kind::LegacyPlugin, "wrdrv_y3b.drv", {{"YAMAHA", "CRW4260"}}},
        {Kind::LegacyPlugin, "wrdrv_y4.drv", {{"YAMAHA", "CDR200"}}},
        {Kind::LegacyPlugin, "wrdrv_y1.drv", {{"YAMAHA", "CDR100"}, {"YAMAHA", "CDR102"}}, true},
        {Kind::LegacyPlugin, "wrdrv_t1.drv", {{"T.YUDEN", "CD-WO EW-50"}}},
        {Kind::LegacyPlugin, "wrdrv_r1.drv", {{"RICOH", "RO1060C"}}},
        {Kind::LegacyPlugin, "wrdrv_r2.drv", {{"RICOH", "RO-1420C"}}},
        {Kind::LegacyPlugin, "wrdrv_r3.drv", {{"RICOH", "MP6200S"}, {"RICOH", "MP6201S"}}},
        {Kind::LegacyPlugin, "wrdrv_s2.drv", {{"SONY", "CD-R   CDU926S"}}},
        {Kind::LegacyPlugin, "wrdrv_s2b.drv",
         {{"SONY", "CD-R   CDU948S"}, {"SONY", "CD-R   CDU924S"}, {"SONY", "CD-R   CDU920S"}}},
        {Kind::LegacyPlugin, "wrdrv_m1.drv", {{"MATSHITA", "CD-R   CW-7501  "}}},
        {Kind::LegacyPlugin, "wrdrv_c1.drv", {{"TEAC", "CD-R55S"}}},
        {Kind::LegacyPlugin, "wrdrv_c1b.drv", {{"TEAC", "CD-R50S"}}},
        {Kind::LegacyPlugin, "wrdrv_v2.drv", {{"JVC", "XR-W2040"}, {"JVC", "XR-W2042"}}},
        {Kind::LegacyPlugin, "wrdrv_v2b.drv", {{"JVC", "XR-W2010"}}},
        {Kind::LegacyPlugin, "wrdrv_p1.drv", {{"IMS", "CDD2000"}}},
    };
    return drivers;
}

}  // namespace drivereply
