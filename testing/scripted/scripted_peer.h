// A scripted service at the other end of the pipe: it serves "\\.\pipe\qnt_devservice90"
// in this process with the protocol's own service-side code (plan, drain, reply sizes)
// and answers each request as the test's handler says: normally, by breaking the pipe in
// the middle of a reply, or with raw bytes. Every request it read is kept for the test.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/pipe.h"
#include "platform/kernel/sync.h"
#include "service/protocol.h"

namespace svctest {

using Bytes = std::vector<BYTE>;

struct SeenRequest {
    devsvc::ServicePipeHeader header;
    devsvc::ServiceCdbRecord record;
    Bytes payload;  // ops 1, 2, 4
    Bytes cdb;
    Bytes data;
    bool refused = false;
};

struct PeerAnswer {
    enum Mode { Normal, BreakAfterRecord, Raw } mode = Normal;
    bool ok = true;
    DWORD error = 0;
    BYTE status = 0;
    Bytes sense;
    Bytes data;
    Bytes raw;
};

class ScriptedPeer {
public:
    using Handler = std::function<PeerAnswer(const SeenRequest&)>;

    explicit ScriptedPeer(Handler handler) : handler_(std::move(handler)) {
        const std::string name = devsvc::ServicePipeName(nullptr);
        pipe_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 100, nullptr);
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        CloseHandle(event_);
        CloseHandle(pipe_);
    }
    bool Ready() const { return pipe_ != INVALID_HANDLE_VALUE && pipe_; }
    std::vector<SeenRequest> Seen() {
        std::lock_guard<std::mutex> g(lock_);
        return seen_;
    }
    int Sessions() const { return sessions_; }

private:
    // Waits for an overlapped operation of the pipe, a little at a time so that the peer
    // can be stopped; false when it failed or the peer is stopping.
    bool Finish(OVERLAPPED* ov, DWORD* done) {
        for (int i = 0; i < 300 && !stop_; ++i)
            if (WaitForSingleObject(event_, 50) == WAIT_OBJECT_0) return GetOverlappedResult(pipe_, ov, done, FALSE);
        CancelIo(pipe_);
        GetOverlappedResultEx(pipe_, ov, done, 2000, FALSE);
        return false;
    }
    bool Read(void* buffer, DWORD count) {
        BYTE* at = static_cast<BYTE*>(buffer);
        for (DWORD got = 0; got < count;) {
            OVERLAPPED ov = {};
            ov.hEvent = event_;
            DWORD done = 0;
            if (!ReadFile(pipe_, at + got, count - got, &done, &ov) && GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!Finish(&ov, &done) || done == 0) return false;
            got += done;
        }
        return true;
    }
    bool Write(const void* bytes, DWORD count) {
        if (count == 0) return true;
        OVERLAPPED ov = {};
        ov.hEvent = event_;
        DWORD done = 0;
        if (!WriteFile(pipe_, bytes, count, &done, &ov) && GetLastError() != ERROR_IO_PENDING) return false;
        return Finish(&ov, &done) && done == count;
    }
    bool Drain(DWORD count) {
        Bytes sink(count);
        return Read(sink.data(), count);
    }
    bool WriteHeader(const devsvc::ServicePipeHeader& header) {
        BYTE bytes[devsvc::kHeaderSize];
        devsvc::EncodeHeader(header, bytes);
        return Write(bytes, sizeof bytes);
    }

    // One request and its reply; false ends the session.
    bool Serve() {
        using namespace devsvc;
        BYTE headerBytes[kHeaderSize];
        if (!Read(headerBytes, kHeaderSize)) return false;
        SeenRequest seen;
        DecodeHeader(headerBytes, kHeaderSize, &seen.header);
        const RequestPlan plan = PlanRequest(seen.header);
        if (plan.kind == RequestPlan::EndSession) return false;
        if (plan.kind == RequestPlan::Refuse) {
            seen.refused = true;
            Keep(seen);
            return Drain(plan.drain) && WriteHeader(ShortReply(seen.header, false, plan.error));
        }
        if (plan.kind == RequestPlan::ReadShortPayload) {
            seen.payload.resize(kShortPayloadSize);
            if (!Read(seen.payload.data(), kShortPayloadSize)) return false;
            Keep(seen);
            const PeerAnswer answer = handler_(seen);
            if (answer.mode == PeerAnswer::Raw) return Write(answer.raw.data(), static_cast<DWORD>(answer.raw.size()));
            return WriteHeader(ShortReply(seen.header, answer.ok, answer.error));
        }
        BYTE recordBytes[kCdbRecordSize];
        if (!Read(recordBytes, kCdbRecordSize)) return false;
        DecodeCdbRecord(recordBytes, kCdbRecordSize, &seen.record);
        DWORD drain = 0;
        if (const DWORD error = CheckCdbRequest(seen.header, seen.record, &drain)) {
            seen.refused = true;
            Keep(seen);
            return drain != 0xFFFFFFFFu && Drain(drain) && WriteHeader(ShortReply(seen.header, false, error));
        }
        seen.cdb.resize(seen.record.cdbLength);
        if (!Read(seen.cdb.data(), seen.record.cdbLength)) return false;
        if (seen.record.flags & kFlagData) {
            seen.data.resize(seen.record.dataLength);
            if (!Read(seen.data.data(), seen.record.dataLength)) return false;
        }
        Keep(seen);
        PeerAnswer answer = handler_(seen);
        if (answer.mode == PeerAnswer::Raw) return Write(answer.raw.data(), static_cast<DWORD>(answer.raw.size()));
        ServicePipeHeader reply;
        ServiceCdbRecord replyRecord;
        CdbReply(seen.header, seen.record, answer.ok, answer.status, answer.error, &reply, &replyRecord);
        BYTE out[kCdbRecordSize];
        EncodeCdbRecord(replyRecord, out);
        if (!WriteHeader(reply) || !Write(out, kCdbRecordSize)) return false;
        if (answer.mode == PeerAnswer::BreakAfterRecord) return false;
        answer.sense.resize(seen.record.senseLength);
        if ((replyRecord.flags & kFlagSense) && !Write(answer.sense.data(), seen.record.senseLength)) return false;
        answer.data.resize(seen.record.dataLength);
        if ((replyRecord.flags & kFlagData) && !Write(answer.data.data(), seen.record.dataLength)) return false;
        return true;
    }

    void Keep(const SeenRequest& seen) {
        std::lock_guard<std::mutex> g(lock_);
        seen_.push_back(seen);
    }

    void Run() {
        if (!Ready()) return;
        while (!stop_) {
            OVERLAPPED ov = {};
            ov.hEvent = event_;
            DWORD done = 0;
            bool connected = ConnectNamedPipe(pipe_, &ov) || GetLastError() == ERROR_PIPE_CONNECTED;
            if (!connected && GetLastError() == ERROR_IO_PENDING) {
                while (!stop_ && WaitForSingleObject(event_, 50) != WAIT_OBJECT_0) {
                }
                if (stop_) {
                    CancelIo(pipe_);
                    GetOverlappedResultEx(pipe_, &ov, &done, 2000, FALSE);
                    break;
                }
                connected = GetOverlappedResult(pipe_, &ov, &done, FALSE);
            }
            if (!connected) break;
            ++sessions_;
            while (!stop_ && Serve()) {
            }
            DisconnectNamedPipe(pipe_);
        }
    }

    Handler handler_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> sessions_{0};
    std::mutex lock_;
    std::vector<SeenRequest> seen_;
    std::thread thread_;
};

}  // namespace svctest
