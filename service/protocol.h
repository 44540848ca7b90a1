// The device-access service's pipe protocol: the records that open every request and
// reply, their byte layout (little-endian, written and read field by field), the sizes a
// client puts into a request, what a service puts into a reply, and the checks each end
// makes of what its peer sent. Both ends (the service's pipe server and the controller
// library) use this one code.
//
// One connection is one session; requests are strictly sequential:
//   request  = header (20) + payload
//              op 1 open drive / 2 close drive / 4 virtual device: 2 bytes
//              op 3 run a CDB: record (24) + CDB bytes + outgoing data (flag 4)
//   reply    = header (20)                                 ops 1, 2, 4 and unknown ops
//            = header + record + sense bytes + incoming data  op 3
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/types.h"

namespace devsvc {

// Pipe name; "%s" is "." for the local machine or a machine name.
inline constexpr char kServicePipeFormat[] = "\\\\%s\\pipe\\qnt_devservice90";
// The pipe name for a machine ("." when `machine` is null or empty).
std::string ServicePipeName(const char* machine);

inline constexpr DWORD kHeaderSize = 20;
inline constexpr DWORD kCdbRecordSize = 24;
inline constexpr DWORD kCdbPrefixSize = kHeaderSize + kCdbRecordSize;  // 44
inline constexpr DWORD kShortPayloadSize = 2;

inline constexpr BYTE kKindRequest = 1;
inline constexpr BYTE kKindReply = 2;

inline constexpr BYTE kOpOpenDrive = 1;
inline constexpr BYTE kOpCloseDrive = 2;
inline constexpr BYTE kOpRunCdb = 3;
inline constexpr BYTE kOpVirtualDevice = 4;

// Record flags: in a request 1 = CDB bytes follow (always), 4 = outgoing data follows;
// in a reply 2 = sense bytes follow, 4 = incoming data follows.
inline constexpr BYTE kFlagCdb = 1;
inline constexpr BYTE kFlagSense = 2;
inline constexpr BYTE kFlagData = 4;

inline constexpr DWORD kMaxCdbLength = 16;
inline constexpr DWORD kMaxSenseLength = 245;
// The largest data phase a request may announce; a service refuses more rather than
// allocate whatever a peer asks for.
inline constexpr DWORD kMaxDataLength = 16u * 1024 * 1024;

// 20 bytes on the wire.
struct ServicePipeHeader {
    DWORD totalLength = 0;  // 0: bytes of the whole request or reply, header included
    BYTE kind = 0;          // 4: 1 request, 2 reply
    BYTE operation = 0;     // 5
    BYTE scsiStatus = 0;    // 6: reply of a successful op 3: the drive's status byte
    BYTE reserved1 = 0;     // 7
    DWORD reserved2 = 0;    // 8
    DWORD result = 0;       // 12: reply: 1 success, 0 failure
    DWORD error = 0;        // 16: reply: system error code of the failure
};

// 24 bytes on the wire.
struct ServiceCdbRecord {
    BYTE flags = 0;         // 0
    BYTE reserved[3] = {};  // 1
    DWORD cdbLength = 0;    // 4: 1 to 16
    DWORD senseLength = 0;  // 8: 0 to 245
    DWORD dataLength = 0;   // 12
    DWORD dataOut = 0;      // 16: non-zero: the data goes to the drive
    DWORD timeout = 0;      // 20: seconds
};

// The in-memory records hold exactly the wire's fields; the wire form is still written and
// read field by field (below), never copied from memory.
static_assert(sizeof(ServicePipeHeader) == kHeaderSize);
static_assert(sizeof(ServiceCdbRecord) == kCdbRecordSize);

// ---- Byte layout --------------------------------------------------------------------------

void EncodeHeader(const ServicePipeHeader& header, BYTE out[kHeaderSize]);
// False when fewer than 20 bytes are given.
bool DecodeHeader(const BYTE* bytes, size_t size, ServicePipeHeader* header);
void EncodeCdbRecord(const ServiceCdbRecord& record, BYTE out[kCdbRecordSize]);
bool DecodeCdbRecord(const BYTE* bytes, size_t size, ServiceCdbRecord* record);

// ---- Client side --------------------------------------------------------------------------

// The header of a request of operation 1, 2 or 4 (total 22).
ServicePipeHeader ShortRequestHeader(BYTE operation);
// Header and record of an operation-3 request: flags 1 (5 when data goes to the drive and
// the data length is non-zero), total 44 + CDB length (+ data length with flag 4).
void CdbRequest(DWORD cdbLength, DWORD senseLength, DWORD dataLength, bool dataOut, DWORD timeoutSeconds,
                ServicePipeHeader* header, ServiceCdbRecord* record);
// Checks a reply header of operation 1, 2 or 4: a reply (kind 2) of that operation that
// announces no more than the header.
bool CheckShortReply(const ServicePipeHeader& reply, BYTE operation);
// Checks the header and record of an operation-3 reply against the request that was sent.
// The reply may return no more sense bytes than asked for and data only for a read that
// succeeded, of no more than the length asked for; its total length must match what it
// announces. On success the byte counts that follow the 44 bytes are returned.
bool CheckCdbReply(const ServicePipeHeader& reply, const ServiceCdbRecord& replyRecord,
                   const ServiceCdbRecord& asked, DWORD* senseBytes, DWORD* dataBytes);

// ---- Service side -------------------------------------------------------------------------

// A reply to a request header (kind 2, the request's other fields kept): header only,
// total 20, with the result and error.
ServicePipeHeader ShortReply(const ServicePipeHeader& request, bool ok, DWORD error);
// Header and record of an operation-3 reply: status only when the command succeeded;
// flag 2 and the sense bytes when sense was asked for; flag 4 and the data when a read
// of a non-zero length succeeded. The record comes back with only its flags rewritten.
void CdbReply(const ServicePipeHeader& request, const ServiceCdbRecord& record, bool succeeded, BYTE status,
              DWORD error, ServicePipeHeader* reply, ServiceCdbRecord* replyRecord);

// What a service makes of a request header once it has read it.
struct RequestPlan {
    enum Kind {
        ReadShortPayload,  // ops 1, 2, 4: read 2 more bytes
        ReadCdbRecord,     // op 3: read the 24-byte record, then see CheckCdbRequest
        Refuse,            // drain `drain` bytes, then reply with result 0 and `error`
        EndSession,        // the stream cannot be kept in step: close the session
    } kind = EndSession;
    DWORD error = 0;
    DWORD drain = 0;
};
RequestPlan PlanRequest(const ServicePipeHeader& request);
// Checks an operation-3 record against its header. 0 when usable (the CDB and, with
// flag 4, the data follow); otherwise ERROR_INVALID_PARAMETER and in *drain the bytes of
// the request still to be read and discarded (the header's total less the 44 read).
// EndSession cases (a total below 44) give drain = 0xFFFFFFFF.
DWORD CheckCdbRequest(const ServicePipeHeader& request, const ServiceCdbRecord& record, DWORD* drain);

// One whole request held in memory, as a service (or a test, or a fuzzer) sees it.
struct ParsedRequest {
    ServicePipeHeader header;
    ServiceCdbRecord record;       // operation 3 only
    const BYTE* payload = nullptr; // ops 1, 2, 4: the 2 bytes
    const BYTE* cdb = nullptr;     // op 3
    const BYTE* data = nullptr;    // op 3 with flag 4
    DWORD consumed = 0;            // bytes of the request, including drained ones
    DWORD error = 0;               // non-zero: to be answered with result 0 and this error
};
enum class ParseStatus { Complete, NeedMore, EndSession };
// Parses the request at the start of `bytes`. NeedMore when the bytes end before it does;
// EndSession when the stream cannot be kept in step. A refused request is Complete with
// `error` set and `consumed` covering its drained rest.
ParseStatus ParseRequest(const BYTE* bytes, size_t size, ParsedRequest* out);

}  // namespace devsvc
