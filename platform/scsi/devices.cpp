#include "platform/scsi/devices.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kernel/drivetable.h"
#include "platform/kernel/iocp.h"
#include "platform/scsi/drives.h"
#include "platform/scsi/ntddscsi.h"

#ifndef ERROR_IO_DEVICE
#define ERROR_IO_DEVICE 1117L
#endif

namespace plat::scsi {
namespace {

constexpr DWORD kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericAll = 0x10000000u,
                kMaximumAllowed = 0x02000000u, kFileReadData = 0x0001u, kFileWriteData = 0x0002u;

STORAGE_BUS_TYPE StorageBus(BusType bus) {
    switch (bus) {
    case BusType::Atapi: return BusTypeAtapi;
    case BusType::Scsi: return BusTypeScsi;
    case BusType::Usb: return BusTypeUsb;
    case BusType::Ieee1394: return BusType1394;
    case BusType::Sata: return BusTypeSata;
    case BusType::Virtual: return BusTypeVirtual;
    default: return BusTypeUnknown;
    }
}

void PutPadded(uint8_t* out, size_t size, const std::string& text) {
    std::memset(out, ' ', size);
    std::memcpy(out, text.data(), std::min(size, text.size()));
}

// The standard INQUIRY data the port keeps for a drive.
void MakeInquiry(const DeviceInfo& info, uint8_t out[36]) {
    std::memset(out, 0, 36);
    out[0] = 0x05;  // CD/DVD device
    out[1] = 0x80;  // removable medium
    out[3] = 0x02;  // response data format
    out[4] = 31;    // additional length
    PutPadded(out + 8, 8, info.vendor);
    PutPadded(out + 16, 16, info.product);
    PutPadded(out + 32, 4, info.revision);
}

DWORD HostError(HostStatus host) {
    switch (host) {
    case HostStatus::Timeout: return ERROR_SEM_TIMEOUT;
    case HostStatus::NoConnect:
    case HostStatus::BadTarget: return ERROR_DEVICE_NOT_CONNECTED;
    case HostStatus::Aborted: return ERROR_OPERATION_ABORTED;
    case HostStatus::BusBusy: return ERROR_BUSY;
    default: return ERROR_IO_DEVICE;
    }
}

class ScsiDeviceObject : public IoObject, public std::enable_shared_from_this<ScsiDeviceObject> {
public:
    ScsiDeviceObject(OpticalDrive drive, std::shared_ptr<Device> device, DWORD access)
        : drive_(std::move(drive)), device_(std::move(device)) {
        canRead_ = (access & (kGenericRead | kGenericAll | kMaximumAllowed | kFileReadData)) != 0;
        canWrite_ = (access & (kGenericWrite | kGenericAll | kMaximumAllowed | kFileWriteData)) != 0;
    }

    BOOL Read(void*, DWORD, DWORD* done, OVERLAPPED*) override {
        if (done) *done = 0;
        return Fail(ERROR_INVALID_FUNCTION);
    }
    BOOL Write(const void*, DWORD, DWORD* done, OVERLAPPED*) override {
        if (done) *done = 0;
        return Fail(ERROR_INVALID_FUNCTION);
    }

    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                   OVERLAPPED* overlapped) override {
        DWORD count = 0;
        if (returned) *returned = 0;
        // The access the request's code asks for must have been granted at open.
        DWORD access = (code >> 14) & 3;
        if (((access & FILE_READ_ACCESS) && !canRead_) || ((access & FILE_WRITE_ACCESS) && !canWrite_))
            return Fail(ERROR_ACCESS_DENIED);
        // A pass-through on a handle tied to a completion port runs on a thread of its own:
        // the caller goes on at once and learns the outcome from the port's packet (and the
        // record's event). The caller keeps the buffers untouched until then.
        if (overlapped && (code == IOCTL_SCSI_PASS_THROUGH || code == IOCTL_SCSI_PASS_THROUGH_DIRECT) &&
            IsTiedToCompletionPort(this)) {
            BeginOverlapped(overlapped);
            auto self = std::static_pointer_cast<ScsiDeviceObject>(shared_from_this());
            try {
                std::thread([self, code, in, inSize, out, outSize, overlapped] {
                    DWORD done = 0;
                    BOOL ok = self->Dispatch(code, static_cast<uint8_t*>(in), inSize, static_cast<uint8_t*>(out),
                                             outSize, done);
                    CompleteOverlapped(self.get(), overlapped, ok ? 0 : GetLastError(), ok ? done : 0);
                }).detach();
            } catch (const std::system_error&) {
                overlapped->Internal = ERROR_NOT_ENOUGH_MEMORY;
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            return Fail(ERROR_IO_PENDING);
        }
        BOOL ok = Dispatch(code, static_cast<uint8_t*>(in), inSize, static_cast<uint8_t*>(out), outSize,
                           count);
        if (!ok) return FALSE;
        if (returned) *returned = count;
        // Finished at once: the record says so, its event is set, and a port tied to the
        // handle still gets its packet, as on Windows.
        if (overlapped) CompleteOverlapped(this, overlapped, 0, count);
        return TRUE;
    }

private:
    BOOL Dispatch(DWORD code, uint8_t* in, DWORD inSize, uint8_t* out, DWORD outSize, DWORD& count) {
        switch (code) {
        case IOCTL_SCSI_PASS_THROUGH: return PassThrough(in, inSize, out, outSize, count);
        case IOCTL_SCSI_PASS_THROUGH_DIRECT: return PassThroughDirect(in, inSize, out, outSize, count);
        case IOCTL_SCSI_GET_CAPABILITIES: return Capabilities(out, outSize, count);
        case IOCTL_SCSI_GET_ADDRESS: return Address(out, outSize, count);
        case IOCTL_SCSI_GET_INQUIRY_DATA: return InquiryData(out, outSize, count);
        case IOCTL_STORAGE_QUERY_PROPERTY: return QueryProperty(in, inSize, out, outSize, count);
        case FSCTL_LOCK_VOLUME:
        case FSCTL_UNLOCK_VOLUME:
        case FSCTL_DISMOUNT_VOLUME:
        case IOCTL_STORAGE_MEDIA_REMOVAL:
        case IOCTL_CDROM_MEDIA_REMOVAL:
            // No file system here mounts the drive and nothing locks its tray, so these
            // have nothing to do.
            return TRUE;
        default: return Fail(ERROR_INVALID_FUNCTION);
        }
    }

    // Checks the parts common to both pass-through forms and fills the request.
    template <class Record>
    bool CheckRecord(const Record& r, DWORD outSize, Request& request) {
        if (r.Length != sizeof(Record) || r.CdbLength == 0 || r.CdbLength > 16 ||
            r.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED)
            return false;
        if (r.DataTransferLength > 0 && r.DataIn == SCSI_IOCTL_DATA_UNSPECIFIED) return false;
        if (r.DataTransferLength > drive_.info.maxTransfer) return false;
        if (r.SenseInfoLength > 0 &&
            (r.SenseInfoOffset < sizeof(Record) || r.SenseInfoOffset > outSize ||
             r.SenseInfoLength > outSize - r.SenseInfoOffset))
            return false;
        std::memcpy(request.cdb, r.Cdb, r.CdbLength);
        request.cdbLength = r.CdbLength < 6 ? 6 : r.CdbLength;
        request.dataLength = r.DataTransferLength;
        request.direction = r.DataTransferLength == 0 ? DataDirection::None
                            : r.DataIn == SCSI_IOCTL_DATA_IN ? DataDirection::In
                                                             : DataDirection::Out;
        uint64_t seconds = r.TimeOutValue ? r.TimeOutValue : 60;
        request.timeoutMs = static_cast<uint32_t>(std::min<uint64_t>(seconds * 1000, 0xFFFFFFF0u));
        return true;
    }

    // Writes the outcome into the caller's record; false with the last error when the
    // command could not be carried out at all.
    template <class Record>
    bool Finish(bool sent, const Result& result, Record& r, uint8_t* out) {
        if (!sent) {
            SetLastError(HostError(result.host));
            return false;
        }
        r.ScsiStatus = result.targetStatus;
        r.DataTransferLength = std::min(result.transferred, r.DataTransferLength);
        UCHAR sense = 0;
        if (r.SenseInfoLength > 0 && result.targetStatus == 2 && result.senseLength > 0) {
            sense = std::min<UCHAR>(r.SenseInfoLength, result.senseLength);
            std::memcpy(out + r.SenseInfoOffset, result.sense, sense);
        }
        r.SenseInfoLength = sense;
        return true;
    }

    BOOL PassThrough(uint8_t* in, DWORD inSize, uint8_t* out, DWORD outSize, DWORD& count) {
        if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH) || outSize < sizeof(SCSI_PASS_THROUGH))
            return Fail(ERROR_INVALID_PARAMETER);
        SCSI_PASS_THROUGH r;
        std::memcpy(&r, in, sizeof r);
        Request request;
        if (!CheckRecord(r, outSize, request)) return Fail(ERROR_INVALID_PARAMETER);
        std::vector<uint8_t> data(request.dataLength);
        if (request.dataLength > 0) {
            // The data lies after the record, inside the buffer it travels in: the input
            // buffer for data out, the output buffer for data in.
            DWORD limit = request.direction == DataDirection::In ? outSize : inSize;
            if (r.DataBufferOffset < sizeof r || r.DataBufferOffset > limit ||
                request.dataLength > limit - r.DataBufferOffset)
                return Fail(ERROR_INVALID_PARAMETER);
            if (request.direction == DataDirection::Out)
                std::memcpy(data.data(), in + r.DataBufferOffset, request.dataLength);
            request.data = data.data();
        }
        Result result;
        bool sent = device_->Execute(request, result);
        if (!Finish(sent, result, r, out)) return FALSE;
        count = sizeof r;
        if (request.direction == DataDirection::In) {
            std::memcpy(out + r.DataBufferOffset, data.data(), r.DataTransferLength);
            count = static_cast<DWORD>(r.DataBufferOffset + r.DataTransferLength);
        }
        if (r.SenseInfoLength > 0) count = std::max<DWORD>(count, r.SenseInfoOffset + r.SenseInfoLength);
        std::memcpy(out, &r, sizeof r);
        return TRUE;
    }

    BOOL PassThroughDirect(uint8_t* in, DWORD inSize, uint8_t* out, DWORD outSize, DWORD& count) {
        if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
            outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))
            return Fail(ERROR_INVALID_PARAMETER);
        SCSI_PASS_THROUGH_DIRECT r;
        std::memcpy(&r, in, sizeof r);
        Request request;
        if (!CheckRecord(r, outSize, request)) return Fail(ERROR_INVALID_PARAMETER);
        if (request.dataLength > 0 && !r.DataBuffer) return Fail(ERROR_INVALID_PARAMETER);
        request.data = static_cast<uint8_t*>(r.DataBuffer);
        Result result;
        bool sent = device_->Execute(request, result);
        if (!Finish(sent, result, r, out)) return FALSE;
        count = sizeof r;
        if (r.SenseInfoLength > 0) count = std::max<DWORD>(count, r.SenseInfoOffset + r.SenseInfoLength);
        std::memcpy(out, &r, sizeof r);
        return TRUE;
    }

    BOOL Capabilities(uint8_t* out, DWORD outSize, DWORD& count) {
        if (!out || outSize < sizeof(IO_SCSI_CAPABILITIES)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        IO_SCSI_CAPABILITIES caps = {};
        caps.Length = sizeof caps;
        caps.MaximumTransferLength = drive_.info.maxTransfer;
        caps.MaximumPhysicalPages = drive_.info.maxTransfer / 4096 + 1;
        std::memcpy(out, &caps, sizeof caps);
        count = sizeof caps;
        return TRUE;
    }

    BOOL Address(uint8_t* out, DWORD outSize, DWORD& count) {
        if (!out || outSize < sizeof(SCSI_ADDRESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        SCSI_ADDRESS address = {sizeof(SCSI_ADDRESS), drive_.number, drive_.info.pathId,
                                drive_.info.targetId, drive_.info.lun};
        std::memcpy(out, &address, sizeof address);
        count = sizeof address;
        return TRUE;
    }

    BOOL InquiryData(uint8_t* out, DWORD outSize, DWORD& count) {
        constexpr DWORD kUnitOffset = sizeof(SCSI_ADAPTER_BUS_INFO);
        constexpr DWORD kDataOffset = kUnitOffset + offsetof(SCSI_INQUIRY_DATA, InquiryData);
        constexpr DWORD kTotal = kDataOffset + 36;
        if (!out || outSize < kTotal) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memset(out, 0, kTotal);
        SCSI_ADAPTER_BUS_INFO bus = {};
        bus.NumberOfBuses = 1;
        bus.BusData[0].NumberOfLogicalUnits = 1;
        bus.BusData[0].InitiatorBusId = 7;
        bus.BusData[0].InquiryDataOffset = kUnitOffset;
        std::memcpy(out, &bus, sizeof bus);
        SCSI_INQUIRY_DATA unit = {};
        unit.PathId = drive_.info.pathId;
        unit.TargetId = drive_.info.targetId;
        unit.Lun = drive_.info.lun;
        unit.DeviceClaimed = TRUE;
        unit.InquiryDataLength = 36;
        unit.NextInquiryDataOffset = 0;
        std::memcpy(out + kUnitOffset, &unit, offsetof(SCSI_INQUIRY_DATA, InquiryData));
        MakeInquiry(drive_.info, out + kDataOffset);
        count = kTotal;
        return TRUE;
    }

    BOOL QueryProperty(uint8_t* in, DWORD inSize, uint8_t* out, DWORD outSize, DWORD& count) {
        if (!in || inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
            return Fail(ERROR_INVALID_PARAMETER);
        STORAGE_PROPERTY_QUERY query;
        std::memcpy(&query, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
        if (query.PropertyId != StorageDeviceProperty && query.PropertyId != StorageAdapterProperty)
            return Fail(ERROR_NOT_SUPPORTED);
        if (query.QueryType == PropertyExistsQuery) return TRUE;
        if (query.QueryType != PropertyStandardQuery) return Fail(ERROR_INVALID_PARAMETER);
        std::vector<uint8_t> reply;
        if (query.PropertyId == StorageAdapterProperty) {
            STORAGE_ADAPTER_DESCRIPTOR d = {};
            d.Version = d.Size = sizeof d;
            d.MaximumTransferLength = drive_.info.maxTransfer;
            d.MaximumPhysicalPages = drive_.info.maxTransfer / 4096 + 1;
            d.BusType = static_cast<UCHAR>(StorageBus(drive_.info.bus));
            reply.resize(sizeof d);
            std::memcpy(reply.data(), &d, sizeof d);
        } else {
            uint8_t inquiry[36];
            MakeInquiry(drive_.info, inquiry);
            STORAGE_DEVICE_DESCRIPTOR d = {};
            d.Version = sizeof d;
            d.DeviceType = 0x05;
            d.RemovableMedia = TRUE;
            d.BusType = StorageBus(drive_.info.bus);
            // The identification strings follow the record, each NUL-terminated and
            // blank-padded as INQUIRY gives them.
            d.VendorIdOffset = sizeof d;
            d.ProductIdOffset = d.VendorIdOffset + 9;
            d.ProductRevisionOffset = d.ProductIdOffset + 17;
            d.SerialNumberOffset = 0;
            d.Size = d.ProductRevisionOffset + 5;
            reply.assign(d.Size, 0);
            std::memcpy(reply.data(), &d, sizeof d);
            std::memcpy(reply.data() + d.VendorIdOffset, inquiry + 8, 8);
            std::memcpy(reply.data() + d.ProductIdOffset, inquiry + 16, 16);
            std::memcpy(reply.data() + d.ProductRevisionOffset, inquiry + 32, 4);
        }
        // A short buffer gets the beginning, whose Size says how much there is.
        if (!out || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        count = std::min<DWORD>(outSize, static_cast<DWORD>(reply.size()));
        std::memcpy(out, reply.data(), count);
        return TRUE;
    }

    OpticalDrive drive_;
    std::shared_ptr<Device> device_;
    bool canRead_ = false;
    bool canWrite_ = false;
};

HANDLE OpenDriveObject(const OpticalDrive& drive, const DeviceOpenRequest& request) {
    auto device = OpenDrive(drive.letter);
    if (!device) return INVALID_HANDLE_VALUE;
    HANDLE handle = InsertHandle(std::make_shared<ScsiDeviceObject>(drive, device, request.desiredAccess));
    return handle ? handle : INVALID_HANDLE_VALUE;
}

bool AllDigits(const std::wstring& text) {
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

HANDLE Failed(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

bool StartsNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t n = std::wcslen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    return true;
}

HANDLE Opener(const DeviceOpenRequest& request) { return OpenScsiDevicePath(request); }

// GetDriveType of a device letter: a CD-ROM drive when a drive answers there, else no drive.
UINT ResolveDriveType(wchar_t letter) { return IsOpticalLetter(letter) ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR; }

// The discovered drives for the drive table's letters.
std::vector<DriveMapping> DiscoveredDrives() {
    std::vector<DriveMapping> list;
    for (const auto& d : Drives()) list.push_back(DriveMapping{static_cast<wchar_t>(d.letter), false, {}, d.provider, d.info.id});
    return list;
}

}  // namespace

HANDLE OpenScsiDevicePath(const DeviceOpenRequest& request) {
    std::wstring path = request.path;
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    if (!StartsNoCase(path, L"\\\\.\\")) return Failed(ERROR_FILE_NOT_FOUND);
    std::wstring name = path.substr(4);
    OpticalDrive drive;
    if (name.size() == 2 && name[1] == L':' && std::iswalpha(name[0])) {
        if (!FindDrive(static_cast<char>(std::towupper(name[0])), &drive)) return Failed(ERROR_FILE_NOT_FOUND);
        return OpenDriveObject(drive, request);
    }
    if (StartsNoCase(name, L"CdRom") && AllDigits(name.substr(5))) {
        if (!FindDriveByNumber(std::stoul(name.substr(5)), &drive)) return Failed(ERROR_FILE_NOT_FOUND);
        return OpenDriveObject(drive, request);
    }
    if (StartsNoCase(name, L"Scsi") && name.size() > 5 && name.back() == L':' &&
        AllDigits(name.substr(4, name.size() - 5))) {
        if (!FindDriveByNumber(std::stoul(name.substr(4, name.size() - 5)), &drive))
            return Failed(ERROR_FILE_NOT_FOUND);
        return OpenDriveObject(drive, request);
    }
    // Anything else in this part of the namespace, the packet-writing drivers' devices
    // "DUDUR" and "MKERAM" among them, is not present on this system.
    return Failed(ERROR_FILE_NOT_FOUND);
}

bool IsOpticalLetter(wchar_t letter) {
    if (!std::iswalpha(letter)) return false;
    return FindDrive(static_cast<char>(std::towupper(letter)), nullptr);
}

void InstallDeviceSupport() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDeviceOpener(L"\\\\.\\CdRom", &Opener);
        RegisterDeviceOpener(L"\\\\.\\Scsi", &Opener);
        RegisterDeviceOpener(L"\\\\.\\DUDUR", &Opener);
        RegisterDeviceOpener(L"\\\\.\\MKERAM", &Opener);
        for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
            std::wstring prefix = L"\\\\.\\";
            prefix += letter;
            prefix += L':';
            RegisterDeviceOpener(prefix, &Opener);
        }
        SetDriveTypeResolver(&ResolveDriveType);
        SetExtraDriveProvider(&DiscoveredDrives);
    });
}

namespace {
// Loading the library makes the devices reachable through CreateFile.
struct AutoInstall {
    AutoInstall() { InstallDeviceSupport(); }
} autoInstall;
}  // namespace

}  // namespace plat::scsi
