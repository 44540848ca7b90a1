// A stand-in for the device-access service's controller library, for the drive layer's
// tests: it answers IQkSvcCtrl by sending the commands straight to the drive-table devices.
#include <memory>
#include <vector>

#include "burnengine/drive/servicectl.h"
#include "platform/scsi/drives.h"

namespace {

class FakeController final : public IQkSvcCtrl {
public:
    int IsServiceRunning() override { return 1; }
    BOOL Connect() override { return TRUE; }
    void Disconnect() override {}
    BOOL OpenDrive(char letter) override {
        device_ = plat::scsi::OpenDrive(letter);
        return device_ ? TRUE : FALSE;
    }
    BOOL CloseDrive() override {
        device_.reset();
        return TRUE;
    }
    BOOL GetBufferForSendCdb(DWORD cdbLength, DWORD senseLength, DWORD dataLength, BYTE** cdb, BYTE** sense,
                             BYTE** data) override {
        cdb_.assign(cdbLength, 0);
        sense_.assign(senseLength, 0);
        data_.assign(dataLength, 0);
        *cdb = cdb_.data();
        *sense = sense_.data();
        *data = data_.data();
        return TRUE;
    }
    BOOL SendCdb(DWORD cdbLength, DWORD senseLength, DWORD dataLength, BOOL dataOut, DWORD* senseReturned,
                 DWORD* dataReturned) override {
        if (!device_ || cdbLength > 16 || cdbLength > cdb_.size() || dataLength > data_.size()) return FALSE;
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
        if (!device_->Execute(request, result)) return FALSE;
        *senseReturned = 0;
        *dataReturned = result.transferred;
        if (result.targetStatus == 2) {
            DWORD n = senseLength < result.senseLength ? senseLength : result.senseLength;
            for (DWORD i = 0; i < n && i < sense_.size(); ++i) sense_[i] = result.sense[i];
            *senseReturned = n;
        }
        return TRUE;
    }
    BOOL Reserved() override { return FALSE; }
    void SetTimeout(DWORD seconds) override { timeout_ = seconds; }

private:
    std::shared_ptr<plat::scsi::Device> device_;
    std::vector<BYTE> cdb_, sense_, data_;
    DWORD timeout_ = 60;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IQkSvcCtrl* CreateQkSvcCtrl() { return new FakeController; }

extern "C" __attribute__((visibility("default"))) void DeleteQkSvcCtrl(IQkSvcCtrl* controller) {
    delete static_cast<FakeController*>(controller);
}
