/*
 * Converts pipe records between structs and bytes and holds the rules by which each end builds and
 * judges messages. For a client, the request builders compute the total length and the reply
 * checks compare the answer with what was asked. For a service, PlanRequest judges the header
 * alone, CheckCdbRequest then judges the record behind it, and the reply builders start from a
 * copy of the request. ParseRequest applies the same two decisions to bytes in memory. No state is
 * shared between calls; the total length in the header is what tells where the next message
 * starts.
 */
#include "service/protocol.h"

#include "platform/base/errors.h"

namespace devsvc {
namespace {

// Shifts instead of a memory copy make the result independent of the host's byte order: 0x12345678
// becomes 78 56 34 12.
void Put32(BYTE* out, DWORD value) {
    out[0] = static_cast<BYTE>(value);
    out[1] = static_cast<BYTE>(value >> 8);
    out[2] = static_cast<BYTE>(value >> 16);
    out[3] = static_cast<BYTE>(value >> 24);
}

// Each byte is widened to DWORD before the shift; a plain BYTE would be promoted to int, and a top
// byte of 0x80 or more shifted by 24 would run into the sign bit.
DWORD Get32(const BYTE* in) {
    return static_cast<DWORD>(in[0]) | (static_cast<DWORD>(in[1]) << 8) | (static_cast<DWORD>(in[2]) << 16) |
           (static_cast<DWORD>(in[3]) << 24);
}

// The most a refused request may still hold: a service reads and discards no more than
// the largest request it would have served.
constexpr DWORD kMaxDrain = kMaxDataLength + kCdbPrefixSize + kMaxCdbLength;

}  // namespace

// A null or empty machine gives "\\.\pipe\qnt_devservice90"; a name takes the place of the dot
// unchecked.
std::string ServicePipeName(const char* machine) {
    const char* name = machine && *machine ? machine : ".";
    std::string out = "\\\\";
    out += name;
    out += "\\pipe\\qnt_devservice90";
    return out;
}

// The offsets are the wire contract and must stay paired with those in DecodeHeader; changing one
// side alone shifts the meaning of the fields after it.
void EncodeHeader(const ServicePipeHeader& header, BYTE out[kHeaderSize]) {
    Put32(out + 0, header.totalLength);
    out[4] = header.kind;
    out[5] = header.operation;
    out[6] = header.scsiStatus;
    out[7] = header.reserved1;
    Put32(out + 8, header.reserved2);
    Put32(out + 12, header.result);
    Put32(out + 16, header.error);
}

// Checks only that enough bytes are there, not what they say; judging the values is left to
// PlanRequest and the reply checks. On false the header is left untouched.
bool DecodeHeader(const BYTE* bytes, size_t size, ServicePipeHeader* header) {
    if (!bytes || size < kHeaderSize) return false;
    header->totalLength = Get32(bytes + 0);
    header->kind = bytes[4];
    header->operation = bytes[5];
    header->scsiStatus = bytes[6];
    header->reserved1 = bytes[7];
    header->reserved2 = Get32(bytes + 8);
    header->result = Get32(bytes + 12);
    header->error = Get32(bytes + 16);
    return true;
}

// The reserved bytes are written too, so the 24 bytes of `out` are completely defined. The offsets
// mirror DecodeCdbRecord.
void EncodeCdbRecord(const ServiceCdbRecord& record, BYTE out[kCdbRecordSize]) {
    out[0] = record.flags;
    out[1] = record.reserved[0];
    out[2] = record.reserved[1];
    out[3] = record.reserved[2];
    Put32(out + 4, record.cdbLength);
    Put32(out + 8, record.senseLength);
    Put32(out + 12, record.dataLength);
    Put32(out + 16, record.dataOut);
    Put32(out + 20, record.timeout);
}

// Lengths and flags are taken over as they come. A service must pass the record through
// CheckCdbRequest, and a client through CheckCdbReply, before using them as sizes.
bool DecodeCdbRecord(const BYTE* bytes, size_t size, ServiceCdbRecord* record) {
    if (!bytes || size < kCdbRecordSize) return false;
    record->flags = bytes[0];
    record->reserved[0] = bytes[1];
    record->reserved[1] = bytes[2];
    record->reserved[2] = bytes[3];
    record->cdbLength = Get32(bytes + 4);
    record->senseLength = Get32(bytes + 8);
    record->dataLength = Get32(bytes + 12);
    record->dataOut = Get32(bytes + 16);
    record->timeout = Get32(bytes + 20);
    return true;
}

// ---- Client side --------------------------------------------------------------------------

ServicePipeHeader ShortRequestHeader(BYTE operation) {
    ServicePipeHeader header;
    header.totalLength = kHeaderSize + kShortPayloadSize;
    header.kind = kKindRequest;
    header.operation = operation;
    return header;
}

// Both outputs are reset first, so reserved fields go out as zero. Writing 2048 bytes with a
// 10-byte CDB gives flags 5 and total 44 + 10 + 2048 = 2102; reading 2048 bytes gives flags 1 and
// total 54, because the data length is then only announced in the record.
void CdbRequest(DWORD cdbLength, DWORD senseLength, DWORD dataLength, bool dataOut, DWORD timeoutSeconds,
                ServicePipeHeader* header, ServiceCdbRecord* record) {
    *header = ServicePipeHeader{};
    *record = ServiceCdbRecord{};
    header->kind = kKindRequest;
    header->operation = kOpRunCdb;
    header->totalLength = kCdbPrefixSize + cdbLength;
    record->flags = kFlagCdb;
    if (dataOut && dataLength != 0) {
        record->flags |= kFlagData;
        header->totalLength += dataLength;
    }
    record->cdbLength = cdbLength;
    record->senseLength = senseLength;
    record->dataLength = dataLength;
    record->dataOut = dataOut ? 1 : 0;
    record->timeout = timeoutSeconds;
}

// Judges the form only: a well-formed failure reply passes as well, so the caller still has to
// look at result and error.
bool CheckShortReply(const ServicePipeHeader& reply, BYTE operation) {
    return reply.kind == kKindReply && reply.operation == operation && reply.totalLength == kHeaderSize;
}

// The two outputs are written only on success. With 18 sense bytes and 2048 data bytes accepted,
// the total must be 44 + 18 + 2048 = 2110.
bool CheckCdbReply(const ServicePipeHeader& reply, const ServiceCdbRecord& replyRecord,
                   const ServiceCdbRecord& asked, DWORD* senseBytes, DWORD* dataBytes) {
    if (reply.kind != kKindReply || reply.operation != kOpRunCdb) return false;
    if (replyRecord.flags & ~(kFlagSense | kFlagData)) return false;
    DWORD sense = 0, data = 0;
    // The length counts only when its flag is set. CdbReply echoes the request's lengths even when
    // nothing follows, so a non-zero length without the flag is normal. A set flag with length 0
    // is refused as contradictory.
    if (replyRecord.flags & kFlagSense) {
        if (replyRecord.senseLength == 0 || replyRecord.senseLength > asked.senseLength) return false;
        sense = replyRecord.senseLength;
    }
    if (replyRecord.flags & kFlagData) {
        // Data comes back only for a read that succeeded, and never more than was asked.
        if (asked.dataOut || reply.result == 0) return false;
        if (replyRecord.dataLength == 0 || replyRecord.dataLength > asked.dataLength) return false;
        data = replyRecord.dataLength;
    }
    // The total must agree exactly, since the caller reads just these counts; a surplus would be
    // left in the pipe and taken for the start of the next reply.
    if (reply.totalLength != kCdbPrefixSize + sense + data) return false;
    *senseBytes = sense;
    *dataBytes = data;
    return true;
}

// ---- Service side -------------------------------------------------------------------------

ServicePipeHeader ShortReply(const ServicePipeHeader& request, bool ok, DWORD error) {
    // Copying the request carries its operation over, which CheckShortReply compares. The SCSI
    // status is cleared below so that a value sent by the client is not echoed as a drive status.
    ServicePipeHeader reply = request;
    reply.kind = kKindReply;
    reply.totalLength = kHeaderSize;
    reply.scsiStatus = 0;
    reply.result = ok ? 1 : 0;
    reply.error = ok ? 0 : error;
    return reply;
}

// Expects a record that CheckCdbRequest accepted, as its lengths are added without further checks.
// The sender must follow up with exactly the bytes announced here.
void CdbReply(const ServicePipeHeader& request, const ServiceCdbRecord& record, bool succeeded, BYTE status,
              DWORD error, ServicePipeHeader* reply, ServiceCdbRecord* replyRecord) {
    *reply = request;
    *replyRecord = record;
    reply->kind = kKindReply;
    reply->scsiStatus = succeeded ? status : 0;
    reply->result = succeeded ? 1 : 0;
    reply->error = succeeded ? 0 : error;
    reply->totalLength = kCdbPrefixSize;
    replyRecord->flags = 0;
    // Sense bytes are announced even when the command failed, at the full length asked for, so the
    // sender needs that many bytes ready in either case.
    if (record.senseLength != 0) {
        replyRecord->flags |= kFlagSense;
        reply->totalLength += record.senseLength;
    }
    if (succeeded && !record.dataOut && record.dataLength != 0) {
        replyRecord->flags |= kFlagData;
        reply->totalLength += record.dataLength;
    }
}

RequestPlan PlanRequest(const ServicePipeHeader& request) {
    RequestPlan plan;
    // Must come before the subtraction, which would wrap for a total below 20. The plan still has
    // its default kind, EndSession.
    if (request.totalLength < kHeaderSize) return plan;  // EndSession
    const DWORD rest = request.totalLength - kHeaderSize;
    // Up to 16,777,216 + 44 + 16 = 16,777,276 remaining bytes are drained so that the session can
    // go on. Beyond that the plan is returned with its kind still EndSession.
    auto refuse = [&](DWORD error) {
        if (rest > kMaxDrain) return plan;  // EndSession
        plan.kind = RequestPlan::Refuse;
        plan.error = error;
        plan.drain = rest;
        return plan;
    };
    if (request.kind != kKindRequest) return refuse(ERROR_INVALID_PARAMETER);
    switch (request.operation) {
    case kOpOpenDrive:
    case kOpCloseDrive:
    case kOpVirtualDevice:
        // Only a total of 22 fits; 23 is refused with 3 bytes to drain.
        if (rest != kShortPayloadSize) return refuse(ERROR_INVALID_PARAMETER);
        plan.kind = RequestPlan::ReadShortPayload;
        return plan;
    case kOpRunCdb:
        // A total of 30 cannot hold the record and is refused with 10 bytes to drain. Accepted
        // totals are at least 44, which CheckCdbRequest relies on.
        if (request.totalLength < kCdbPrefixSize) return refuse(ERROR_INVALID_PARAMETER);
        plan.kind = RequestPlan::ReadCdbRecord;
        return plan;
    default:
        return refuse(ERROR_INVALID_PARAMETER);
    }
}

// To be called once header and record, 44 bytes, have been read; *drain counts from there, not
// from the header.
DWORD CheckCdbRequest(const ServicePipeHeader& request, const ServiceCdbRecord& record, DWORD* drain) {
    *drain = 0;
    if (request.totalLength < kCdbPrefixSize) {
        *drain = 0xFFFFFFFFu;
        return ERROR_INVALID_PARAMETER;
    }
    const DWORD rest = request.totalLength - kCdbPrefixSize;
    const bool flagData = (record.flags & kFlagData) != 0;
    // The data flag must agree with the direction and length: set for outgoing data of non-zero
    // length, clear otherwise.
    bool usable = (record.flags & kFlagCdb) != 0 && (record.flags & ~(kFlagCdb | kFlagData)) == 0 &&
                  record.cdbLength >= 1 && record.cdbLength <= kMaxCdbLength &&
                  record.senseLength <= kMaxSenseLength && record.dataLength <= kMaxDataLength &&
                  flagData == (record.dataOut != 0 && record.dataLength != 0);
    // The sum is formed only after the limits have passed, so it cannot overflow. A 10-byte CDB
    // with 2048 outgoing bytes needs rest = 2058.
    if (usable) usable = rest == record.cdbLength + (flagData ? record.dataLength : 0);
    if (usable) return 0;
    *drain = rest > kMaxDrain ? 0xFFFFFFFFu : rest;
    return ERROR_INVALID_PARAMETER;
}

// Keeps nothing between calls: after NeedMore the caller passes the same bytes again with more
// appended. The pointers in `out` refer into `bytes`, which must outlive their use.
ParseStatus ParseRequest(const BYTE* bytes, size_t size, ParsedRequest* out) {
    *out = ParsedRequest{};
    if (!DecodeHeader(bytes, size, &out->header)) return ParseStatus::NeedMore;
    const RequestPlan plan = PlanRequest(out->header);
    const DWORD total = out->header.totalLength;
    switch (plan.kind) {
    case RequestPlan::EndSession: return ParseStatus::EndSession;
    case RequestPlan::Refuse:
        // A refusal is reported only once its drained bytes are present too, so skipping
        // `consumed` bytes lands on the next request.
        if (size < static_cast<size_t>(kHeaderSize) + plan.drain) return ParseStatus::NeedMore;
        out->error = plan.error;
        out->consumed = kHeaderSize + plan.drain;
        return ParseStatus::Complete;
    case RequestPlan::ReadShortPayload:
        if (size < total) return ParseStatus::NeedMore;
        out->payload = bytes + kHeaderSize;
        out->consumed = total;
        return ParseStatus::Complete;
    case RequestPlan::ReadCdbRecord: break;
    }
    // DecodeHeader has already ensured at least 20 bytes, so the size difference cannot wrap.
    if (!DecodeCdbRecord(bytes + kHeaderSize, size - kHeaderSize, &out->record)) return ParseStatus::NeedMore;
    DWORD drain = 0;
    const DWORD error = CheckCdbRequest(out->header, out->record, &drain);
    if (error != 0) {
        if (drain == 0xFFFFFFFFu) return ParseStatus::EndSession;
        if (size < static_cast<size_t>(kCdbPrefixSize) + drain) return ParseStatus::NeedMore;
        out->error = error;
        out->consumed = kCdbPrefixSize + drain;
        return ParseStatus::Complete;
    }
    if (size < total) return ParseStatus::NeedMore;
    out->cdb = bytes + kCdbPrefixSize;
    // Outgoing data starts right behind the CDB, at offset 54 for a 10-byte one. For a read the
    // pointer stays null even if the data length is non-zero.
    if (out->record.flags & kFlagData) out->data = out->cdb + out->record.cdbLength;
    out->consumed = total;
    return ParseStatus::Complete;
}

}  // namespace devsvc
