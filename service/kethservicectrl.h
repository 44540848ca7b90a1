// The device-access service's controller: the object devservicectl hands out. It connects
// to the service over its pipe and relays drive opening, commands and virtual-device
// requests; in the direct mode it sends the commands to the drive itself, in the host's
// own process, with the user's rights.
//
// Modes ("devservicectl.ini" beside the host program, section
// "D8E60B7E-B36A-4ca1-9CA6-6AFDAADB87BB"):
//   IO_Direct absent  automatic: the service when it answers, else the direct mode
//   IO_Direct=0       the service only
//   IO_Direct=1       the direct mode only
// In the pipe mode OpenDrive confirms the service's drive by one INQUIRY against the
// host's own drive list and opens directly a drive the service cannot open or knows under
// another letter.
#pragma once

#include <map>
#include <string>

#include "platform/base/types.h"
#include "platform/kernel/sync.h"
#include "service/alignedbuffer.h"
#include "service/protocol.h"
#include "service/qksvcctrl.h"
#include "service/trace.h"

namespace devsvc {

struct ControllerSettings {
    int ioDirect = -1;          // -1 absent (automatic), 0 the service only, 1 direct only
    std::string machine;        // "NetQkSvc": machine name in the pipe name (empty: ".")
    bool trace = false;         // "vllog.ini" [devservicectl.log] log
    bool deleteTrace = true;    // ... del
    std::string traceFile;      // "devservicectl.log" in the temporary folder
};

// Reads the settings files of `hostFolder` (the host program's folder) and names the trace
// file in `tempFolder` (trace off when that is not a folder).
ControllerSettings ReadControllerSettings(const std::string& hostFolder, const std::string& tempFolder);
// Makes the settings the process's (what the library does when it loads); deletes the old
// trace file when asked to.
void ApplyControllerSettings(const ControllerSettings& settings);
const ControllerSettings& CurrentControllerSettings();
CTraceLog& ControllerTrace();

// The process-wide table of drive handles of the direct mode: one handle per letter,
// shared by every controller that opens it, closed when the last one gives it back.
class CDriveInfoMng {
public:
    CDriveInfoMng();
    virtual ~CDriveInfoMng();
    CDriveInfoMng(const CDriveInfoMng&) = delete;
    CDriveInfoMng& operator=(const CDriveInfoMng&) = delete;

    // The drive's handle (opened on first use); null when it cannot be opened.
    HANDLE Open(char letter);
    // Gives a handle back; true when it was in the table.
    bool Close(HANDLE handle);
    // Users of a letter's handle (0 when not open).
    int Users(char letter);

    static CDriveInfoMng& Instance();

private:
    struct Entry {
        int users = 0;
        HANDLE handle = nullptr;
    };
    CRITICAL_SECTION lock_;
    std::map<char, Entry> table_;
};

class CKethServiceCtrl final : public IKethServiceCtrl2, public IObject {
public:
    CKethServiceCtrl();
    ~CKethServiceCtrl() override;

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
    void SetTimeout(DWORD seconds) override;
    BYTE SendCdbEx(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* status,
                   BYTE* senseReturned, DWORD* dataReturned) override;

    // State, for the tests and the trace.
    bool IsConnected() const { return pipe_ != INVALID_HANDLE_VALUE; }
    bool InDirectMode() const { return direct_; }
    bool DriveIsDirect() const { return directHandle_ != nullptr; }
    char OpenLetter() const { return letter_; }
    HANDLE Lock() const { return lock_; }

    // Holds the controller's lock for a scope (nothing without a lock).
    class CAutoMutex {
    public:
        explicit CAutoMutex(HANDLE mutex);
        ~CAutoMutex();
        CAutoMutex(const CAutoMutex&) = delete;
        CAutoMutex& operator=(const CAutoMutex&) = delete;
        bool Held() const { return held_; }

    private:
        HANDLE mutex_;
        bool held_ = false;
    };

private:
    bool TakeLock();
    void GiveLock();
    // Ends the pipe connection after a transport failure (the lock stays).
    void DropConnection();
    bool OpenPipe();
    bool AsyncWriteFile(HANDLE event, const void* bytes, DWORD count, int step);
    bool AsyncReadFile(void* buffer, HANDLE event, DWORD count, DWORD* total, DWORD timeoutMs, const wchar_t* step);
    // One request of operation 1, 2 or 4; true with the reply header when the exchange
    // worked (whatever its result).
    bool ShortExchange(BYTE operation, BYTE first, BYTE second, ServicePipeHeader* reply);
    BYTE PipeCommand(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* status,
                     BYTE* senseReturned, DWORD* dataReturned);
    BYTE DirectCommand(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* status,
                       BYTE* senseReturned, DWORD* dataReturned);
    // Whether the drive the service opened answers INQUIRY as the host's drive at `letter`.
    bool ServiceDriveMatches(char letter);
    bool OpenDirect(char letter);
    void CloseDirect();
    std::wstring Prefix() const { return CTraceLog::ThreadPrefix(); }

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE lock_ = nullptr;
    DWORD timeout_ = 2;
    char letter_ = 0;
    CAlignedBuffer cdb_;
    CAlignedBuffer sense_;
    CAlignedBuffer data_;
    HANDLE directHandle_ = nullptr;
    bool direct_ = false;  // the controller works without the service
};

}  // namespace devsvc
