// Drive search, selection, identity and capabilities, and the list of supported models.
#include <cstring>

#include "burnengine/api/handle.h"
#include "burnengine/api/lasterror.h"
#include "burnengine/drive/drivehider.h"
#include "burnengine/drive/driverproxy.h"
#include "burnengine/drive/driverregistry.h"
#include "burnengine/drive/servicectl.h"
#include "burnengine/image/track/tracklist.h"
#include "platform/kernel/system.h"

namespace {

// The words of the driver's full drive-information record that the exports read.
struct DriveInfo3Words {
    DWORD speedMask;  // +36
    DWORD word40;     // +40
    DWORD a, b, c, d; // +44 .. +56
};

DWORD WordAt(const BYTE* record, size_t offset) {
    DWORD value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

// Reads ordinal 47 into a zeroed record; the words stay 0 when the driver fails.
DriveInfo3Words ReadDriveInfo3(CDriverProxy* proxy) {
    BYTE record[256] = {};
    proxy->GetDriveInfo3(record);
    return {WordAt(record, 36), WordAt(record, 40), WordAt(record, 44), WordAt(record, 48), WordAt(record, 52),
            WordAt(record, 56)};
}

bool NtFamilyFrom5() {
    SystemVersion version = ReportedSystemVersion();
    return version.platform == VER_PLATFORM_WIN32_NT && version.major >= 5;
}

DWORD SearchWith(CDriverRegistry* registry, const QKSearchFilter* filter) {
    BYTE address[3] = {};
    const BYTE* only = nullptr;
    DWORD mask = 0xFFFF;
    if (filter) {
        mask = filter->adapterMask;
        if (filter->addressOnly == 1) {
            address[0] = static_cast<BYTE>(filter->adapter);
            address[1] = static_cast<BYTE>(filter->target);
            address[2] = static_cast<BYTE>(filter->lun);
            only = address;
        }
    }
    return registry->SearchDevices(0, mask, only);
}

// The drive letter as an index (A = 0); -23 without a letter, and for a letter A.
LONG LetterIndex(const QKDriveEntry& entry) {
    CDriveHider hider(LibraryModule());
    char letter = hider.GetDriveLetter(entry);
    if (letter < 'B' || letter > 'Z') return '*' - 'A';
    return letter - 'A';
}

BOOL FillInquiry(CDriverRegistry* registry, DWORD number, QKDriveInq* inquiry, bool writer) {
    QKDriveEntry entry;
    if (!registry || registry->GetEntry(number, &entry) != 0) return MapLibError(QKERR_PARAMETER);
    inquiry->adapter = entry.adapter;
    inquiry->target = entry.target;
    inquiry->lun = entry.lun;
    inquiry->letterIndex = LetterIndex(entry);
    if (writer) {
        DriveModelRecord model;
        bool hidden = registry->GetModel(registry->BoundModel(), &model) == 0 && (model.caps3 & 0x20);
        inquiry->listed = hidden ? 0 : 1;
    }
    std::memcpy(inquiry->vendor, entry.vendor, sizeof(entry.vendor));
    inquiry->vendor[8] = '\0';
    std::memcpy(inquiry->product, entry.product, sizeof(entry.product));
    inquiry->product[16] = '\0';
    std::memset(inquiry->revision, 0, sizeof(inquiry->revision));
    std::memcpy(inquiry->revision, entry.revision, 4);
    return TRUE;
}

// The lock-status query: 1 and the state byte when the driver answers request 22.
bool LockStatus(CDriverProxy* proxy, BYTE* state) {
    if (!proxy->Entry(153)) return false;
    static thread_local BYTE buffer[2048];
    std::memset(buffer, 0, sizeof(buffer));
    if (proxy->GetCapability(22, buffer) != 0) return false;
    *state = buffer[6];
    return true;
}

DWORD CapabilityFlags(QKLibHandle* handle, const DriveInfo3Words& w) {
    DWORD f = 0x40 | 0x80 | 0x100 | 0x200;
    if (w.a & 0x2) f |= 0x1;
    if (w.a & 0x8) f |= 0x2;
    if (w.a & 0x100) f |= 0x4;
    if (w.b & 0x1) f |= 0x8;
    if (w.b & 0x80) f |= 0x10;
    if ((w.b & 0x200000) && (w.b & 0x400000)) f |= 0x20;
    if (w.b & 0x800000) f |= 0x400;
    if (w.b & 0x8000000) f |= 0x800;
    if ((w.b & 0x4000000) || (w.b & 0x80000000)) f |= 0x1000;
    if (w.a & 0x4000000) f |= 0x2000;
    if (w.a & 0x40000000) f |= 0x4000;
    if (w.c & 0x8000) f |= 0x8000;
    if (w.c & 0x200000) f |= 0x10000;
    if (w.a & 0x40000) f |= 0x20000;
    if (w.a & 0x80000) {
        if (w.c & 0x2000) {
            f |= 0x2C0000;
        } else if ((w.c & 0x4) || (w.a & 0x200000)) {
            if (w.c & 0x4) f |= 0x80000;
            if (w.a & 0x200000) f |= 0x200000;
        } else {
            f |= 0x40000;
        }
    }
    if (w.c & 0x20000000) f |= 0x100000;
    if (w.c & 0x40) f |= 0x400000;
    if (w.c & 0x4000000) f |= 0x800000;
    BYTE state = 0;
    if (LockStatus(handle->writer, &state)) {
        f |= 0x2000000;
        if ((state & 0xE0) == 0x20) f |= 0x1000000;
    }
    if (w.b & 0x40000) f |= 0x4000000;
    DriveModelRecord model;
    if (handle->writerRegistry && handle->writerRegistry->GetModel(handle->writerRegistry->BoundModel(), &model) == 0) {
        if (model.caps4 != 0) f |= 0x8000000;
        if ((handle->cueSheetScan && model.driverClass == 0) || (model.caps3 & 0x200) || !(model.caps3 & 0x2))
            f |= 0x10000000;
    }
    if (w.a & 0x800) f |= 0x20000000;
    if (w.d & 0x2) f |= 0x40000000;
    return f;
}

BOOL FillDriveInfo(QKLibHandle* handle, QKDriveInfo* info, DriveInfo3Words* words) {
    handle->readerLast = 0;
    if (!FillInquiry(handle->writerRegistry, handle->writerRegistry->SelectedNumber(), &info->inquiry, true)) {
        // A device-less selection has no entry: its identity stays zero.
        std::memset(&info->inquiry, 0, sizeof(info->inquiry));
        ClearLibLastError();
    }
    handle->writer->ClearLastError();
    *words = ReadDriveInfo3(handle->writer);
    info->readSpeed = info->readSpeed2 = words->word40;
    info->speedMask = info->speedMask2 = words->speedMask;
    info->flags = CapabilityFlags(handle, *words);
    return TRUE;
}

// What a selected writer is set up with (QKSelectDrive steps 3 to 6).
void PrepareWriter(CDriverProxy* writer) {
    DriveInfo3Words w = ReadDriveInfo3(writer);
    if ((w.a & 0x20000) || (w.a & 0x1000000)) writer->SetCDSpeedOPC(1);
    if (w.c & 0x40) writer->SetVerify(1);
    if (w.c & 0x200) {
        writer->SetLoopCallback(nullptr, 0);
        BYTE options[512] = {};
        writer->GetDefOption(options);
        writer->SetGenOption(options);
        writer->Open();
    }
}

// Tells the track list whether the selected writer lacks capability A & 0x8.
void TellTrackList(QKLibHandle* handle, CDriverProxy* writer) {
    if (!handle->trackList || !writer) return;
    handle->trackList->SetSpareFlag((ReadDriveInfo3(writer).a & 0x8) ? 0 : 1);
}

bool ModelListed(QKLibHandle* handle, const DriveModelRecord& model) {
    if (model.caps4 != 0) {
        bool inList = false;
        for (DWORD i = 0; i < handle->supportedCount && !inList; ++i)
            inList = std::strncmp(handle->supportedList[i].name, model.product, 16) == 0;
        if (!inList) return false;
    }
    if (handle->supportFP && (model.driverClass != 1 || !(model.caps3 & 0x10))) return false;
    if (handle->cueSheetScan && (model.driverClass == 0 || (model.caps3 & 0x200) || !(model.caps3 & 0x2)))
        return false;
    return !(model.caps3 & kCapsGenericModel);
}

}  // namespace

extern "C" BOOL QKSearch(QKLibHandle* handle, const QKSearchFilter* filter) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    CDriverRegistry* registry = handle->writerRegistry;
    if (!registry || !handle->writerBusPresent) return TRUE;
    if (NtFamilyFrom5() && !IsDevServiceRunning(LibraryModule())) return TRUE;
    registry->SetRecorderTest(handle->generalScan);
    // Drive 1 is selected and the track list told of it; the set-up of a selected writer
    // (speed with OPC, verify, options) is QKSelectDrive's.
    if (SearchWith(registry, filter) > 0) {
        CDriverProxy* proxy = nullptr;
        if (registry->SelectDevice(1, &proxy) == 0 && proxy) {
            handle->writer = proxy;
            TellTrackList(handle, proxy);
        }
    }
    return TRUE;
}

extern "C" BOOL QKSearchROM(QKLibHandle* handle, const QKSearchFilter* filter) {
    if (!handle) return MapLibError(QKERR_PARAMETER);
    if (handle->writerRegistry) handle->writerRegistry->SetRecorderTest(FALSE);
    CDriverRegistry* registry = handle->readerRegistry;
    if (!registry || !handle->readerBusPresent) return TRUE;
    if (NtFamilyFrom5() && !IsDevServiceRunning(LibraryModule())) return TRUE;
    if (SearchWith(registry, filter) > 0) {
        CDriverProxy* proxy = nullptr;
        if (registry->SelectDevice(1, &proxy) == 0) handle->reader = proxy;
    }
    return TRUE;
}

extern "C" BOOL QKGetDriveCount(QKLibHandle* handle, DWORD* count) {
    if (!handle || !count) return MapLibError(QKERR_PARAMETER);
    *count = handle->writerRegistry ? handle->writerRegistry->DeviceCount() : 0;
    return TRUE;
}

extern "C" BOOL QKGetDriveCountROM(QKLibHandle* handle, DWORD* count) {
    if (!handle || !count) return MapLibError(QKERR_PARAMETER);
    *count = handle->readerRegistry ? handle->readerRegistry->DeviceCount() : 0;
    return TRUE;
}

extern "C" BOOL QKSelectDrive(QKLibHandle* handle, DWORD number) {
    if (!handle || !handle->writerRegistry) return MapLibError(QKERR_PARAMETER);
    if (number > 0 && handle->writerRegistry->DeviceCount() == 0) {
        // No writer was found: there is none to select, and a caller must not go on as if one
        // were (its writes would end in "not ready"). The error is the one a drive number
        // that names no found drive gets elsewhere.
        CDriverProxy* none = nullptr;
        handle->writerRegistry->SelectDevice(0, &none);
        handle->writer = nullptr;
        return MapLibError(QKERR_PARAMETER);
    }
    CDriverProxy* proxy = nullptr;
    DWORD result = handle->writerRegistry->SelectDevice(number, &proxy);
    handle->writer = proxy;
    if (result != 0) return MapLibError(static_cast<int>(result));
    if (number == 0) return TRUE;
    PrepareWriter(proxy);
    TellTrackList(handle, proxy);
    if (handle->trackList) handle->trackList->SetWriteMode(1);
    return TRUE;
}

extern "C" BOOL QKSelectDriveROM(QKLibHandle* handle, DWORD number) {
    if (!handle || !handle->readerRegistry) return MapLibError(QKERR_PARAMETER);
    CDriverProxy* proxy = nullptr;
    DWORD result = handle->readerRegistry->SelectDevice(number, &proxy);
    handle->reader = proxy;
    if (result != 0) return MapLibError(static_cast<int>(result));
    return TRUE;
}

extern "C" BOOL QKUnSelectDriveROM(QKLibHandle* handle) { return QKSelectDriveROM(handle, 0); }

extern "C" BOOL QKGetSelectDriveNo(QKLibHandle* handle, DWORD* number) {
    if (!handle || !number) return MapLibError(QKERR_PARAMETER);
    *number = handle->writerRegistry ? handle->writerRegistry->SelectedNumber() : 0;
    return TRUE;
}

extern "C" BOOL QKGetSelectDriveNoROM(QKLibHandle* handle, DWORD* number) {
    if (!handle || !number) return MapLibError(QKERR_PARAMETER);
    *number = handle->readerRegistry ? handle->readerRegistry->SelectedNumber() : 0;
    return TRUE;
}

extern "C" BOOL QKGetDriveInq(QKLibHandle* handle, DWORD number, QKDriveInq* inquiry) {
    if (!handle || !inquiry) return MapLibError(QKERR_PARAMETER);
    return FillInquiry(handle->writerRegistry, number, inquiry, true);
}

extern "C" BOOL QKGetDriveInqROM(QKLibHandle* handle, DWORD number, QKDriveInq* inquiry) {
    if (!handle || !inquiry) return MapLibError(QKERR_PARAMETER);
    return FillInquiry(handle->readerRegistry, number, inquiry, false);
}

extern "C" BOOL QKGetDriveInfo(QKLibHandle* handle, QKDriveInfo* info) {
    if (!handle || !info || !handle->writer || !handle->writerRegistry) return MapLibError(QKERR_PARAMETER);
    std::memset(info, 0, sizeof(*info));
    DriveInfo3Words words;
    return FillDriveInfo(handle, info, &words);
}

extern "C" BOOL QKGetDriveInfoEx(QKLibHandle* handle, QKDriveInfoEx* info) {
    if (!handle || !info || !handle->writer || !handle->writerRegistry) return MapLibError(QKERR_PARAMETER);
    std::memset(info, 0, sizeof(*info));
    DriveInfo3Words words;
    FillDriveInfo(handle, &info->info, &words);
    if (words.d & 0x4) info->extended |= 0x1;
    if (words.d & 0x8) info->extended |= 0x2;
    return TRUE;
}

extern "C" BOOL QKGetDriveInfoROM(QKLibHandle* handle, QKDriveInfo* info) {
    if (!handle || !info || !handle->reader || !handle->readerRegistry) return MapLibError(QKERR_PARAMETER);
    std::memset(info, 0, sizeof(*info));
    handle->readerLast = 1;
    if (!FillInquiry(handle->readerRegistry, handle->readerRegistry->SelectedNumber(), &info->inquiry, false)) {
        std::memset(&info->inquiry, 0, sizeof(info->inquiry));
        ClearLibLastError();
    }
    handle->reader->ClearLastError();
    DriveInfo3Words w = ReadDriveInfo3(handle->reader);
    if (w.b & 0x20000) {
        info->readSpeed = info->readSpeed2 = w.word40;
        info->speedMask = info->speedMask2 = w.speedMask;
    }
    if (w.b & 0x200000) info->flags |= 0x20;
    if (w.b & 0x800000) info->flags |= 0x400;
    if (w.b & 0x8000000) info->flags |= 0x800;
    if (w.a & 0x4000000) info->flags |= 0x2000;
    return TRUE;
}

extern "C" BOOL QKSupportCount(QKLibHandle* handle, DWORD* count) {
    if (!handle || !count) return MapLibError(QKERR_PARAMETER);
    *count = 0;
    CDriverRegistry* registry = handle->writerRegistry;
    if (!registry) return TRUE;
    for (DWORD i = 0; i < registry->ModelCount(); ++i)
        if (ModelListed(handle, registry->Models()[i])) ++*count;
    return TRUE;
}

extern "C" BOOL QKSupportName(QKLibHandle* handle, DWORD number, LPSTR vendor, LPSTR product) {
    if (!handle || !vendor || !product || number == 0) return MapLibError(QKERR_PARAMETER);
    CDriverRegistry* registry = handle->writerRegistry;
    DWORD seen = 0;
    for (DWORD i = 0; registry && i < registry->ModelCount(); ++i) {
        const DriveModelRecord& model = registry->Models()[i];
        if (!ModelListed(handle, model) || ++seen != number) continue;
        std::memcpy(vendor, model.vendor, sizeof(model.vendor));
        std::memcpy(product, model.product, sizeof(model.product));
        return TRUE;
    }
    return MapLibError(QKERR_PARAMETER);
}
