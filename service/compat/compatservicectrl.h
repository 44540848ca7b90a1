// devservicecompat's controller: the controller interface of devservicectl over the
// service's shared-memory protocol (service/devservice/shmprotocol.h). Its first eight
// operations are devservicectl's; slot 8 tells whether the older service generation runs
// and slot 9 sets the command time-out (2 seconds until then).
#pragma once

#include <mutex>
#include <string>

#include "platform/base/types.h"
#include "service/qksvcctrl.h"

class CCompatServiceCtrl : public ICompatServiceCtrl, public IObject {
public:
    // How long Connect waits for the service's confirmation.
    static constexpr DWORD kConnectWaitMs = 10000;

    CCompatServiceCtrl() = default;
    ~CCompatServiceCtrl() override;

    BYTE IsServiceRunning() override;
    BYTE Connect() override;
    BYTE Disconnect() override;
    BYTE OpenDrive(char letter) override;
    BYTE CloseDrive() override;
    BYTE GetBufferForSendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, BYTE** cdb, BYTE** sense,
                             BYTE** data) override;
    BYTE SendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* senseReturned,
                 DWORD* dataReturned) override;
    BYTE EnableVirDrvDevice(BYTE target, BYTE enable) override;
    BYTE IsComaptible() override;
    void SetTimeout(DWORD seconds) override { timeout_ = seconds; }

    bool IsConnected() const { return requestEvent_ != nullptr; }
    DWORD SessionIndex() const { return index_; }
    DWORD Timeout() const { return timeout_; }

private:
    // A request section of `size` bytes (zeroed), mapped.
    struct Request {
        HANDLE section = nullptr;
        BYTE* view = nullptr;
        DWORD size = 0;
        DWORD cdbArea = 0, senseArea = 0, dataArea = 0;
    };
    bool CreateShareMemory(DWORD size, Request* request);
    void FreeRequest(Request* request);
    // Signals the request and waits for the answer; the result byte (0 also when the
    // service went away or did not answer in time), with its error as the last error.
    BYTE Exchange(Request* request);
    bool WaitForService();
    BYTE Simple(DWORD operation, BYTE first, BYTE second, DWORD size, bool locked);
    void CloseSession();

    HANDLE requestEvent_ = nullptr;
    HANDLE completionEvent_ = nullptr;
    HANDLE aliveEvent_ = nullptr;
    DWORD index_ = 0;
    Request kept_;      // from GetBufferForSendCdb to SendCdb
    DWORD timeout_ = 2;
    std::recursive_mutex lock_;
};
