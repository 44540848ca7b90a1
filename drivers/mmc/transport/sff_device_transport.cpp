#include "drivers/mmc/transport/sff_device_transport.h"

#include <algorithm>
#include <cstring>

namespace {

// The ASPI-style host-adapter status of a failed transfer.
DWORD AdapterStatusOf(plat::scsi::HostStatus host) {
    using plat::scsi::HostStatus;
    switch (host) {
        case HostStatus::NoConnect: return kSffHaSelectionTimeout;
        case HostStatus::BadTarget: return kSffHaSelectionTimeout;
        case HostStatus::Timeout: return kSffHaCommandTimeout;
        case HostStatus::BusBusy: return kSffHaTimeout;
        case HostStatus::Aborted: return kSffHaMessageReject;
        case HostStatus::ParityError: return kSffHaParityError;
        case HostStatus::Reset: return kSffHaBusReset;
        default: return 0x04;  // an adapter error without a finer status
    }
}

}  // namespace

void SffDeviceTransport::Attach(SffCommandBlock* block, bool scsiBus) {
    const plat::scsi::DeviceInfo& info = device_->Info();
    block->attached = 1;
    block->adapter = info.hostAdapter;
    block->target = info.targetId;
    block->lun = info.lun;
    std::memset(block->vendorIdRaw, ' ', 8);
    std::memset(block->productIdRaw, ' ', 16);
    std::memset(block->revision, ' ', 4);
    std::memcpy(block->vendorIdRaw, info.vendor.data(), std::min<size_t>(info.vendor.size(), 8));
    std::memcpy(block->productIdRaw, info.product.data(), std::min<size_t>(info.product.size(), 16));
    std::memcpy(block->revision, info.revision.data(), std::min<size_t>(info.revision.size(), 4));
    block->vendorIdRaw[8] = block->productIdRaw[16] = block->revision[4] = '\0';
    block->senseData = block->senseBuffer;
    block->senseLength = 14;
    block->transport = this;
    block->externalBridge = info.bus == plat::scsi::BusType::Usb ? 1 : 0;
    block->scsiBus = scsiBus ? 1 : 0;
}

DWORD SffDeviceTransport::ExecuteCommand(SffCommandBlock* block) {
    block->status = 0;
    block->statusExtra = 0;
    block->adapterStatus = 0;
    block->senseValid = 0;
    if (!device_ || block->cdbLength == 0 || block->cdbLength > sizeof(block->cdb)) {
        block->adapterStatus = 0x04;
        return kSffErrHostAdapter;
    }
    plat::scsi::Request request;
    std::memcpy(request.cdb, block->cdb, block->cdbLength);
    // Targets that take only packet commands get every block as 12 bytes.
    request.cdbLength = block->scsiBus ? block->cdbLength : 12;
    switch (block->direction) {
        case kSffDirIn:
        case kSffDirIn2: request.direction = plat::scsi::DataDirection::In; break;
        case kSffDirOut:
        case kSffDirOut2: request.direction = plat::scsi::DataDirection::Out; break;
        default: request.direction = plat::scsi::DataDirection::None; break;
    }
    if (request.direction != plat::scsi::DataDirection::None) {
        if (!block->data && block->byteCount) {
            block->adapterStatus = 0x04;
            return kSffErrHostAdapter;
        }
        request.data = static_cast<uint8_t*>(block->data);
        request.dataLength = block->byteCount;
    }
    plat::scsi::Result result;
    bool sent = device_->Execute(request, result);
    if (!sent || result.host != plat::scsi::HostStatus::Ok) {
        block->adapterStatus = AdapterStatusOf(result.host);
        return kSffErrHostAdapter;
    }
    if (result.targetStatus != 0) {
        BYTE* sense = block->senseData ? block->senseData : block->senseBuffer;
        size_t n = std::min<size_t>(result.senseLength, sizeof(block->senseBuffer));
        std::memset(sense, 0, sizeof(block->senseBuffer));
        std::memcpy(sense, result.sense, n);
        block->senseValid = n > 0 ? 1 : 0;
        block->status = result.targetStatus;
        return kSffErrCheckCondition;
    }
    return 0;
}
