// The device-access service's client controller as the drive layer uses it: the interface
// exported by "devservicectl.dll" (CreateQkSvcCtrl / DeleteQkSvcCtrl), and the loader that
// finds the controller library beside the recording library.
//
// The service and its controller library implement this interface; they include this
// header so both sides keep one definition of it.
#pragma once

#include "platform/base/types.h"

class IQkSvcCtrl {
public:
    // 1 when the service runs.
    virtual int IsServiceRunning() = 0;
    // Low byte non-zero on success.
    virtual BOOL Connect() = 0;
    virtual void Disconnect() = 0;
    virtual BOOL OpenDrive(char letter) = 0;
    // Non-zero on success.
    virtual BOOL CloseDrive() = 0;
    // Buffers for the next command: CDB, sense data and data of the given lengths.
    virtual BOOL GetBufferForSendCdb(DWORD cdbLength, DWORD senseLength, DWORD dataLength, BYTE** cdb, BYTE** sense,
                                     BYTE** data) = 0;
    // Sends the command in the buffers; low byte non-zero on success. The lengths of the
    // sense data and data that came back are written to the two outputs.
    virtual BOOL SendCdb(DWORD cdbLength, DWORD senseLength, DWORD dataLength, BOOL dataOut, DWORD* senseReturned,
                         DWORD* dataReturned) = 0;
    // An operation of the controller that the drive layer does not call.
    virtual BOOL Reserved() = 0;
    virtual void SetTimeout(DWORD seconds) = 0;

protected:
    ~IQkSvcCtrl() = default;
};

typedef IQkSvcCtrl* (*CreateQkSvcCtrlFunc)();
typedef void (*DeleteQkSvcCtrlFunc)(IQkSvcCtrl* controller);

// A loaded controller with the module it came from.
struct ServiceCtrlHandle {
    HMODULE module = nullptr;
    IQkSvcCtrl* controller = nullptr;
    DeleteQkSvcCtrlFunc destroy = nullptr;
};

// 1 only when the controller library loads from the recording library's folder, exports
// both functions, gives a controller and that controller reports the service running.
BOOL IsDevServiceRunning(HMODULE libraryModule);
// Loads the controller library and creates a controller; false (nothing kept loaded)
// without either export or without a controller.
bool LoadServiceCtrl(HMODULE libraryModule, ServiceCtrlHandle* out);
// Deletes the controller (when there is one) and unloads its library.
void UnloadServiceCtrl(ServiceCtrlHandle* handle);
