// Drive replies as the drivers parse them: a scripted transport answers every command's
// data-in phase with the input's next bytes (and, where the input's control byte says so,
// a check condition with sense from the input), while the MMC core or a legacy command set
// starts up and reads the drive's and medium's information, the TOC and sessions, tracks,
// the configuration, mode pages and disc structures. The first input byte picks the
// command set and the drive's model; sleeps are not slept and the transport refuses
// commands past a bound, so a driver's polling ends.
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/core/sysutil.h"
#include "drivers/legacy/m1/m1set.h"
#include "drivers/legacy/r2/r2set.h"
#include "drivers/legacy/t1/t1set.h"
#include "drivers/legacy/y3/y3set.h"
#include "drivers/mmc/core/sff_driver.h"
#include "fuzz/fuzz_support.h"

// The profile a legacy plug-in gives its command set: the Y3 writer's, for every set here.
namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount, false};
}

namespace {

class ReplyTransport : public SffTransport {
public:
    ReplyTransport(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    DWORD ExecuteCommand(SffCommandBlock* b) override {
        if (++commands_ > 4000) return kSffErrHostAdapter;
        b->status = 0;
        b->senseValid = 0;
        // One control byte a command: 0xF0 and above answer with a check condition.
        const uint8_t control = Next();
        if (control >= 0xF0) {
            std::memset(b->senseBuffer, 0, sizeof b->senseBuffer);
            b->senseBuffer[0] = 0x70;
            b->senseBuffer[2] = static_cast<BYTE>(control & 0x0F);
            b->senseBuffer[7] = 10;
            b->senseBuffer[12] = Next();
            b->senseBuffer[13] = Next();
            b->status = 2;
            b->senseValid = 1;
            return kSffErrCheckCondition;
        }
        if (b->data && (b->direction == kSffDirIn || b->direction == kSffDirIn2)) {
            BYTE* out = static_cast<BYTE*>(b->data);
            DWORD bytes = b->byteCount;
            // The control byte's low bits cut the reply short, as a drive answering less
            // than the allocation does.
            if (control & 0x80) bytes = std::min<DWORD>(bytes, control & 0x7F);
            std::memset(out, 0, b->byteCount);
            for (DWORD i = 0; i < bytes && pos_ < size_; ++i) out[i] = data_[pos_++];
        }
        return 0;
    }

private:
    uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int commands_ = 0;
};

struct Context {
    Context(SffTransport* transport, const char* vendor, const char* product) {
        ctx.reset(new DrvSffContext);
        std::memset(ctx.get(), 0, sizeof(DrvSffContext));
        ctx->command.transport = transport;
        ctx->command.senseData = ctx->command.senseBuffer;
        ctx->command.senseLength = sizeof ctx->command.senseBuffer;
        ctx->command.blockSize = 2048;
        ctx->command.deviceBytes[1] = 5;
        std::strncpy(ctx->command.vendorIdRaw, vendor, 8);
        std::strncpy(ctx->command.productIdRaw, product, 16);
        std::memcpy(ctx->productId, product, std::min(std::strlen(product), sizeof(ctx->productId) - 1));
        std::strncpy(ctx->command.revision, "1.00", 4);
        work.assign(64 * 2352, 0);
        ctx->workBuffer = work.data();
        ctx->workBufferSize = static_cast<DWORD>(work.size());
    }
    std::unique_ptr<DrvSffContext> ctx;
    std::vector<BYTE> work;
};

// The common legacy operations of one command set.
#define LEGACY_QUERIES(P)                                         \
    do {                                                          \
        Drv##P##Init(c);                                          \
        SffMediaInfo media{};                                     \
        Drv##P##GetMediaInfo(c, &media);                          \
        WORD sessions = 0, tracks = 0, first = 0, last = 0;       \
        Drv##P##GetNumSession(c, &sessions);                      \
        Drv##P##GetNumTrack(c, &tracks);                          \
        Drv##P##GetFirstTrackNo(c, &first, &last);                \
        for (WORD t = 1; t <= 3; ++t) {                           \
            SffTrackInfo track{};                                 \
            Drv##P##GetTrackInfo(c, t, &track);                   \
            SffTrackInfo3 track3{};                               \
            Drv##P##GetTrackInfo3(c, t, &track3);                 \
        }                                                         \
        SffMediaInfo3 media3{};                                   \
        Drv##P##GetMediaInfo3(c, &media3);                        \
        SffMediaInfo2 media2{};                                   \
        Drv##P##GetMediaInfo2(c, &media2);                        \
        SffDriveInfo3 drive3{};                                   \
        Drv##P##GetDriveInfo3(c, reinterpret_cast<BYTE*>(&drive3)); \
        DWORD blocks = 0, address = 0, writes[32] = {}, reads[32] = {}; \
        Drv##P##GetAllArea(c, &blocks);                           \
        Drv##P##GetFreeArea(c, &blocks);                          \
        Drv##P##GetFreeAreaMultiSes(c, &blocks);                  \
        Drv##P##GetFirstWriteAddress(c, &address);                \
        Drv##P##GetDriveSupportSpeed(c, writes, reads);           \
    } while (0)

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    drvutil::SetSleepMsHook([](DWORD) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Models of each set with different rules (track lengths, DVD writers, BD drives).
    static const char* kMmcProducts[] = {"DVD RW AD-5190A", "XR-W2080", "CQ8060A", "BD-RE BH10LS30",
                                         "DVD-RAM GH22LP20", "CD-RW CRX230EE", "DVDRW DRW-24B1ST", "HD DVD-ROM"};
    ReplyTransport transport(data + 1, size - 1);
    const uint8_t pick = data[0];
    switch (pick % 5) {
    case 0: {
        Context k(&transport, "TSSTcorp", kMmcProducts[(pick / 5) % 8]);
        MmcQueries(k.ctx.get());
        break;
    }
    case 1: {
        Context k(&transport, "YAMAHA", "CDR400");
        DrvSffContext* c = k.ctx.get();
        LEGACY_QUERIES(Y3);
        break;
    }
    case 2: {
        Context k(&transport, "TEAC", "CD-R55S");
        DrvSffContext* c = k.ctx.get();
        LEGACY_QUERIES(T1);
        break;
    }
    case 3: {
        Context k(&transport, "RICOH", "RO-1420C");
        DrvSffContext* c = k.ctx.get();
        LEGACY_QUERIES(R2);
        break;
    }
    default: {
        Context k(&transport, "MITSUMI", "CR-2600TE");
        DrvSffContext* c = k.ctx.get();
        LEGACY_QUERIES(M1);
        break;
    }
    }
    return 0;
}
