// The device-access service's module: the pipe server that answers controllers on
// "\\.\pipe\qnt_devservice90" (up to three instances waiting for clients, every session a
// state machine driven by completions on one port, three worker threads), the service's
// identity and install step, and the server's start and stop.
//
// Session states: 0 waiting for a client, 1 reading the 20-byte header, 2 reading the
// payload (ops 1, 2, 4) or the command record (op 3), 3 reading the CDB, 4 reading the
// outgoing data, 5 waiting until its user's sessions hold little enough data for the
// command's, 6 that data granted, 10 the operation runs, 11 writing the reply, 99 draining
// an unusable request.
// Completion keys name the session and what completed: the session's serial number (never
// reused) times four, plus 1 for pipe I/O or 2 for device I/O; -1 stops a worker. A packet
// left over from a session that has ended matches no session, even one that now has the
// same address.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/iocp.h"
#include "service/alignedbuffer.h"
#include "service/devservice/policy.h"
#include "service/protocol.h"
#include "service/sptidriver.h"
#include "service/trace.h"

#include <map>

class CKethServiceModule;

// The service's side of one shared-memory session.
class CShmSession {
public:
    CShmSession(CKethServiceModule* module, DWORD index, HANDLE requestEvent, HANDLE completionEvent);
    ~CShmSession();
    CShmSession(const CShmSession&) = delete;
    CShmSession& operator=(const CShmSession&) = delete;
    void CloseSection();

    CKethServiceModule* module;
    CSptiDriver driver;
    HANDLE wait = nullptr;
    DWORD index;
    HANDLE requestEvent;
    HANDLE completionEvent;
    HANDLE section = nullptr;  // the section of the request being served
    DWORD maxTransfer = 0;     // the open drive's largest transfer
};

// One pipe session.
struct _REQ_CONTEXT {
    HANDLE pipe = nullptr;
    BYTE header[devsvc::kHeaderSize] = {};       // request header, reused for the reply header
    BYTE drive[2] = {};                          // ops 1 and 2: letter, second byte
    BYTE record[devsvc::kCdbRecordSize] = {};    // op 3, reused for the reply record
    BYTE virtualDevice[2] = {};                  // op 4: target number, enable flag
    int state = 0;
    DWORD readSoFar = 0;                         // bytes of the current request read
    DWORD toRead = 0;                            // bytes still to read into the current buffer
    BYTE* position = nullptr;                    // where the next read goes
    DWORD drainError = 0;                        // error to report after draining
    DWORD drainLeft = 0;                         // bytes still to drain
    CAlignedBuffer scratch;                      // draining
    CSptiDriver* driver = nullptr;               // owned
    OVERLAPPED pipeIo = {};                      // pipe reads and the connection
    OVERLAPPED deviceIo = {};                    // the session's device command
    _REQ_CONTEXT* next = nullptr;
    _REQ_CONTEXT* prev = nullptr;
};

class CReqContext : public _REQ_CONTEXT {
public:
    CReqContext(CKethServiceModule* module, HANDLE pipeHandle, uint64_t serial);
    virtual ~CReqContext();
    CReqContext(const CReqContext&) = delete;
    CReqContext& operator=(const CReqContext&) = delete;

    devsvc::ServicePipeHeader Header() const;
    devsvc::ServiceCdbRecord Record() const;

    CKethServiceModule* module;
    const uint64_t serial;           // the session's identity in completion keys
    devsvc::ClientIdentity client;   // read from the connection when it is accepted
    DWORD maxTransfer = 0;           // the open drive's largest transfer
    char openLetter = 0;
    bool recordRead = false;   // op 3: the record of the current request was read
    bool commandRan = false;   // op 3: the command went to the drive
    // The reply's writes: the record lives as long as the session, which ends only once
    // the write it carries has completed.
    OVERLAPPED replyIo = {};
    // Since when (steady clock, ms) the session waits for its client: for the next request,
    // or for the rest of one that has begun; 0 while the service works on a request (a
    // command on the drive, a reply being written) or the instance waits for a client.
    std::atomic<int64_t> waitingSince{0};

    // Data of the current command counted against the client's user (users other than
    // root): the bytes its data buffer may hold, from before the buffer is made until the
    // reply has gone (under the module lock).
    DWORD heldData = 0;
    // While waiting for that allowance (state 5): the place in its user's queue (0: not
    // waiting; under the module lock).
    uint64_t dataTicket = 0;

    // The reply being written, in pieces of at most 64 KiB each written on the port.
    struct ReplyPiece {
        const BYTE* bytes = nullptr;
        DWORD count = 0;
        int number = 0;  // names the piece in the trace
    };
    ReplyPiece replyPieces[4];
    int replyPieceCount = 0;
    int replyIndex = 0;
    DWORD replyOffset = 0;   // bytes of the current piece written
    DWORD replyWriting = 0;  // bytes of the write under way
    // Since when (ms) the reply is being written (0: none), and the bytes of it written so
    // far, for the maintenance thread's look at how fast it moves.
    std::atomic<int64_t> replySince{0};
    std::atomic<int64_t> replyMoved{0};
    std::atomic<int> replyPiece{0};
    // The maintenance thread's own: where the window over which the reply's pace is judged
    // began, and how much had moved then.
    int64_t paceWindowAt = 0;
    int64_t paceWindowMoved = 0;
};

class CKethServiceModule {
public:
    static CKethServiceModule& Instance();

    // Sessions: the platform lets one pipe name have 255 instances, three of them waiting
    // for clients. All users other than root together leave kSessionsForRoot for root;
    // each of them can always open kSessionFloor sessions that the others cannot take, and
    // beyond that holds at most kSessionsPerUser in all and a share of the sessions above
    // the floors (UserSessionShare), so that no number of users who take all they can
    // locks another user or root out.
    static constexpr size_t kMaxSessions = 255 - 3;
    static constexpr size_t kSessionsPerUser = 64;
    static constexpr size_t kSessionsForRoot = 8;
    static constexpr size_t kSessionFloor = 4;
    // Data the sessions of one user other than root may hold at once for their commands
    // (each command's data length, outgoing or incoming, from before its buffer is made
    // until its reply has gone). A command beyond it waits until the user's earlier ones
    // have gone, so that stalled uploads or replies of one user keep little of the
    // service's memory.
    static constexpr DWORD kUserDataAllowance = 32u << 20;
    // A reply moves at least kReplyMinPace bytes a second, judged over windows of
    // kReplyPaceWindowMs; a client that takes it slower loses its session.
    static constexpr int64_t kReplyMinPace = 64 * 1024;
    static constexpr int64_t kReplyPaceWindowMs = 4000;

    // Service identity.
    static constexpr UINT kIdsServiceName = 200;
    static constexpr UINT kIdsDisplayName = 201;
    static constexpr UINT kIdsDescriptionJapanese = 202;
    static constexpr UINT kIdsDescription = 1000;
    static std::wstring LoadText(UINT id);

    devsvc::CTraceLog& Trace() { return trace_; }

    // Starts the port, the slot semaphore, the three workers and the listening instances.
    bool StartServer();
    // Stops the workers (within 5000 ms) and destroys every session.
    void StopServer();
    bool Running() const { return port_ != nullptr; }

    // ---- Pipe server -----------------------------------------------------------------------
    bool BeginAsyncSessionWaitMng(const std::string& pipeName);
    bool CreatePipeInstance(const std::string& pipeName);
    void ReadRequestHeader(CReqContext* session);
    void OnIoCompleted(CReqContext* session, DWORD bytes);
    // Begins writing the reply of the current request; the next request is read once it
    // has gone, and the session ends when it cannot be written.
    void SendReply(CReqContext* session, BOOL result, DWORD error);
    void CloseSession(CReqContext*& session);
    // Enables or disables the virtual CD/DVD device of a target number. False with the
    // last error set (259 when no virtual device has that target).
    BOOL EnableVirtualDrive(BYTE target, BYTE enable);

    // ---- Shared-memory server -------------------------------------------------------------
    bool StartShmServer();
    void StopShmServer();
    void OnShmConnect();
    void OnShmRequest(CShmSession* session);
    size_t ShmSessionCount();

    // The pipe name the server listens on ("\\.\pipe\qnt_devservice90").
    static std::string PipeName();
    // How many sessions exist (waiting instances included); for the tests.
    size_t SessionCount();

    // The module lock (guards the session list).
    std::recursive_mutex& Lock() { return lock_; }

private:
    friend class CReqContext;
    void WorkerThread();
    // Once a second while the server runs: listening instances that could not be made are
    // tried again, sessions idle longer than the time-out are closed, and the shared-memory
    // server's global event is made anew when its name no longer leads to it.
    void MaintenanceThread();
    // Ends the sessions whose client has kept the service waiting longer than the idle
    // time-out: their pending read is cancelled, and the worker that takes its packet ends
    // the session as it would for a client that went away.
    void CloseIdleSessions();
    // Ends the replies whose clients take them slower than the pace allows: their write
    // is cancelled, and the worker that takes its packet ends the session.
    void AbandonSlowReplies();
    // Whether a newly accepted client may have a session besides those it holds (under
    // the lock).
    bool WithinShare(const CReqContext* session);
    void RenewShmEventIfLost();
    void OnDeviceCompleted(CReqContext* session, DWORD error);
    // The session a packet belongs to (null for one that has ended).
    CReqContext* FindSession(ULONG_PTR key, const OVERLAPPED* overlapped);
    bool InList(const CReqContext* session);
    void DestroySession(CReqContext* session);  // under the lock
    void DestroyAllSessions();
    // Frees a session once its device command (if one runs) has finished; a command that
    // does not finish within `waitMs` keeps the session's memory for good, since the thread
    // that runs it still writes there.
    void DeleteSession(CReqContext* session, DWORD waitMs);
    // Starts a read of `count` bytes into `buffer` in `state`; false when the session was
    // destroyed. `piece` names the read in the trace.
    bool StartRead(CReqContext* session, BYTE* buffer, DWORD count, int state, int piece);
    bool ContinueRead(CReqContext* session, int piece);
    bool StartDrain(CReqContext* session, DWORD bytes, DWORD error);
    void ReplyAndNext(CReqContext* session, BOOL result, DWORD error);
    // Writes the next part of the reply, or reads the next request once all has gone.
    void WriteReplyOn(CReqContext* session);
    void OnReplyWritten(CReqContext* session, DWORD error, DWORD bytes);
    void OnStateTwo(CReqContext* session);
    // Op 3 once its data is allowed: the buffers, then the CDB.
    void PrepareCommand(CReqContext* session);
    void OnCommandBytes(CReqContext* session);
    // Counts the command's data against its user; false (the session queued, state 5) when
    // the user's sessions already hold too much (under the lock).
    bool ReserveData(CReqContext* session);
    // Gives back what the session's command held, and lets its user's waiting commands go
    // on as far as that allows (under the lock).
    void ReleaseData(CReqContext* session);

    void ReclaimDeadShmSessions();  // under the lock
    void RemoveShmSession(CShmSession* session, bool waitForCallback);

    HANDLE shmEvent_ = nullptr;
    HANDLE shmWait_ = nullptr;
    std::map<DWORD, CShmSession*> shmSessions_;
    HANDLE port_ = nullptr;
    HANDLE slots_ = nullptr;
    std::atomic<bool> stopping_{false};
    uint64_t nextSerial_ = 1;  // under the lock
    uint64_t nextDataTicket_ = 1;  // under the lock
    std::vector<std::thread> workers_;
    // Set while fewer instances listen than the slots allow (making one failed).
    std::atomic<bool> listenersShort_{false};
    std::thread maintenance_;
    std::mutex maintenanceLock_;
    std::condition_variable maintenanceWake_;
    std::mutex shmStartLock_;  // the global event's start, stop and renewal
    std::recursive_mutex lock_;
    _REQ_CONTEXT* sessions_ = nullptr;
    devsvc::PeerPolicy peerPolicy_;
    std::string pipeName_;
    int64_t idleTimeoutMs_ = 0;  // read from the settings at the start
    devsvc::CTraceLog trace_;
};
