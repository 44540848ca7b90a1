// The controller interface of the device-access service, shared by the controller library
// ("devservicectl.dll", libdevservicectl.so here) and every caller that loads it (the
// recording library's drive layer, the set-up helper). The order of the virtual operations
// is the contract between the library and its callers; both sides compile from this one
// header.
//
// Results are one byte: 1 true, 0 false. CDB and sense lengths are 8-bit, data lengths
// 32-bit.
#pragma once

#include "platform/base/types.h"

class IQkSvcCtrl {
public:
    // 0: true when the service answers (or the direct mode is on, or the controller is
    //    connected).
    virtual BYTE IsServiceRunning() = 0;
    // 1: true when connected.
    virtual BYTE Connect() = 0;
    // 2: always true.
    virtual BYTE Disconnect() = 0;
    // 3: true when the drive at the letter (one ASCII byte) is open.
    virtual BYTE OpenDrive(char letter) = 0;
    // 4: true when closed.
    virtual BYTE CloseDrive() = 0;
    // 5: sizes the buffers of the next command and hands out their addresses (an address
    //    whose length is 0 is not written). On success the controller's lock stays held
    //    until the following SendCdb or SendCdbEx of the same thread.
    virtual BYTE GetBufferForSendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, BYTE** cdb, BYTE** sense,
                                     BYTE** data) = 0;
    // 6: runs the command in the buffers; true when it succeeded. The SCSI status is not
    //    returned (SendCdbEx gives it). The two outputs are written only when sense bytes
    //    or data came back.
    virtual BYTE SendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* senseReturned,
                         DWORD* dataReturned) = 0;

protected:
    ~IQkSvcCtrl() = default;
};

class IQkSvcCtrl2 : public IQkSvcCtrl {
public:
    // 7: enables (flag non-zero) or disables the virtual CD/DVD device of a target number.
    virtual BYTE EnableVirDrvDevice(BYTE target, BYTE enable) = 0;

protected:
    ~IQkSvcCtrl2() = default;
};

class IKethServiceCtrl : public IQkSvcCtrl2 {
public:
    // 8: the time-out in seconds of the following commands.
    virtual void SetTimeout(DWORD seconds) = 0;

protected:
    ~IKethServiceCtrl() = default;
};

class IKethServiceCtrl2 : public IKethServiceCtrl {
public:
    // 9: as SendCdb, and the drive's SCSI status byte (0 GOOD, 2 CHECK CONDITION, 8 BUSY...)
    //    into `status`.
    virtual BYTE SendCdbEx(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* status,
                           BYTE* senseReturned, DWORD* dataReturned) = 0;

protected:
    ~IKethServiceCtrl2() = default;
};

// The controller of devservicecompat (the shared-memory protocol): the first eight slots as
// above, then its own two. A caller knows the library by its version information
// (InternalName "devservicecompat", kCompatControllerName) and calls slot 9 for the
// time-out; slot 8 takes no argument there.
inline constexpr char kCompatControllerName[] = "devservicecompat";
class ICompatServiceCtrl : public IQkSvcCtrl2 {
public:
    // 8: true when the older service generation runs.
    virtual BYTE IsComaptible() = 0;
    // 9: the time-out in seconds of the following commands.
    virtual void SetTimeout(DWORD seconds) = 0;

protected:
    ~ICompatServiceCtrl() = default;
};

// The second base of a controller object: the library destroys the object through it.
class IObject {
public:
    virtual ~IObject() = default;
    virtual int Reserved() { return 0; }
};

// The two exports of the controller library, looked up by name ("CreateQkSvcCtrl",
// "DeleteQkSvcCtrl"; ordinals 1 and 2). The pointer CreateQkSvcCtrl returns addresses the
// whole chain: a caller that needs slot 9 converts it to IKethServiceCtrl2.
typedef IQkSvcCtrl* (*CreateQkSvcCtrlFunc)();
typedef void (*DeleteQkSvcCtrlFunc)(IQkSvcCtrl* controller);
