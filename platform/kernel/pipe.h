// Named pipes over Unix-domain sockets.
//
// A pipe name "\\.\pipe\NAME" (compared without regard to ASCII case) is a listening
// socket "s" in the folder "pipes/<encoded NAME>" under the settings root. The server
// process owns every instance of a name; its acceptor thread hands each client to the
// first free instance (created and not yet connected, or waiting in ConnectNamedPipe) and
// refuses it with ERROR_PIPE_BUSY when there is none. Clients open the name through
// CreateFile (the device opener for "\\.\pipe\") or OpenNamedPipeClient.
//
// Access: the name's folder is open to its owner only (mode 0700) unless the server asks
// for a group through CreateNamedPipeWithAccess (mode 0750, socket 0660, that group).
// A SECURITY_ATTRIBUTES descriptor is not interpreted; the folder stays owner-only. The
// server can read a connected client's uid, gid and groups for its own checks.
//
// A system service may put its name into the system pipe folder instead (PipeAccess's
// systemFolder: the service unit's runtime folder, "/run/devservice" unless the
// environment variable DVDSUITE_SYSTEM_PIPE_DIR names another). Clients look for a name
// in the system folder first and then under the settings root.
//
// Message-type pipes keep message boundaries (each write is one message); a read in
// message mode that is too small for the message returns what fits with ERROR_MORE_DATA
// and the rest stays for the next read. Pipes work with overlapped I/O and completion
// ports; an overlapped operation that finishes at once still sets its event and queues
// its completion packet, as on Windows, and one that fails at once (the peer gone) does
// neither: the call's return value is its only outcome. Cancelling a write that has gone
// out in part ends it at once with ERROR_OPERATION_ABORTED and the bytes that went (a
// message-type pipe then loses its connection, its peer holding part of a message). Once
// CancelIo, CancelIoEx, DisconnectNamedPipe or CloseHandle returns, the records of the
// operations it ended have been written for the last time, and so have those of any
// completion of the pipe that was under way: their owner may free them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/io.h"
#include "platform/base/types.h"
#include "platform/kernel/iocp.h"

#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
#define PIPE_ACCESS_DUPLEX 0x00000003u
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000u
#define PIPE_TYPE_BYTE 0x00000000u
#define PIPE_TYPE_MESSAGE 0x00000004u
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000u
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008u
#define PIPE_UNLIMITED_INSTANCES 255u
#define PIPE_CLIENT_END 0x00000000u
#define PIPE_SERVER_END 0x00000001u
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000u
#define NMPWAIT_NOWAIT 0x00000001u
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu
#ifndef ERROR_BAD_NETPATH
#define ERROR_BAD_NETPATH 53L
#endif

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES sa);
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES sa);
inline HANDLE CreateNamedPipe(LPCSTR n, DWORD o, DWORD p, DWORD m, DWORD ob, DWORD ib, DWORD t, LPSECURITY_ATTRIBUTES sa) {
    return CreateNamedPipeA(n, o, p, m, ob, ib, t, sa);
}
inline HANDLE CreateNamedPipe(LPCWSTR n, DWORD o, DWORD p, DWORD m, DWORD ob, DWORD ib, DWORD t, LPSECURITY_ATTRIBUTES sa) {
    return CreateNamedPipeW(n, o, p, m, ob, ib, t, sa);
}
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
BOOL DisconnectNamedPipe(HANDLE pipe);
// Waits (at most `milliseconds`; NMPWAIT_USE_DEFAULT_WAIT is 50 ms, NMPWAIT_WAIT_FOREVER
// is bounded at one minute) until an instance of the pipe is free. ERROR_FILE_NOT_FOUND
// when no instance exists, ERROR_SEM_TIMEOUT when none became free in time.
BOOL WaitNamedPipeA(LPCSTR name, DWORD milliseconds);
BOOL WaitNamedPipeW(LPCWSTR name, DWORD milliseconds);
inline BOOL WaitNamedPipe(LPCSTR n, DWORD t) { return WaitNamedPipeA(n, t); }
inline BOOL WaitNamedPipe(LPCWSTR n, DWORD t) { return WaitNamedPipeW(n, t); }
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalBytesAvail,
                   LPDWORD bytesLeftThisMessage);
BOOL SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount, LPDWORD collectDataTimeout);
BOOL GetNamedPipeInfo(HANDLE pipe, LPDWORD flags, LPDWORD outBufferSize, LPDWORD inBufferSize,
                      LPDWORD maxInstances);

namespace plat {

struct PipeAccess {
    bool allowGroup = false;  // open the pipe to a group besides the owner
    gid_t group = 0;
    bool systemFolder = false;  // listen in SystemPipeFolder() rather than under the settings root
};

// CreateNamedPipe with an explicit access rule (null: owner only).
HANDLE CreateNamedPipeWithAccess(const std::wstring& name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                                 DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                                 const PipeAccess* access);

// Opens the client end of "\\.\pipe\NAME" (what CreateFile does for such a path).
// flags: FILE_FLAG_OVERLAPPED for an overlapped handle.
HANDLE OpenNamedPipeClient(const std::wstring& path, DWORD desiredAccess, DWORD flags);

struct PipeClientCredentials {
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    std::vector<gid_t> groups;  // supplementary groups of the uid, the primary one included
};
// The identity of the client connected to a server instance. ERROR_PIPE_NOT_CONNECTED
// when no client is connected, ERROR_INVALID_HANDLE for anything but a server instance.
BOOL GetNamedPipeClientCredentials(HANDLE pipe, PipeClientCredentials* credentials);

// The folder that holds the sockets of all pipe names.
std::string PipeFolder();
// The folder of the names that system services serve (see above); not created here.
std::string SystemPipeFolder();

}  // namespace plat
