// A stand-in for the device-access service's controller library, for the drive layer's
// tests: it answers the controller interface by sending the commands straight to the
// drive-table devices, and hands back the drive's status as the real one does.
#include <memory>
#include <vector>

#include "burnengine/drive/servicectl.h"
#include "platform/scsi/drives.h"

namespace {

class FakeController final : public IKethServiceCtrl2, public IObject {
public:
    BYTE IsServiceRunning() override { return 1; }
    BYTE Connect() override { return 1; }
    BYTE Disconnect() override { return 1; }
    BYTE OpenDrive(char letter) override {
        device_ = plat::scsi::OpenDrive(letter);
        return device_ ? 1 : 0;
    }
    BYTE CloseDrive() override {
        device_.reset();
        return 1;
    }
    BYTE GetBufferForSendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, BYTE** cdb, BYTE** sense,
                             BYTE** data) override {
        cdb_.assign(cdbLength, 0);
        sense_.assign(senseLength, 0);
        data_.assign(dataLength, 0);
        if (cdbLength) *cdb = cdb_.data();
        if (senseLength) *sense = sense_.data();
        if (dataLength) *data = data_.data();
        return 1;
    }
    BYTE SendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* senseReturned,
                 DWORD* dataReturned) override {
        BYTE status = 0;
        return SendCdbEx(cdbLength, senseLength, dataLength, dataOut, &status, senseReturned, dataReturned);
    }
    BYTE EnableVirDrvDevice(BYTE, BYTE) override { return 0; }
    void SetTimeout(DWORD seconds) override { timeout_ = seconds; }
    BYTE SendCdbEx(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* status,
                   BYTE* senseReturned, DWORD* dataReturned) override {
        if (!device_ || cdbLength > 16 || cdbLength > cdb_.size() || senseLength > sense_.size() ||
            dataLength > data_.size())
            return 0;
        plat::scsi::Request request;
        for (DWORD i = 0; i < cdbLength; ++i) request.cdb[i] = cdb_[i];
        request.cdbLength = static_cast<uint8_t>(cdbLength < 6 ? 6 : cdbLength);
        request.direction = dataLength == 0 ? plat::scsi::DataDirection::None
                            : dataOut      ? plat::scsi::DataDirection::Out
                                           : plat::scsi::DataDirection::In;
        request.data = data_.data();
        request.dataLength = dataLength;
        request.timeoutMs = timeout_ * 1000;
        plat::scsi::Result result;
        if (!device_->Execute(request, result)) return 0;
        *status = result.targetStatus;
        *dataReturned = result.transferred;
        if (result.targetStatus == 2 && senseLength) {
            DWORD n = senseLength < result.senseLength ? senseLength : result.senseLength;
            for (DWORD i = 0; i < n; ++i) sense_[i] = result.sense[i];
            *senseReturned = static_cast<BYTE>(n);
        }
        return 1;
    }

private:
    std::shared_ptr<plat::scsi::Device> device_;
    std::vector<BYTE> cdb_, sense_, data_;
    DWORD timeout_ = 60;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IQkSvcCtrl* CreateQkSvcCtrl() { return new FakeController; }

extern "C" __attribute__((visibility("default"))) void DeleteQkSvcCtrl(IQkSvcCtrl* controller) {
    if (controller) delete static_cast<IObject*>(static_cast<FakeController*>(controller));
}
