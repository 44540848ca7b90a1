// A small pipe server for the tests: overlapped pipe instances on one completion port,
// served by three worker threads, in the style the device-access service uses. Each
// request is a 4-byte little-endian length and that many bytes; the reply is the same
// framing around the request's bytes reversed. Three instances wait for clients at any
// time: each accepted connection starts a new one.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace echo {

constexpr ULONG_PTR kPipeKey = 1;
constexpr ULONG_PTR kStopKey = ~ULONG_PTR(0);

struct Session {
    OVERLAPPED ov{};  // first member: the packet's OVERLAPPED* is the session
    HANDLE pipe = INVALID_HANDLE_VALUE;
    int state = 0;  // 0 connecting, 1 header, 2 body
    std::vector<char> buffer;
    size_t have = 0;
};

class Server {
public:
    explicit Server(std::wstring name) : name_(std::move(name)) {}
    ~Server() { Stop(); }

    bool Start() {
        port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 3);
        if (!port_) return false;
        for (int i = 0; i < 3; ++i) {
            HANDLE t = CreateThread(nullptr, 0, Worker, this, 0, nullptr);
            if (!t) return false;
            workers_.push_back(t);
        }
        for (int i = 0; i < 3; ++i)
            if (!NewInstance()) return false;
        return true;
    }

    void Stop() {
        if (!port_) return;
        for (size_t i = 0; i < workers_.size(); ++i) PostQueuedCompletionStatus(port_, 0, kStopKey, nullptr);
        WaitForMultipleObjects(static_cast<DWORD>(workers_.size()), workers_.data(), TRUE, 5000);
        for (HANDLE t : workers_) CloseHandle(t);
        workers_.clear();
        std::lock_guard<std::mutex> g(lock_);
        for (Session* s : sessions_) {
            CloseHandle(s->pipe);
            delete s;
        }
        sessions_.clear();
        CloseHandle(port_);
        port_ = nullptr;
    }

    std::atomic<int> requests{0};
    std::atomic<int> brokenPipes{0};

private:
    bool NewInstance() {
        auto* s = new Session;
        s->pipe = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0,
                                   100, nullptr);
        if (s->pipe == INVALID_HANDLE_VALUE || !CreateIoCompletionPort(s->pipe, port_, kPipeKey, 0)) {
            if (s->pipe != INVALID_HANDLE_VALUE) CloseHandle(s->pipe);
            delete s;
            return false;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            sessions_.insert(s);
        }
        if (!ConnectNamedPipe(s->pipe, &s->ov)) {
            DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {  // a client came first: go on as if it just connected
                PostQueuedCompletionStatus(port_, 0, kPipeKey, &s->ov);
            } else if (error != ERROR_IO_PENDING) {
                Destroy(s);
                return false;
            }
        }
        return true;
    }

    void Destroy(Session* s) {
        std::lock_guard<std::mutex> g(lock_);
        if (sessions_.erase(s)) {
            CloseHandle(s->pipe);
            delete s;
        }
    }

    bool ReadMore(Session* s) {
        if (!ReadFile(s->pipe, s->buffer.data() + s->have, static_cast<DWORD>(s->buffer.size() - s->have), nullptr,
                      &s->ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            Destroy(s);
            return false;
        }
        return true;
    }

    void BeginHeader(Session* s) {
        s->state = 1;
        s->buffer.assign(4, 0);
        s->have = 0;
        ReadMore(s);
    }

    void Reply(Session* s) {
        // Counted before the reply goes out: a client that has its reply may stop at once, and
        // a test that then reads the count must find its request in it.
        ++requests;
        std::string body(s->buffer.begin(), s->buffer.end());
        std::reverse(body.begin(), body.end());
        uint32_t n = static_cast<uint32_t>(body.size());
        std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                        static_cast<char>(n >> 24)};
        out += body;
        HANDLE ev = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        OVERLAPPED wov{};
        wov.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(ev) | 1);  // not to the port
        DWORD written = 0;
        bool ok = WriteFile(s->pipe, out.data(), static_cast<DWORD>(out.size()), &written, &wov) ||
                  (GetLastError() == ERROR_IO_PENDING && WaitForSingleObject(ev, 2000) == WAIT_OBJECT_0 &&
                   GetOverlappedResult(s->pipe, &wov, &written, FALSE));
        CloseHandle(ev);
        if (!ok) {
            Destroy(s);
            return;
        }
        BeginHeader(s);
    }

    void OnCompleted(Session* s, DWORD bytes) {
        if (s->state == 0) {
            NewInstance();
            BeginHeader(s);
            return;
        }
        s->have += bytes;
        if (s->have < s->buffer.size()) {
            ReadMore(s);
            return;
        }
        if (s->state == 1) {
            const auto* p = reinterpret_cast<const unsigned char*>(s->buffer.data());
            uint32_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
            if (n > (1u << 20)) {
                Destroy(s);
                return;
            }
            s->state = 2;
            s->buffer.assign(n, 0);
            s->have = 0;
            if (n == 0) {
                Reply(s);
                return;
            }
            ReadMore(s);
            return;
        }
        Reply(s);
    }

    static DWORD WINAPI Worker(LPVOID arg) {
        auto* self = static_cast<Server*>(arg);
        for (;;) {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* ov = nullptr;
            BOOL ok = GetQueuedCompletionStatus(self->port_, &bytes, &key, &ov, INFINITE);
            if (key == kStopKey || (!ok && !ov)) return 0;
            auto* s = reinterpret_cast<Session*>(ov);
            if (ok) {
                self->OnCompleted(s, bytes);
            } else {
                if (GetLastError() == ERROR_BROKEN_PIPE) ++self->brokenPipes;
                self->Destroy(s);
            }
        }
    }

    std::wstring name_;
    HANDLE port_ = nullptr;
    std::vector<HANDLE> workers_;
    std::mutex lock_;
    std::set<Session*> sessions_;
};

// Client side: one request and its reply over a blocking client handle.
inline bool Exchange(HANDLE pipe, const std::string& request, std::string& reply) {
    uint32_t n = static_cast<uint32_t>(request.size());
    std::string out{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 24)};
    out += request;
    DWORD done = 0;
    if (!WriteFile(pipe, out.data(), static_cast<DWORD>(out.size()), &done, nullptr) || done != out.size()) return false;
    auto readAll = [&](char* p, size_t size) {
        size_t have = 0;
        while (have < size) {
            DWORD got = 0;
            if (!ReadFile(pipe, p + have, static_cast<DWORD>(size - have), &got, nullptr) || got == 0) return false;
            have += got;
        }
        return true;
    };
    unsigned char header[4];
    if (!readAll(reinterpret_cast<char*>(header), 4)) return false;
    uint32_t length = header[0] | (header[1] << 8) | (header[2] << 16) | (uint32_t(header[3]) << 24);
    reply.assign(length, 0);
    return length == 0 || readAll(reply.data(), length);
}

}  // namespace echo
