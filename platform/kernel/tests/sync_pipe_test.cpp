// Named pipes, completion ports and overlapped I/O within one process.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/tests/sync_echo_server.h"

namespace {

// Fails at once with INVALID_HANDLE_VALUE when there is no free instance, leaving the reason in
// GetLastError; callers that can meet a busy pipe must retry. With flags left at 0 the handle is
// synchronous, so client reads and writes in these tests pass a null OVERLAPPED and block until
// done.
HANDLE OpenClient(const wchar_t* name, DWORD flags = 0) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The defaults give a duplex byte pipe with room for four instances. Tests that use a completion
// port add FILE_FLAG_OVERLAPPED to openMode, and those that need the name to be full after one
// server pass 1 for instances.
HANDLE MakeServer(const wchar_t* name, DWORD openMode = PIPE_ACCESS_DUPLEX, DWORD pipeMode = PIPE_TYPE_BYTE,
                  DWORD instances = 4) {
    return CreateNamedPipeW(name, openMode, pipeMode, instances, 0, 0, 100, nullptr);
}

TEST(SyncPipe, ByteRequestReplyAndClientFirstConnect) {
    const wchar_t* name = L"\\\\.\\pipe\\Sync.Basic";
    HANDLE server = MakeServer(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Names compare without regard to case, as on Windows.
    HANDLE client = OpenClient(L"\\\\.\\PIPE\\sync.basic");
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    // The client got in before this call, so FALSE with ERROR_PIPE_CONNECTED means a working
    // connection. A server that treated it as a failure would drop a good client.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(client, "hello", 5, &n, nullptr));
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(server, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "hello");
    ASSERT_TRUE(WriteFile(server, "ok", 2, &n, nullptr));
    DWORD avail = 0;
    // With no buffer the peek just counts. The two bytes stay queued, which is why the read after
    // it still returns "ok".
    ASSERT_TRUE(PeekNamedPipe(client, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 2u);
    ASSERT_TRUE(ReadFile(client, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "ok");
    EXPECT_TRUE(FlushFileBuffers(server));  // everything written has been read

    plat::PipeClientCredentials creds;
    ASSERT_TRUE(plat::GetNamedPipeClientCredentials(server, &creds));
    // Both ends live in this process, so the peer's ids are our own. The query answers for the
    // server end and is refused on the client's handle.
    EXPECT_EQ(creds.uid, ::getuid());
    EXPECT_EQ(creds.pid, ::getpid());
    EXPECT_FALSE(plat::GetNamedPipeClientCredentials(client, &creds));

    // The name's folder is open to the owner only.
    struct stat st {};
    // The pipe was created as "Sync.Basic", yet its folder is looked up in lower case: names are
    // folded before they reach the case-sensitive file system.
    ASSERT_EQ(::stat((plat::PipeFolder() + "/sync.basic").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Client gone: the server reads the end of the pipe, writes find nobody.
    CloseHandle(client);
    // The error depends on the stage. While the server still holds the broken connection, reads
    // give ERROR_BROKEN_PIPE and writes ERROR_NO_DATA; once DisconnectNamedPipe has dropped it, a
    // read gives ERROR_PIPE_NOT_CONNECTED.
    EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(WriteFile(server, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    EXPECT_TRUE(DisconnectNamedPipe(server));
    EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
    CloseHandle(server);
    // The last instance gone, the name is gone.
    EXPECT_EQ(OpenClient(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SyncPipe, MessageModeKeepsBoundariesAndReportsMoreData) {
    const wchar_t* name = L"\\\\.\\pipe\\sync.message";
    HANDLE server = MakeServer(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = OpenClient(name);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD mode = PIPE_READMODE_MESSAGE;
    // A client handle starts in byte read mode even on a message pipe. Without this switch the
    // short read below would not report ERROR_MORE_DATA.
    ASSERT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
    DWORD n = 0;
    std::string big(100, 'a');
    // A different last byte shows where the tail lands: after 10 of the 100 bytes are taken, the
    // other 90 fill buf[0] to buf[89], so the 'z' must be at index 89.
    big[99] = 'z';
    ASSERT_TRUE(WriteFile(server, big.data(), 100, &n, nullptr));
    ASSERT_TRUE(WriteFile(server, "next", 4, &n, nullptr));
    char buf[128];
    DWORD left = 0;
    // The peek copies 10 bytes without consuming them. What is left counts the first message
    // alone, 100 - 10 = 90; the 4 bytes of "next" are not added.
    ASSERT_TRUE(PeekNamedPipe(client, buf, 10, &n, nullptr, &left));
    EXPECT_EQ(left, 90u);
    // FALSE here still delivers data: n is 10 and the rest of the message stays for the next read.
    // A caller must check for ERROR_MORE_DATA before it gives up on the pipe.
    EXPECT_FALSE(ReadFile(client, buf, 10, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(n, 10u);
    ASSERT_TRUE(ReadFile(client, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 90u);
    EXPECT_EQ(buf[89], 'z');
    ASSERT_TRUE(ReadFile(client, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "next");
    // Message read mode on a byte pipe is refused.
    HANDLE bytePipe = MakeServer(L"\\\\.\\pipe\\sync.bytes");
    EXPECT_FALSE(SetNamedPipeHandleState(bytePipe, &mode, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(bytePipe);
    CloseHandle(client);
    CloseHandle(server);
}

TEST(SyncPipe, BusyMissingAndBadNames) {
    const wchar_t* name = L"\\\\.\\pipe\\sync.busy";
    // A name that does not exist is told apart from one that is merely busy: here
    // ERROR_FILE_NOT_FOUND, further down ERROR_SEM_TIMEOUT.
    EXPECT_FALSE(WaitNamedPipeW(name, 10));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE server = MakeServer(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    EXPECT_EQ(MakeServer(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    // The instance counts as free although the server has not called ConnectNamedPipe. The wait
    // reserves nothing; the instance is taken by the OpenClient that follows.
    EXPECT_TRUE(WaitNamedPipeW(name, 100));
    HANDLE first = OpenClient(name);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenClient(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    EXPECT_FALSE(WaitNamedPipeW(name, 30));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(MakeServer(L"pipe-without-prefix"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    // A name cannot reach outside the pipe folder.
    HANDLE odd = MakeServer(L"\\\\.\\pipe\\..\\..\\escape");
    // The name is accepted, not refused, so the check is on where it ends up: nothing may appear
    // at the path its ".." parts would lead to from the pipe folder.
    ASSERT_NE(odd, INVALID_HANDLE_VALUE);
    struct stat st {};
    EXPECT_NE(::stat((plat::PipeFolder() + "/../../escape").c_str(), &st), 0);
    CloseHandle(odd);
    CloseHandle(first);
    CloseHandle(server);
}

TEST(SyncPort, TimeoutPostAndClose) {
    // INVALID_HANDLE_VALUE as the file makes a port with no handle tied to it. Failure is a null
    // return here, not INVALID_HANDLE_VALUE as with pipes.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    ASSERT_NE(port, nullptr);
    DWORD bytes = 1;
    ULONG_PTR key = 1;
    // Starts out non-null so that the timeout is seen to clear it. Callers depend on this: FALSE
    // with a null record means no packet was taken, FALSE with a record means a packet for a
    // failed operation.
    OVERLAPPED* ov = reinterpret_cast<OVERLAPPED*>(1);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 20));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(ov, nullptr);
    OVERLAPPED mine{};
    // The port hands back the count, key and record pointer as posted, without reading them. The
    // packet is queued by the time the call returns, so a timeout of 0 is enough to fetch it.
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 7, 42, &mine));
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(key, 42u);
    EXPECT_EQ(ov, &mine);
    // Closing the port releases a waiting thread.
    std::thread waiter([&] {
        DWORD b;
        ULONG_PTR k;
        OVERLAPPED* o;
        // The 5 second limit keeps a port that fails to wake its waiters from hanging the run; the
        // error would then be WAIT_TIMEOUT and the check below would fail.
        EXPECT_FALSE(GetQueuedCompletionStatus(port, &b, &k, &o, 5000));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ABANDONED_WAIT_0));
    });
    // Lets the waiter enter its wait first. Were the port closed before that, the thread would be
    // calling on a closed handle, which is the different case tested after the join.
    Sleep(30);
    CloseHandle(port);
    waiter.join();
    EXPECT_FALSE(PostQueuedCompletionStatus(port, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SyncPipe, OverlappedReadsThroughPortEventAndCancel) {
    const wchar_t* name = L"\\\\.\\pipe\\sync.overlapped";
    HANDLE server = MakeServer(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Ties the server to a new port under key 5, before the first overlapped call, so that the
    // connect's completion is queued there as well.
    HANDLE port = CreateIoCompletionPort(server, nullptr, 5, 0);
    ASSERT_NE(port, nullptr);
    OVERLAPPED connect{};
    // No client exists yet, so the connect stays pending. The record must stay in place until its
    // packet comes out, which the OpenClient below brings about.
    EXPECT_FALSE(ConnectNamedPipe(server, &connect));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    HANDLE client = OpenClient(name);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* ov;
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 2000));
    EXPECT_EQ(ov, &connect);
    EXPECT_EQ(key, 5u);

    // A read that waits, then completes through the port and its event.
    char buf[32];
    OVERLAPPED rd{};
    // Manual reset matters: the wait on this event leaves it set, so GetOverlappedResult, which is
    // then told to wait, finds it signalled too.
    rd.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(server, buf, sizeof buf, nullptr, &rd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // The record's Internal field carries the state: STATUS_PENDING while the read is under way,
    // its final code afterwards.
    EXPECT_EQ(rd.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
    EXPECT_FALSE(GetOverlappedResult(server, &rd, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    DWORD n;
    WriteFile(client, "data!", 5, &n, nullptr);
    EXPECT_EQ(WaitForSingleObject(rd.hEvent, 2000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(server, &rd, &bytes, TRUE));
    EXPECT_EQ(bytes, 5u);
    // The event and the port both report the same read. This packet has to be taken off even
    // though the result is already known, or the next dequeue would return it in place of a later
    // one.
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 2000));
    EXPECT_EQ(ov, &rd);

    // A read that finishes at once still queues its packet.
    WriteFile(client, "more", 4, &n, nullptr);
    // Gives the bytes time to arrive, so that the read below finds them waiting and returns TRUE
    // instead of going pending.
    Sleep(20);
    EXPECT_TRUE(ReadFile(server, buf, sizeof buf, &n, &rd));
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 2000));
    EXPECT_EQ(bytes, 4u);

    // Cancelled reads complete with ERROR_OPERATION_ABORTED.
    EXPECT_FALSE(ReadFile(server, buf, sizeof buf, nullptr, &rd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // The connect finished long ago, so cancelling by its record finds nothing and leaves the
    // pending read alone. CancelIo below names no record and ends that read.
    EXPECT_FALSE(CancelIoEx(server, &connect));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_TRUE(CancelIo(server));
    // FALSE although a packet was dequeued: the return value and last error are those of the read
    // itself, and the non-null record says which one it was.
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 2000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(ov, &rd);

    // A peer that goes away mid-message fails the pending read with ERROR_BROKEN_PIPE.
    EXPECT_FALSE(ReadFile(server, buf, sizeof buf, nullptr, &rd));
    CloseHandle(client);
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 2000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(ov, &rd);
    // Internal ends up with the same Win32 code that GetLastError gives, so code reading the
    // record directly can compare it with ERROR_ constants.
    EXPECT_EQ(rd.Internal, static_cast<ULONG_PTR>(ERROR_BROKEN_PIPE));
    CloseHandle(rd.hEvent);
    CloseHandle(server);
    CloseHandle(port);
}

// An overlapped read that ends within the call, on a handle tied to a port: success and a
// message longer than the buffer complete as usual (record, event, packet); a failure (the
// peer gone) is only the call's return, with no packet that could arrive after the caller
// has freed its record, and no event.
TEST(SyncPipe, OperationsThatEndAtOnceAndTheirPackets) {
    // One row sets up the pipe and its client, then describes the outcome of a single server call.
    // Result and packet are separate columns because FALSE does not settle the matter:
    // ERROR_MORE_DATA still queues a packet, ERROR_BROKEN_PIPE at once does not.
    struct Case {
        const char* name;
        DWORD pipeMode;
        const char* sent;  // by the client before the server's call
        // For a write this is the number of bytes taken from "ping", so it must not go past that
        // literal; for a read it must fit the 16-byte buffer.
        DWORD size;        // the server's buffer
        bool peerGone;
        bool write;        // the server writes instead of reading
        BOOL result;
        DWORD error;
        // Stands for the event as well, since the two are expected to come together or not at all.
        bool packet;
    } cases[] = {
        {"data waiting", PIPE_TYPE_BYTE, "abc", 16, false, false, TRUE, 0, true},
        {"message longer than the buffer", PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, "abcdef", 2, false, false,
         FALSE, ERROR_MORE_DATA, true},
        {"peer gone", PIPE_TYPE_BYTE, "", 16, true, false, FALSE, ERROR_BROKEN_PIPE, false},
        {"peer gone after a message", PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, "", 16, true, false, FALSE,
         ERROR_BROKEN_PIPE, false},
        {"write to a peer that is gone", PIPE_TYPE_BYTE, "", 4, true, true, FALSE, ERROR_NO_DATA, false},
        {"write taken at once", PIPE_TYPE_BYTE, "", 4, false, true, TRUE, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wchar_t* name = L"\\\\.\\pipe\\sync.atonce";
        // With a limit of one instance and the same name in each round, a server left open by one
        // case would make the next creation fail with ERROR_PIPE_BUSY.
        HANDLE server = MakeServer(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, c.pipeMode, 1);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        HANDLE port = CreateIoCompletionPort(server, nullptr, 9, 0);
        ASSERT_NE(port, nullptr);
        OVERLAPPED connect{};
        EXPECT_FALSE(ConnectNamedPipe(server, &connect));
        HANDLE client = OpenClient(name);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        DWORD bytes = 0, n = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        // Takes the connect's packet off the port, so that whatever is dequeued after the call
        // under test belongs to that call.
        ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 2000));
        ASSERT_EQ(ov, &connect);
        if (*c.sent) {
            ASSERT_TRUE(WriteFile(client, c.sent, static_cast<DWORD>(std::strlen(c.sent)), &n, nullptr));
        }
        if (c.peerGone) CloseHandle(client);
        Sleep(30);  // what the client did has arrived
        char buffer[16] = {};
        OVERLAPPED io{};
        io.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        const BOOL result = c.write ? WriteFile(server, "ping", c.size, nullptr, &io)
                                    : ReadFile(server, buffer, c.size, nullptr, &io);
        // Read before any other call can change it. Success is recorded as 0 to match the table,
        // since the last error means nothing after TRUE.
        const DWORD error = result ? 0 : GetLastError();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, c.error);
        // The event was created unset and a timeout of 0 just polls it, so a signalled state can
        // have come from this operation alone.
        EXPECT_EQ(WaitForSingleObject(io.hEvent, 0), c.packet ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << "the event";
        // The 100 ms leave time for a packet that should not come. For "abcdef" read into 2 bytes,
        // dequeued is FALSE, ov is &io and the error is ERROR_MORE_DATA, the same as the call
        // gave.
        const BOOL dequeued = GetQueuedCompletionStatus(port, &bytes, &key, &ov, 100);
        if (c.packet) {
            EXPECT_EQ(ov, &io);
            EXPECT_EQ(dequeued ? 0 : GetLastError(), c.error);
        } else {
            EXPECT_EQ(ov, nullptr) << "no packet after a failure at once";
            // The failure is still written to the record, even though neither packet nor event
            // follows.
            EXPECT_EQ(io.Internal, static_cast<ULONG_PTR>(c.error));
        }
        CloseHandle(io.hEvent);
        // In the peer-gone cases the client was closed before the call; closing its handle a
        // second time could hit an unrelated object.
        if (!c.peerGone) CloseHandle(client);
        CloseHandle(server);
        CloseHandle(port);
    }
}

// A server's write larger than the peer takes goes out in part and waits. Cancelling it
// ends it at once (the bytes that went are reported), so that its owner, a session that
// ends because its peer reads too slowly, may free the record: closing the pipe later, or
// the peer reading on, writes nothing more into it. A byte stream goes on after the part
// that went; a message-type peer would hold half a message, and loses the connection.
TEST(SyncPipe, CancelledPartialWriteLeavesItsRecordAlone) {
    struct Case {
        const char* name;
        DWORD pipeMode;
        bool streamGoesOn;
    } cases[] = {
        {"byte type", PIPE_TYPE_BYTE, true},
        {"message type", PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wchar_t* name = L"\\\\.\\pipe\\sync.partial";
        HANDLE server = MakeServer(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, c.pipeMode, 1);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        HANDLE port = CreateIoCompletionPort(server, nullptr, 3, 0);
        ASSERT_NE(port, nullptr);
        // The server never calls ConnectNamedPipe here; the client's open makes the connection.
        // The port therefore has no connect packet, and the first one on it is the write's.
        HANDLE client = OpenClient(name);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);

        // The session that owns the write's record and data.
        struct Session {
            OVERLAPPED io{};
            // 8u << 20 is 8,388,608 bytes, more than the pipe takes while nobody reads, which is
            // what makes the write stop part way and stay pending.
            std::vector<char> data = std::vector<char>(8u << 20, 'w');
        };
        auto session = std::make_unique<Session>();
        const DWORD size = static_cast<DWORD>(session->data.size());
        ASSERT_FALSE(WriteFile(server, session->data.data(), size, nullptr, &session->io));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        ASSERT_TRUE(CancelIoEx(server, &session->io)) << GetLastError();
        // Checked straight after the cancel with no wait in between: the record has to be final
        // when CancelIoEx returns, or its owner could not free it then.
        ASSERT_EQ(session->io.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED)) << "ended by the cancel";
        // The part that had already gone out. It varies with the system's buffering, so the test
        // requires less than the full size and uses the figure as the amount the peer must find.
        const DWORD sent = static_cast<DWORD>(session->io.InternalHigh);
        EXPECT_LT(sent, size);
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        // The cancelled write still yields its one packet, already queued, hence the timeout of 0.
        EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
        EXPECT_EQ(ov, &session->io);

        // The session is gone; its memory holds something else now.
        OVERLAPPED reused;
        // A recognisable byte pattern: a late completion writing its status or count into the
        // record would disturb it and show in the memcmp after the server is closed.
        std::memset(&reused, 0xA5, sizeof reused);
        std::memcpy(&session->io, &reused, sizeof reused);
        // The data changes as well. If the pipe went on sending from this buffer, the peer would
        // receive 'x' bytes and the count of 'w' would fall short.
        session->data.assign(session->data.size(), 'x');

        if (c.streamGoesOn) {
            // The peer reads what went, then what the server writes next.
            std::vector<char> in(sent + 4);
            // A byte stream may hand over less than was asked, so this keeps reading until it has
            // end bytes or a read fails or returns none. It must not ask beyond end, as a read
            // with nothing queued would block.
            auto readUpTo = [&](DWORD end) {
                DWORD got = 0, n = 0;
                while (got < end && ReadFile(client, in.data() + got, end - got, &n, nullptr) && n) got += n;
                return got;
            };
            // Emptying the pipe first makes room, so that the server's next write can go through
            // at once.
            ASSERT_EQ(readUpTo(sent), sent);
            DWORD n = 0;
            ASSERT_TRUE(WriteFile(server, "next", 4, &n, nullptr));
            DWORD got = sent;
            while (got < in.size() && ReadFile(client, in.data() + got, static_cast<DWORD>(in.size()) - got, &n, nullptr) && n)
                got += n;
            ASSERT_EQ(got, in.size());
            // The four bytes of "next" must follow directly on the cut-off part, with nothing
            // lost, repeated or slipped in between.
            EXPECT_EQ(std::string(in.end() - 4, in.end()), "next");
            EXPECT_EQ(std::count(in.begin(), in.end() - 4, 'w'), static_cast<long>(sent));
        } else {
            char in[64];
            DWORD n = 0;
            // The peer gets an error and not the fragment, so it cannot mistake half a message for
            // a whole one.
            EXPECT_FALSE(ReadFile(client, in, sizeof in, &n, nullptr));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
        }
        // The client stays open while the server closes, as closing is the last point at which an
        // unfinished write could still complete into the record or queue a second packet.
        CloseHandle(server);
        EXPECT_EQ(std::memcmp(&session->io, &reused, sizeof reused), 0) << "a completion came after the cancel";
        EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &ov, 0));
        EXPECT_EQ(ov, nullptr);
        CloseHandle(client);
        CloseHandle(port);
    }
}

// Peers that connect and never send their handshake byte are held for a few seconds each;
// one user's many such peers do not lock out another user's client.
TEST(SyncPipe, IdlePeersOfOneUserDoNotLockOthersOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // A folder others can pass through, for the pipe's group to reach the socket.
    std::string base = (std::filesystem::temp_directory_path() / "dvdsuite-peers-XXXXXX").string();
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    ::chmod(base.c_str(), 0755);
    const char* saved = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
    // Copied because setenv may invalidate the pointer getenv returned. After that, saved serves
    // just to tell whether the variable was set.
    const std::string savedText = saved ? saved : "";
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", (base + "/run").c_str(), 1);
    const uid_t outsider = 61947;
    const gid_t group = 61947;
    plat::PipeAccess access;
    access.allowGroup = true;
    access.group = group;
    access.systemFolder = true;
    const wchar_t* name = L"\\\\.\\pipe\\sync.peers";
    HANDLE server = plat::CreateNamedPipeWithAccess(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 0, 0, 100, &access);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    // The child connects to this socket directly instead of through CreateFileW, so its
    // connections never send the handshake byte.
    const std::string socketPath = base + "/run/sync.peers/s";

    // The other user opens more idle connections than the acceptor ever holds, and keeps
    // them until told to go.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The child leaves through _exit on its paths, so it does not run the test framework's exit
    // handlers or flush buffers copied from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Groups go first and the user id last: once the process has given up root it may no
        // longer change its groups.
        if (::setgroups(1, &group) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(outsider, outsider, outsider) != 0)
            ::_exit(2);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        int opened = 0;
        // The descriptors are left open on purpose, since closing one would free its place at the
        // acceptor. They go when the child exits.
        for (int i = 0; i < 160; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ++opened;
        }
        // One byte says whether enough connections opened: 160 gives 1, while 128 or fewer gives
        // 0.
        const char count = static_cast<char>(opened > 128 ? 1 : 0);
        (void)!::write(ready[1], &count, 1);
        char done;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char manyOpened = 0;
    // If the child quits early, for instance because it could not change user, this read returns 0
    // instead of blocking, as the parent has closed its own copy of the write end.
    ASSERT_EQ(::read(ready[0], &manyOpened, 1), 1);
    EXPECT_EQ(manyOpened, 1) << "the other user could not open its connections";
    Sleep(200);  // the acceptor has taken them all
    const auto start = std::chrono::steady_clock::now();
    HANDLE client = OpenClient(name);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    // The limit lies below the few seconds an idle peer is held, so a client that had to wait for
    // one of them to expire would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CloseHandle(server);
    // A variable that was not set before is removed again, because leaving it set but empty is not
    // the same state for later tests.
    if (saved) ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", savedText.c_str(), 1);
    else ::unsetenv("DVDSUITE_SYSTEM_PIPE_DIR");
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
}

TEST(SyncPipe, ManyClientsAgainstThreeWorkers) {
    const wchar_t* name = L"\\\\.\\pipe\\sync.stress";
    echo::Server server(name);
    ASSERT_TRUE(server.Start());
    // Shared by all client threads. They count failures here instead of asserting, and the main
    // thread checks the total after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c)
        clients.emplace_back([&, c] {
            HANDLE h = INVALID_HANDLE_VALUE;
            // More clients than free instances may arrive at once, so a failed open is retried, up
            // to 100 times with 5 ms pauses, about half a second in all.
            for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
                h = OpenClient(name);
                if (h == INVALID_HANDLE_VALUE) Sleep(5);
            }
            if (h == INVALID_HANDLE_VALUE) {
                ++failures;
                return;
            }
            for (int r = 0; r < 25; ++r) {
                // Client and request numbers make each text distinct, so a reply sent to the wrong
                // client is noticed. The padding grows from 0 to 24 * 97 = 2328 characters to vary
                // the message size.
                std::string request = "client " + std::to_string(c) + " request " + std::to_string(r) +
                                      std::string(static_cast<size_t>(r * 97), 'x');
                std::string reply;
                // The server answers with the request reversed, which a plain copy of the input
                // would not match.
                if (!echo::Exchange(h, request, reply) || reply != std::string(request.rbegin(), request.rend()))
                    ++failures;
            }
            CloseHandle(h);
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(failures.load(), 0);
    // 16 clients with 25 requests make 400. A client that never connected would leave this short
    // as well as raising failures.
    EXPECT_EQ(server.requests.load(), 16 * 25);
    server.Stop();
}

}  // namespace

// A name served from the system folder: the socket lives there with the group's mode, and
// clients find it there before they look under the settings root.
TEST(SyncPipe, SystemFolderIsTriedFirst) {
    const std::string folder = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/run-pipes";
    const char* before = std::getenv("DVDSUITE_SYSTEM_PIPE_DIR");
    const std::string saved = before ? before : "";
    ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", folder.c_str(), 1);
    plat::PipeAccess access;
    access.allowGroup = true;
    // The process's own group, so that giving the socket to it needs no root, unlike the test with
    // another user.
    access.group = ::getegid();
    access.systemFolder = true;
    HANDLE server = plat::CreateNamedPipeWithAccess(L"\\\\.\\pipe\\sync.system", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                                    2, 0, 0, 100, &access);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/sync.system/s").c_str(), &st), 0);
    // 0660 lets group members connect, since connecting to a Unix socket needs write permission on
    // it.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, ::getegid());
    EXPECT_NE(::stat((plat::PipeFolder() + "/sync.system").c_str(), &st), 0) << "nothing under the settings root";
    ASSERT_TRUE(WaitNamedPipeW(L"\\\\.\\pipe\\sync.system", 1000));
    HANDLE client = OpenClient(L"\\\\.\\pipe\\sync.system");
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(client, "x", 1, &n, nullptr));
    char c = 0;
    // No ConnectNamedPipe is needed before this read; the client's open has already made the
    // connection.
    ASSERT_TRUE(ReadFile(server, &c, 1, &n, nullptr));
    EXPECT_EQ(c, 'x');
    CloseHandle(client);
    CloseHandle(server);
    if (before) ::setenv("DVDSUITE_SYSTEM_PIPE_DIR", saved.c_str(), 1);
    else ::unsetenv("DVDSUITE_SYSTEM_PIPE_DIR");
}
