// Requests to the device-access service as a peer's bytes arrive: the stream is parsed request
// after request, as the service reads it, until it ends or cannot be kept in step. The same
// bytes are also taken as a client sees them: the record of the request it sent, then the
// service's reply header and record, which the client checks before reading what follows.
#include <cstddef>
#include <cstdint>

#include "service/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int n = 0; n < 64 && at < size; ++n) {
        devsvc::ParsedRequest request;
        const devsvc::ParseStatus status = devsvc::ParseRequest(data + at, size - at, &request);
        if (status != devsvc::ParseStatus::Complete) break;
        if (request.consumed == 0 || request.consumed > size - at) __builtin_trap();
        // The pointers handed out must lie inside the request.
        const uint8_t* end = data + at + request.consumed;
        for (const BYTE* p : {request.payload, request.cdb, request.data})
            if (p && (p < data + at || p > end)) __builtin_trap();
        at += request.consumed;
    }

    devsvc::ServiceCdbRecord asked, replyRecord;
    devsvc::ServicePipeHeader reply;
    if (devsvc::DecodeCdbRecord(data, size, &asked) &&
        devsvc::DecodeHeader(data + devsvc::kCdbRecordSize, size - devsvc::kCdbRecordSize, &reply) &&
        devsvc::DecodeCdbRecord(data + devsvc::kCdbPrefixSize, size - devsvc::kCdbPrefixSize, &replyRecord)) {
        DWORD sense = 0, bytes = 0;
        if (devsvc::CheckCdbReply(reply, replyRecord, asked, &sense, &bytes) &&
            (sense > asked.senseLength || bytes > asked.dataLength ||
             reply.totalLength != devsvc::kCdbPrefixSize + sense + bytes))
            __builtin_trap();
    }
    return 0;
}
