/*
 * Sends SCSI commands to an optical drive for a host program, either to a service over a named
 * pipe or straight to the device by pass-through. Connect picks the route from the process-wide
 * settings and makes the lock; OpenDrive then ties the controller to a drive letter. A command
 * takes two calls: GetBufferForSendCdb takes the lock and sizes the buffers, then, once the caller
 * has filled them, SendCdb or SendCdbEx runs the command, leaves sense and data in the same
 * buffers and gives the lock back. Direct device handles come from a counted table shared by the
 * controllers of the process.
 */
#include "service/kethservicectrl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/codepage.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/thread.h"
#include "platform/registry/privprofile.h"
#include "platform/scsi/drives.h"
#include "platform/scsi/ntddscsi.h"

namespace devsvc {
namespace {

constexpr char kSection[] = "D8E60B7E-B36A-4ca1-9CA6-6AFDAADB87BB";
// Applies to one pipe write, not to a whole request: AsyncWriteFile starts a new timer at each
// call, and a command with data takes four writes.
constexpr DWORD kWriteTimeoutMs = 60000;
constexpr DWORD kReplyTimeoutMs = 60000;
// The lock is held for at most one command (its time-out plus the pipe's limits); a
// caller that waits longer than this gives up instead of hanging.
constexpr DWORD kLockWaitMs = 10 * 60 * 1000;
// A direct pass-through that keeps timing out is sent again this many times in all; sent
// again without end, a drive that never stops timing out would hold the caller and the
// controller's lock for good.
constexpr int kDirectTries = 3;
constexpr int kConnectAttempts = 3;

// Held by value: the library is loaded and unloaded many times in one process, and each
// unloading frees them.
ControllerSettings& Settings() {
    static ControllerSettings settings;
    return settings;
}

DWORD ThreadId() { return GetCurrentThreadId(); }

// Either slash at the end of the folder is accepted, otherwise a backslash is added: "C:\App" and
// "C:\App\" give the same path. An empty folder gives the bare name.
std::string JoinFolder(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + name;
}

// Waits for a pipe operation's event or its timer; the wait itself is bounded a little
// beyond the timer in case the timer cannot fire.
DWORD WaitEventOrTimer(HANDLE event, HANDLE timer, DWORD timeoutMs) {
    // The event comes first because the wait reports the lowest signalled index: an operation that
    // finishes just as the timer fires counts as finished, not as timed out.
    HANDLE handles[2] = {event, timer};
    // 60000 gives a bound of 65000. Near the top of the range the sum would wrap round to a short
    // wait, so it is capped at 0xFFFFFFFE, one below the value that means waiting without end.
    const DWORD bound = timeoutMs >= 0xFFFFFFFFu - 5000 ? 0xFFFFFFFEu : timeoutMs + 5000;
    return WaitForMultipleObjects(timer ? 2 : 1, handles, FALSE, bound);
}

// Returns a one-shot, manual-reset timer that the caller must close. Once fired it stays
// signalled, so a single timer can limit a series of waits. On failure the result is null and the
// last error is that of the call that failed.
HANDLE StartTimer(DWORD milliseconds) {
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (!timer) return nullptr;
    LARGE_INTEGER due;
    // A negative due time is relative to now, in units of 100 nanoseconds: 60000 ms becomes
    // -600000000. The cast comes before the multiplication because longer time-outs would overflow
    // 32 bits.
    due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        const DWORD error = GetLastError();
        CloseHandle(timer);
        SetLastError(error);
        return nullptr;
    }
    return timer;
}

// The identity bytes (8 to 35) of the INQUIRY data the host's drive list gives a letter.
bool HostIdentity(char letter, BYTE out[28]) {
    plat::scsi::OpticalDrive drive;
    if (!plat::scsi::FindDrive(letter, &drive)) return false;
    // INQUIRY text fields have a fixed width and are padded with spaces, so the host's strings are
    // brought to that form and can be compared byte for byte. A three-letter vendor gets five
    // spaces; longer text is cut at the field's width. The widths 8, 16 and 4 fill the 28 bytes.
    auto put = [](BYTE* field, size_t width, const std::string& text) {
        std::memset(field, ' ', width);
        std::memcpy(field, text.data(), std::min(width, text.size()));
    };
    put(out, 8, drive.info.vendor);
    put(out + 8, 16, drive.info.product);
    put(out + 24, 4, drive.info.revision);
    return true;
}

}  // namespace

// ---- Settings and trace -------------------------------------------------------------------

ControllerSettings ReadControllerSettings(const std::string& hostFolder, const std::string& tempFolder) {
    ControllerSettings s;
    const std::string ini = JoinFolder(hostFolder, "devservicectl.ini");
    char text[512] = {};
    GetPrivateProfileStringA(kSection, "IO_Direct", "", text, sizeof text, ini.c_str());
    // A missing or empty entry keeps the default of ControllerSettings. A present one becomes 1 or
    // 0, so the file can force direct access or the service, but cannot produce the negative value
    // that the other methods treat as the automatic mode.
    if (text[0]) s.ioDirect = GetPrivateProfileIntA(kSection, "IO_Direct", 0, ini.c_str()) != 0 ? 1 : 0;
    std::memset(text, 0, sizeof text);
    GetPrivateProfileStringA(kSection, "NetQkSvc", "", text, sizeof text, ini.c_str());
    s.machine = text;
    const DWORD attributes = tempFolder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(tempFolder.c_str());
    // Without an existing temporary folder there is nowhere to put the trace, so vllog.ini is not
    // read and the trace fields keep their defaults.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return s;
    const std::string log = JoinFolder(hostFolder, "vllog.ini");
    s.trace = GetPrivateProfileIntA("devservicectl.log", "log", 0, log.c_str()) != 0;
    s.deleteTrace = GetPrivateProfileIntA("devservicectl.log", "del", 1, log.c_str()) != 0;
    s.traceFile = JoinFolder(tempFolder, "devservicectl.log");
    return s;
}

void ApplyControllerSettings(const ControllerSettings& settings) {
    Settings() = settings;
    // Does not depend on the trace switch: traceFile is set whenever the temporary folder is
    // usable, so a log left by an earlier run is removed even when tracing is now off. It must
    // come before Configure receives the path, or the new log could be the one deleted.
    if (!settings.traceFile.empty() && settings.deleteTrace) DeleteFileA(settings.traceFile.c_str());
    ControllerTrace().Configure(settings.trace, settings.trace ? settings.traceFile : std::string());
}

const ControllerSettings& CurrentControllerSettings() { return Settings(); }

CTraceLog& ControllerTrace() {
    static CTraceLog trace;
    return trace;
}

#define TRACE(...) ControllerTrace().Line(__VA_ARGS__)

// ---- CDriveInfoMng ------------------------------------------------------------------------

CDriveInfoMng::CDriveInfoMng() { InitializeCriticalSection(&lock_); }

CDriveInfoMng::~CDriveInfoMng() {
    // Closes what users have not given back, whatever their count, so that no device handle
    // outlives the table.
    for (auto& [letter, entry] : table_) CloseHandle(entry.handle);
    table_.clear();
    DeleteCriticalSection(&lock_);
}

CDriveInfoMng& CDriveInfoMng::Instance() {
    // LoadSettings calls this after ApplyControllerSettings, so the settings and the trace are
    // constructed earlier and, since statics are destroyed in reverse order, outlive the table.
    static CDriveInfoMng manager;
    return manager;
}

// Gives one shared device handle per letter and counts its users; each successful Open needs one
// Close. The table's lock is held across CreateFileW as well, otherwise two threads could both
// miss the entry and open the drive twice. Letters are compared as they are, so 'd' and 'D' are
// separate entries. Failure is reported as null, not INVALID_HANDLE_VALUE, and callers test for
// that.
HANDLE CDriveInfoMng::Open(char letter) {
    EnterCriticalSection(&lock_);
    auto it = table_.find(letter);
    if (it != table_.end()) {
        ++it->second.users;
        HANDLE handle = it->second.handle;
        LeaveCriticalSection(&lock_);
        return handle;
    }
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "\\\\.\\%c:", letter);
    wchar_t path[16] = {};
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, path, 16);
    HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE || !handle) {
        // Saved at once and set again at the end, because tracing and leaving the critical section
        // may change the last error.
        const DWORD error = GetLastError();
        TRACE(L"[0x%08X],Error(%d). ::CreateFile().", ThreadId(), static_cast<int>(error));
        LeaveCriticalSection(&lock_);
        SetLastError(error);
        return nullptr;
    }
    table_[letter] = Entry{1, handle};
    LeaveCriticalSection(&lock_);
    return handle;
}

// Looks the entry up by handle, since that is what a controller keeps. With two users the first
// Close lowers the count to 1 and the device stays open; the second closes it and removes the
// entry. A handle that is not in the table is left alone and gives false.
bool CDriveInfoMng::Close(HANDLE handle) {
    EnterCriticalSection(&lock_);
    bool found = false;
    for (auto it = table_.begin(); it != table_.end(); ++it) {
        if (it->second.handle != handle) continue;
        found = true;
        if (--it->second.users <= 0) {
            CloseHandle(it->second.handle);
            table_.erase(it);
        }
        // Needed for more than speed: after the erase the iterator is no longer valid and the loop
        // must not advance it.
        break;
    }
    LeaveCriticalSection(&lock_);
    return found;
}

int CDriveInfoMng::Users(char letter) {
    EnterCriticalSection(&lock_);
    auto it = table_.find(letter);
    const int users = it == table_.end() ? 0 : it->second.users;
    LeaveCriticalSection(&lock_);
    return users;
}

// ---- The lock -----------------------------------------------------------------------------

CKethServiceCtrl::CAutoMutex::CAutoMutex(HANDLE mutex) : mutex_(mutex) {
    held_ = mutex_ && WaitForSingleObject(mutex_, kLockWaitMs) == WAIT_OBJECT_0;
}

CKethServiceCtrl::CAutoMutex::~CAutoMutex() {
    if (held_) ReleaseMutex(mutex_);
}

// The mutex counts holds per thread, so each hold needs its own GiveLock from the thread that took
// it. An abandoned mutex, whose owner ended without releasing it, still passes to the waiter and
// therefore counts as taken.
bool CKethServiceCtrl::TakeLock() {
    if (!lock_) return true;  // before Connect: nothing to hold
    const DWORD wait = WaitForSingleObject(lock_, kLockWaitMs);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void CKethServiceCtrl::GiveLock() {
    if (lock_) ReleaseMutex(lock_);
}

// ---- Life ---------------------------------------------------------------------------------

CKethServiceCtrl::CKethServiceCtrl() = default;

CKethServiceCtrl::~CKethServiceCtrl() {
    Disconnect();
    cdb_.Free();
    sense_.Free();
    data_.Free();
}

// Really tests for the service only when the settings demand it (ioDirect 0). With direct access
// forced or already in use the answer is 1 without a look at the pipe, and in the automatic mode
// Connect falls back to direct access and succeeds too. A connection made just for the test is
// closed again.
BYTE CKethServiceCtrl::IsServiceRunning() {
    TRACE(L"[0x%08X],CKethServiceCtrl::IsServiceRunning().", ThreadId());
    if (Settings().ioDirect > 0 || direct_ || IsConnected()) return 1;
    if (!Connect()) return 0;
    Sleep(5);
    Disconnect();
    return 1;
}

bool CKethServiceCtrl::OpenPipe() {
    TRACE(L"[0x%08X],CKethServiceCtrl::Connect().", ThreadId());
    const std::string name = ServicePipeName(Settings().machine.c_str());
    std::wstring wide(name.begin(), name.end());
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        HANDLE pipe = plat::OpenNamedPipeClient(wide, GENERIC_READ | GENERIC_WRITE,
                                                FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH);
        if (pipe != INVALID_HANDLE_VALUE && pipe) {
            pipe_ = pipe;
            TRACE(L"[0x%08X],HANDLE: 0x%08X", ThreadId(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(pipe)));
            return true;
        }
        const DWORD error = GetLastError();
        TRACE(L"[0x%08X],Error(%d). CreateFile(). cnt=%d", ThreadId(), static_cast<int>(error), attempt);
        // In the automatic mode a service that does not exist at all is not waited for.
        if (Settings().ioDirect < 0 && error == ERROR_FILE_NOT_FOUND) {
            SetLastError(error);
            break;
        }
        // The pause falls between attempts, not after the last, so three failures cost about 200
        // ms of sleeping. The error is set again afterwards so that the caller sees the failed
        // open's code.
        if (attempt < kConnectAttempts) Sleep(100);
        SetLastError(error);
    }
    return false;
}

// The sign of ioDirect decides the route: positive is direct without trying the pipe, 0 is the
// service or failure, negative tries the service and falls back to direct. A result of 1 therefore
// does not prove that a pipe is open.
BYTE CKethServiceCtrl::Connect() {
    if (Settings().ioDirect > 0) {
        direct_ = true;
    } else if (IsConnected()) {
        // Nothing more to do here: an open pipe implies that the lock exists, because the pipe is
        // dropped again when the lock cannot be made.
        return 1;
    } else if (direct_) {
        // Already working without the service (automatic mode).
    } else if (!OpenPipe()) {
        if (Settings().ioDirect == 0) return 0;
        direct_ = true;
    }
    // The lock survives DropConnection, so reconnecting after a pipe error keeps the existing one.
    // It has no name and guards this controller alone, not others in the process.
    if (!lock_) {
        lock_ = CreateMutexW(nullptr, FALSE, nullptr);
        if (!lock_) {
            const DWORD error = GetLastError();
            TRACE(L"[0x%08X],Error(%d). CreateMutex().", ThreadId(), static_cast<int>(error));
            DropConnection();
            SetLastError(error);
            return 0;
        }
    }
    return 1;
}

// Called whenever an exchange fails part way. The pipe carries a plain sequence of bytes, and
// after a partial write or an unexpected reply there is no way to find the start of the next
// message; a new connection is the way back in step. With no pipe open it changes nothing, and it
// leaves the lock and any direct handle in place.
void CKethServiceCtrl::DropConnection() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
        CancelIo(pipe_);
        CloseHandle(pipe_);
    }
    pipe_ = INVALID_HANDLE_VALUE;
}

BYTE CKethServiceCtrl::Disconnect() {
    // Taken before anything is closed, so that a command running on another thread can finish with
    // its handles. The result is kept because the mutex may be released further down only if this
    // wait obtained it.
    const bool held = TakeLock();
    CloseDirect();
    if (IsConnected()) {
        TRACE(L"[0x%08X],CKethServiceCtrl::Disconnect(). HANDLE:0x%08X", ThreadId(),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(pipe_)));
        DropConnection();
    }
    letter_ = 0;
    // The automatic mode looks for the service again at the next Connect.
    if (Settings().ioDirect < 0) direct_ = false;
    if (lock_) {
        if (held) ReleaseMutex(lock_);
        CloseHandle(lock_);
        lock_ = nullptr;
    }
    return 1;
}

// ---- Pipe I/O -----------------------------------------------------------------------------

bool CKethServiceCtrl::AsyncWriteFile(HANDLE event, const void* bytes, DWORD count, int step) {
    HANDLE timer = StartTimer(kWriteTimeoutMs);
    if (!timer) {
        TRACE(L"[0x%08X],Error. AsyncWriteFile() %d", ThreadId(), step);
        DropConnection();
        return false;
    }
    std::unique_ptr<void, decltype(&CloseHandle)> timerGuard(timer, &CloseHandle);
    // Succeeds without touching the pipe. With empty writes out of the way, a finished write of 0
    // bytes below can be taken as a broken pipe.
    if (count == 0) return true;
    OVERLAPPED ov = {};
    ov.hEvent = event;
    DWORD done = 0;
    if (!WriteFile(pipe_, bytes, count, &done, &ov) && GetLastError() != ERROR_IO_PENDING) {
        TRACE(L"[0x%08X],Error(%d). WriteFile()", ThreadId(), static_cast<int>(GetLastError()));
        TRACE(L"[0x%08X],Error. AsyncWriteFile() %d", ThreadId(), step);
        DropConnection();
        return false;
    }
    const DWORD wait = WaitEventOrTimer(event, timer, kWriteTimeoutMs);
    bool ok = false;
    if (wait == WAIT_OBJECT_0) {
        if (!GetOverlappedResult(pipe_, &ov, &done, FALSE)) {
            TRACE(L"[0x%08X],Error(%d). GetOverlappedResult()", ThreadId(), static_cast<int>(GetLastError()));
        } else if (done == 0) {
            TRACE(L"[0x%08X],PIPE Broken.", ThreadId());
        } else {
            // The event is manual-reset and serves the next step of the exchange too; the wait
            // itself does not clear it.
            ResetEvent(event);
            ok = true;
        }
    } else if (wait == WAIT_ABANDONED || wait == WAIT_ABANDONED + 1) {
        TRACE(L"[0x%08X],WAIT_ABANDONED", ThreadId());
    } else {
        TRACE(L"[0x%08X],Write TimeOut:%d", ThreadId(), static_cast<int>(kWriteTimeoutMs));
        // The system still refers to ov, which lives in this stack frame, until the write has
        // ended. The cancelled write is therefore waited for, up to 5 seconds, before returning.
        CancelIo(pipe_);
        GetOverlappedResultEx(pipe_, &ov, &done, 5000, FALSE);
    }
    if (!ok) {
        TRACE(L"[0x%08X],Error. AsyncWriteFile() %d", ThreadId(), step);
        DropConnection();
    }
    return ok;
}

bool CKethServiceCtrl::AsyncReadFile(void* buffer, HANDLE event, DWORD count, DWORD* total, DWORD timeoutMs,
                                     const wchar_t* step) {
    *total = 0;
    // One timer covers the whole read, however many pieces it arrives in, so a slow trickle of
    // bytes cannot extend the time-out.
    HANDLE timer = StartTimer(timeoutMs);
    if (!timer) {
        TRACE(L"[0x%08X],Error(%d). CreateWaitableTimer()", ThreadId(), static_cast<int>(GetLastError()));
        TRACE(L"[0x%08X],Error. AsyncReadFile() %ls", ThreadId(), step);
        DropConnection();
        return false;
    }
    std::unique_ptr<void, decltype(&CloseHandle)> timerGuard(timer, &CloseHandle);
    BYTE* at = static_cast<BYTE*>(buffer);
    DWORD got = 0;
    bool ok = true;
    // A pipe may deliver less than was asked for, so reading goes on until count bytes are in. If
    // 20 of 36 bytes arrive, the next pass asks for 16 and stores them at offset 20. A count of 0
    // succeeds without reading.
    while (got < count) {
        OVERLAPPED ov = {};
        ov.hEvent = event;
        DWORD done = 0;
        if (!ReadFile(pipe_, at + got, count - got, &done, &ov) && GetLastError() != ERROR_IO_PENDING) {
            TRACE(L"[0x%08X],Error(%d). ReadFile()", ThreadId(), static_cast<int>(GetLastError()));
            ok = false;
            break;
        }
        const DWORD wait = WaitEventOrTimer(event, timer, timeoutMs);
        if (wait == WAIT_OBJECT_0) {
            if (!GetOverlappedResult(pipe_, &ov, &done, FALSE)) {
                const DWORD error = GetLastError();
                if (error == ERROR_BROKEN_PIPE) {
                    TRACE(L"[0x%08X],PIPE Broken.", ThreadId());
                    // After a broken pipe the total is reported as 0, even if some bytes had
                    // arrived; after a time-out it keeps the bytes received so far.
                    got = 0;
                } else {
                    TRACE(L"[0x%08X],Error(%d). GetOverlappedResult()", ThreadId(), static_cast<int>(error));
                }
                ok = false;
                break;
            }
            if (done == 0) {
                TRACE(L"[0x%08X],PIPE Broken.", ThreadId());
                got = 0;
                ok = false;
                break;
            }
            ResetEvent(event);
            got += done;
            continue;
        }
        if (wait == WAIT_ABANDONED || wait == WAIT_ABANDONED + 1) {
            TRACE(L"[0x%08X],WAIT_ABANDONED", ThreadId());
        } else {
            TRACE(L"[0x%08X],Read TimeOut:%d", ThreadId(), static_cast<int>(timeoutMs));
        }
        // The read must not land in the buffer after this returns.
        CancelIo(pipe_);
        GetOverlappedResultEx(pipe_, &ov, &done, 5000, FALSE);
        ok = false;
        break;
    }
    *total = got;
    if (!ok) {
        if (got == 0) TRACE(L"[0x%08X],Broken Pipe", ThreadId());
        TRACE(L"[0x%08X],Error. AsyncReadFile() %ls", ThreadId(), step);
        DropConnection();
    }
    return ok;
}

// Sends a header and a two-byte payload, then reads a reply that is a header alone. True means
// that the reply was well formed, not that the service did what was asked: callers must look at
// reply->result and reply->error. The caller holds the lock, as two exchanges on one pipe would
// mix their bytes.
bool CKethServiceCtrl::ShortExchange(BYTE operation, BYTE first, BYTE second, ServicePipeHeader* reply) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    std::unique_ptr<void, decltype(&CloseHandle)> eventGuard(event, &CloseHandle);
    BYTE header[kHeaderSize];
    EncodeHeader(ShortRequestHeader(operation), header);
    const BYTE payload[kShortPayloadSize] = {first, second};
    if (!AsyncWriteFile(event, header, kHeaderSize, 1)) return false;
    if (!AsyncWriteFile(event, payload, kShortPayloadSize, 2)) return false;
    BYTE in[kHeaderSize];
    DWORD got = 0;
    if (!AsyncReadFile(in, event, kHeaderSize, &got, kReplyTimeoutMs, L"1")) return false;
    DecodeHeader(in, sizeof in, reply);
    if (!CheckShortReply(*reply, operation)) {
        // A reply that announces anything else leaves the stream out of step.
        TRACE(L"[0x%08X],Error. Bad reply (%d,%d,%u)", ThreadId(), reply->kind, reply->operation,
              static_cast<unsigned>(reply->totalLength));
        DropConnection();
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// ---- Drives -------------------------------------------------------------------------------

bool CKethServiceCtrl::OpenDirect(char letter) {
    // The controller gives up its previous handle first, so it holds at most one. If the new open
    // fails, it is left with none.
    CloseDirect();
    directHandle_ = CDriveInfoMng::Instance().Open(letter);
    return directHandle_ != nullptr;
}

void CKethServiceCtrl::CloseDirect() {
    if (directHandle_) CDriveInfoMng::Instance().Close(directHandle_);
    directHandle_ = nullptr;
}

// Asks the service's drive for its INQUIRY data and compares bytes 8 to 35 with the host's, 36 - 8
// = 28 bytes. PipeCommand is called directly because OpenDrive already holds the lock: SendCdbEx
// releases one hold more than it takes and would give OpenDrive's away. The shared buffers are
// resized and overwritten, so nothing in them survives opening a drive.
bool CKethServiceCtrl::ServiceDriveMatches(char letter) {
    BYTE expected[28];
    if (!HostIdentity(letter, expected)) return true;  // nothing to compare with
    BYTE cdb[6] = {0x12, 0, 0, 0, 36, 0};
    if (!cdb_.Resize(6) || !sense_.Resize(18) || !data_.Resize(36)) return false;
    std::memcpy(cdb_.Data(), cdb, 6);
    BYTE status = 0, senseOut = 0;
    DWORD dataOut = 0;
    if (!PipeCommand(6, 18, 36, false, &status, &senseOut, &dataOut) || status != 0 || dataOut < 36) return false;
    return std::memcmp(data_.Data() + 8, expected, sizeof expected) == 0;
}

BYTE CKethServiceCtrl::OpenDrive(char letter) {
    CAutoMutex guard(lock_);
    TRACE(L"[0x%08X],CKethServiceCtrl::OpenDrive(%c:\\).", ThreadId(), letter);
    if (direct_) {
        letter_ = 0;
        if (!OpenDirect(letter)) return 0;
        letter_ = letter;
        return 1;
    }
    if (!IsConnected()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    // A direct handle may remain from an earlier fallback. SendCdbEx prefers such a handle to the
    // pipe, so it has to go before the service's drive is used.
    CloseDirect();
    ServicePipeHeader reply;
    if (!ShortExchange(kOpOpenDrive, static_cast<BYTE>(letter), 0, &reply)) return 0;
    if (reply.result != 0) {
        letter_ = letter;
        if (ServiceDriveMatches(letter)) return 1;
        // The comparison also fails when the pipe broke during it. That is reported as a failure,
        // not answered with direct access.
        if (!IsConnected()) return 0;
        // The service's drive at this letter is another one (or does not answer): the
        // host's own drive is used directly.
        TRACE(L"[0x%08X],CKethServiceCtrl::OpenDrive(%c:\\). Not the host's drive.", ThreadId(), letter);
        ServicePipeHeader closed;
        if (!ShortExchange(kOpCloseDrive, static_cast<BYTE>(letter), 0, &closed)) return 0;
    } else {
        TRACE(L"[0x%08X],Error(%d). CKethServiceCtrl::OpenDrive().", ThreadId(), static_cast<int>(reply.error));
    }
    letter_ = 0;
    if (!OpenDirect(letter)) {
        // If the service did open its drive and only the comparison failed, the local open's error
        // is the useful one; if the service refused, its own error is passed on.
        SetLastError(reply.result ? GetLastError() : reply.error);
        return 0;
    }
    letter_ = letter;
    return 1;
}

BYTE CKethServiceCtrl::CloseDrive() {
    CAutoMutex guard(lock_);
    TRACE(L"[0x%08X],CKethServiceCtrl::CloseDrive().", ThreadId());
    // With a direct handle in use the service has no drive open for this controller: either its
    // open was refused or OpenDrive closed it again. Nothing is sent, even if the pipe is
    // connected.
    if (direct_ || directHandle_) {
        CloseDirect();
        letter_ = 0;
        return 1;
    }
    if (!IsConnected()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    ServicePipeHeader reply;
    if (!ShortExchange(kOpCloseDrive, static_cast<BYTE>(letter_), 0, &reply)) return 0;
    if (reply.result == 0) {
        TRACE(L"[0x%08X],Error(%d). CKethServiceCtrl::CloseDrive().", ThreadId(), static_cast<int>(reply.error));
        SetLastError(reply.error);
        return 0;
    }
    letter_ = 0;
    return 1;
}

BYTE CKethServiceCtrl::EnableVirDrvDevice(BYTE target, BYTE enable) {
    CAutoMutex guard(lock_);
    TRACE(L"[0x%08X],CKethServiceCtrl::EnableVirDrvDevice(%c,%d).", ThreadId(), target, enable);
    if (direct_) {
        // No virtual CD/DVD device exists on this system.
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    // The pipe is used even when the current drive was opened directly as a fallback, since the
    // request concerns the service and not that drive.
    if (!IsConnected()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return 0;
    }
    ServicePipeHeader reply;
    if (!ShortExchange(kOpVirtualDevice, target, enable, &reply)) return 0;
    if (reply.result == 0) {
        TRACE(L"[0x%08X],Error(%d). CKethServiceCtrl::EnableVirDrvDevice().", ThreadId(),
              static_cast<int>(reply.error));
        SetLastError(reply.error);
        return 0;
    }
    return 1;
}

// In seconds, for later commands. Direct access hands the value to the driver; over the pipe it
// goes into the request, and the wait for the reply adds a minute: 30 gives 30 * 1000 + 60000 =
// 90000 ms.
void CKethServiceCtrl::SetTimeout(DWORD seconds) { timeout_ = seconds; }

// ---- Commands -----------------------------------------------------------------------------

BYTE CKethServiceCtrl::GetBufferForSendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, BYTE** cdb,
                                           BYTE** sense, BYTE** data) {
    // On success the lock is still held on return, so that no other thread can change the buffers
    // while the caller fills them. The same thread must follow with one SendCdb or SendCdbEx,
    // which gives this hold back. A failed call keeps no hold.
    if (!TakeLock()) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    TRACE(L"[0x%08X],CKethServiceCtrl::GetBufferForSendCdb(%d,%d,%d,...)", ThreadId(), cdbLength, senseLength,
          static_cast<int>(dataLength));
    auto fail = [&](const wchar_t* what, DWORD size) -> BYTE {
        TRACE(L"[0x%08X],Error. %ls CreateBuffer. size=%d", ThreadId(), what, static_cast<int>(size));
        GiveLock();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    };
    // A length of 0 leaves that buffer as it was and does not write the caller's pointer. The same
    // goes for sense and data below.
    if (cdbLength) {
        if (!cdb_.Resize(cdbLength)) return fail(L"CDB", cdbLength);
        if (cdb) *cdb = cdb_.Data();
    }
    if (senseLength) {
        if (!sense_.Resize(senseLength)) return fail(L"SENSE", senseLength);
        if (sense) *sense = sense_.Data();
    }
    if (dataLength) {
        if (!data_.Resize(dataLength)) return fail(L"DATA", dataLength);
        if (data) *data = data_.Data();
    }
    return 1;
}

BYTE CKethServiceCtrl::SendCdb(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut,
                               BYTE* senseReturned, DWORD* dataReturned) {
    // The SCSI status is dropped here. A result of 1 can go with a command the drive rejected, so
    // a caller that must tell the difference needs SendCdbEx or the returned sense.
    BYTE status = 0;
    return SendCdbEx(cdbLength, senseLength, dataLength, dataOut, &status, senseReturned, dataReturned);
}

BYTE CKethServiceCtrl::SendCdbEx(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* status,
                                 BYTE* senseReturned, DWORD* dataReturned) {
    // GetBufferForSendCdb left one hold, this makes two, and both are released at the end. Every
    // branch reaches that point, refused lengths included, so a command that is never sent does
    // not leave the lock taken.
    const bool held = TakeLock();
    BYTE result = 0;
    // The lengths must fit the buffers GetBufferForSendCdb made, and the command's form.
    if (cdbLength < 1 || cdbLength > kMaxCdbLength || senseLength > kMaxSenseLength || cdbLength > cdb_.Size() ||
        senseLength > sense_.Size() || dataLength > data_.Size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (direct_ || directHandle_) {
        // A direct handle wins over a connected pipe: after OpenDrive's fallback both exist, and
        // the service's drive is not the one wanted.
        result = DirectCommand(cdbLength, senseLength, dataLength, dataOut, status, senseReturned, dataReturned);
    } else if (!IsConnected()) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
    } else {
        result = PipeCommand(cdbLength, senseLength, dataLength, dataOut, status, senseReturned, dataReturned);
    }
    // Its own hold and the one GetBufferForSendCdb kept.
    const DWORD error = GetLastError();
    if (held) GiveLock();
    GiveLock();
    SetLastError(error);
    return result;
}

BYTE CKethServiceCtrl::PipeCommand(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut, BYTE* status,
                                   BYTE* senseReturned, DWORD* dataReturned) {
    // The request goes out as header, record, CDB and, if the record's flags say so, data. The
    // reply comes back as header, record, sense and data. A failed read or write ends the
    // connection, because the rest of the message could not be told from the next one.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return 0;
    std::unique_ptr<void, decltype(&CloseHandle)> eventGuard(event, &CloseHandle);
    ServicePipeHeader header;
    ServiceCdbRecord record;
    CdbRequest(cdbLength, senseLength, dataLength, dataOut, timeout_, &header, &record);
    BYTE headerBytes[kHeaderSize], recordBytes[kCdbRecordSize];
    EncodeHeader(header, headerBytes);
    EncodeCdbRecord(record, recordBytes);
    if (!AsyncWriteFile(event, headerBytes, kHeaderSize, 1)) return 0;
    if (!AsyncWriteFile(event, recordBytes, kCdbRecordSize, 2)) return 0;
    if (!AsyncWriteFile(event, cdb_.Data(), cdbLength, 3)) return 0;
    ControllerTrace().Dump(Prefix() + L",>CDB", cdb_.Data(), cdbLength);
    if (record.flags & kFlagData) {
        if (!AsyncWriteFile(event, data_.Data(), dataLength, 4)) return 0;
        ControllerTrace().Dump(Prefix() + L",>DATA", data_.Data(), std::min<DWORD>(dataLength, 20));
    }
    // The header first: a service that refused the request answers with it alone.
    const DWORD replyTimeout = static_cast<DWORD>(std::min<unsigned long long>(
        static_cast<unsigned long long>(timeout_) * 1000 + 60000, 0xFFFFFFF0ull));
    // Holds the reply's header first and its record afterwards, so kCdbRecordSize must not be
    // smaller than kHeaderSize.
    BYTE in[kCdbRecordSize];
    DWORD got = 0;
    if (!AsyncReadFile(in, event, kHeaderSize, &got, replyTimeout, L"1,2")) return 0;
    ServicePipeHeader reply;
    DecodeHeader(in, kHeaderSize, &reply);
    // A refusal is complete with its header. Nothing is left unread, so the pipe stays in step and
    // the connection is kept, unlike after the malformed reply below.
    if (reply.kind == kKindReply && reply.operation == kOpRunCdb && reply.totalLength == kHeaderSize &&
        reply.result == 0) {
        TRACE(L"[0x%08X],Error(%d). ExecuteCommand::SendCdb().", ThreadId(), static_cast<int>(reply.error));
        SetLastError(reply.error);
        return 0;
    }
    if (reply.kind != kKindReply || reply.operation != kOpRunCdb || reply.totalLength < kCdbPrefixSize) {
        TRACE(L"[0x%08X],Error. Bad reply (%d,%d,%u)", ThreadId(), reply.kind, reply.operation,
              static_cast<unsigned>(reply.totalLength));
        DropConnection();
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    if (!AsyncReadFile(in, event, kCdbRecordSize, &got, replyTimeout, L"1,2")) return 0;
    ServiceCdbRecord replyRecord;
    DecodeCdbRecord(in, kCdbRecordSize, &replyRecord);
    DWORD senseBytes = 0, dataBytes = 0;
    // Must come before the reads into sense_ and data_, since senseBytes and dataBytes decide how
    // much is written there.
    if (!CheckCdbReply(reply, replyRecord, record, &senseBytes, &dataBytes)) {
        // A reply announcing more than was asked for, or what it does not carry, cannot be
        // read safely: the connection ends.
        TRACE(L"[0x%08X],Error. Bad reply (%u,%d,%u,%u)", ThreadId(), static_cast<unsigned>(reply.totalLength),
              replyRecord.flags, static_cast<unsigned>(replyRecord.senseLength),
              static_cast<unsigned>(replyRecord.dataLength));
        DropConnection();
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    *status = reply.scsiStatus;
    // The returned lengths are written only when there is something to return. Callers should set
    // them to 0 beforehand, as ServiceDriveMatches does.
    if (senseBytes) {
        if (!AsyncReadFile(sense_.Data(), event, senseBytes, &got, kReplyTimeoutMs, L"3")) return 0;
        *senseReturned = static_cast<BYTE>(senseBytes);
        ControllerTrace().Dump(Prefix() + L",<SENSE", sense_.Data(), senseBytes);
    }
    if (dataBytes) {
        if (!AsyncReadFile(data_.Data(), event, dataBytes, &got, kReplyTimeoutMs, L"4")) return 0;
        *dataReturned = dataBytes;
        ControllerTrace().Dump(Prefix() + L",<DATA", data_.Data(), std::min<DWORD>(dataBytes, 20));
        // Data that arrived counts as success whatever reply.result says; without data that field
        // decides. The status and any sense have been handed over in both cases.
        return 1;
    }
    if (reply.result != 0) return 1;
    TRACE(L"[0x%08X],Error(%d). ExecuteCommand::SendCdb().", ThreadId(), static_cast<int>(reply.error));
    SetLastError(reply.error);
    return 0;
}

BYTE CKethServiceCtrl::DirectCommand(BYTE cdbLength, BYTE senseLength, DWORD dataLength, bool dataOut,
                                     BYTE* status, BYTE* senseReturned, DWORD* dataReturned) {
    if (!directHandle_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The block holds the pass-through structure, the sense area and 3 spare bytes. The sense area
    // is 10 bytes larger than asked for: 18 gives 28, so the block is the structure plus 31 bytes.
    const DWORD senseArea = static_cast<BYTE>(senseLength + 10);
    const DWORD senseOffset = sizeof(SCSI_PASS_THROUGH_DIRECT);
    const DWORD size = senseOffset + senseArea + 3;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    SCSI_PASS_THROUGH_DIRECT r = {};
    r.Length = sizeof(r);
    r.TargetId = 1;
    r.CdbLength = cdbLength;
    r.SenseInfoLength = static_cast<UCHAR>(senseArea);
    // A command without data also goes out as DATA_IN, with length 0 and a null buffer.
    r.DataIn = dataOut ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
    r.DataTransferLength = dataLength;
    r.TimeOutValue = timeout_;
    r.DataBuffer = dataLength ? data_.Data() : nullptr;
    r.SenseInfoOffset = senseOffset;
    // Cdb has room for 16 bytes. The length was checked against kMaxCdbLength in SendCdbEx, so
    // that limit must not grow beyond 16.
    std::memcpy(r.Cdb, cdb_.Data(), cdbLength);
    BOOL ok = FALSE;
    for (int attempt = 1; attempt <= kDirectTries; ++attempt) {
        // The block is both input and output, so a failed try may have changed it; each try starts
        // from the untouched r. Only a time-out is tried again, and with a 30-second limit three
        // tries can take about 90 seconds.
        std::memset(block.get(), 0, size);
        std::memcpy(block.get(), &r, sizeof(r));
        DWORD returned = 0;
        ok = DeviceIoControl(directHandle_, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.get(), size, block.get(), size,
                             &returned, nullptr);
        if (ok || GetLastError() != ERROR_SEM_TIMEOUT) break;
    }
    if (!ok) {
        const DWORD error = GetLastError();
        TRACE(L"[0x%08X],Error(%d). ::DeviceIoControl().", ThreadId(), static_cast<int>(error));
        SetLastError(error);
        return 0;
    }
    SCSI_PASS_THROUGH_DIRECT after;
    // Copied out because the block is a plain byte array; the driver has put the status and the
    // actual lengths into its copy of the structure.
    std::memcpy(&after, block.get(), sizeof(after));
    ControllerTrace().Dump(Prefix() + L",>CDB", cdb_.Data(), cdbLength);
    *status = after.ScsiStatus;
    *dataReturned = after.DataTransferLength;
    if (after.ScsiStatus == 0 && dataLength)
        ControllerTrace().Dump(Prefix() + L",<DATA", data_.Data(), std::min<DWORD>(dataLength, 20));
    // With 18 bytes asked for, a driver that reports 28 yields 18 and one that reports 14 yields
    // 14. If no sense was asked for, *senseReturned is not written.
    if (senseLength && sense_.Data()) {
        // The bytes copied, at most the caller's length: the plain sense-info length can be up
        // to ten bytes beyond it, and a caller reading that many would read past its buffer.
        const DWORD returned = std::min<DWORD>(after.SenseInfoLength, senseLength);
        if (returned) {
            std::memcpy(sense_.Data(), block.get() + senseOffset, returned);
            ControllerTrace().Dump(Prefix() + L",<SENSE", sense_.Data(), returned);
        }
        *senseReturned = static_cast<BYTE>(returned);
    }
    // Means that the driver carried the command out, not that the drive accepted it: a non-zero
    // SCSI status also ends here, and the caller has to check *status.
    return 1;
}

}  // namespace devsvc
