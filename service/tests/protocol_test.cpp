// The pipe protocol's records byte for byte, the sizes each end puts into requests and
// replies, the service's plan for each request (refusals drained, streams that cannot be
// kept in step ended) and the client's checks of what a reply announces.
#include <gtest/gtest.h>

#include <vector>

#include "service/protocol.h"

using namespace devsvc;

namespace {

using Bytes = std::vector<BYTE>;

// Each multi-byte field gets a value whose bytes all differ, so a swapped byte order or a field
// moved by one offset shows up in the literal arrays. For example, totalLength 0x04030201 must
// come out as 01 02 03 04, and error 0x11223344 as 44 33 22 11 in the last four of the 20 bytes.
TEST(PipeRecords, HeaderAndRecordAreLittleEndianAtTheirOffsets) {
    ServicePipeHeader h;
    h.totalLength = 0x04030201;
    h.kind = 2;
    h.operation = 3;
    h.scsiStatus = 0x08;
    h.reserved1 = 0x09;
    h.reserved2 = 0x0D0C0B0A;
    h.result = 1;
    h.error = 0x11223344;
    BYTE out[kHeaderSize];
    EncodeHeader(h, out);
    const Bytes headerBytes = {0x01, 0x02, 0x03, 0x04, 2, 3, 0x08, 0x09, 0x0A, 0x0B,
                               0x0C, 0x0D, 1,    0,    0, 0, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(Bytes(out, out + kHeaderSize), headerBytes);
    ServicePipeHeader back;
    ASSERT_TRUE(DecodeHeader(out, sizeof out, &back));
    EXPECT_EQ(back.totalLength, h.totalLength);
    EXPECT_EQ(back.reserved2, h.reserved2);
    EXPECT_EQ(back.error, h.error);
    EXPECT_EQ(back.scsiStatus, 8);
    // A buffer one byte short must be rejected instead of being decoded in part; the caller has to
    // gather the full 20 bytes first.
    EXPECT_FALSE(DecodeHeader(out, kHeaderSize - 1, &back));

    ServiceCdbRecord r;
    r.flags = 5;
    // Only the middle reserved byte is set, so it must land at offset 2 of the record, and the
    // decode below must bring it back; reserved bytes are carried through, not cleared.
    r.reserved[1] = 0x77;
    r.cdbLength = 10;
    r.senseLength = 18;
    r.dataLength = 0x00010800;
    r.dataOut = 1;
    r.timeout = 255;
    BYTE rec[kCdbRecordSize];
    EncodeCdbRecord(r, rec);
    const Bytes recordBytes = {5, 0, 0x77, 0, 10, 0, 0, 0, 18, 0, 0, 0, 0x00, 0x08, 0x01, 0, 1, 0, 0, 0, 255, 0, 0, 0};
    EXPECT_EQ(Bytes(rec, rec + kCdbRecordSize), recordBytes);
    ServiceCdbRecord r2;
    ASSERT_TRUE(DecodeCdbRecord(rec, sizeof rec, &r2));
    EXPECT_EQ(r2.dataLength, r.dataLength);
    EXPECT_EQ(r2.reserved[1], 0x77);
    EXPECT_FALSE(DecodeCdbRecord(rec, kCdbRecordSize - 1, &r2));

    // With no machine name the pipe path uses ".", the local machine; a given name takes that
    // place and the rest of the path stays the same.
    EXPECT_EQ(ServicePipeName(nullptr), "\\\\.\\pipe\\qnt_devservice90");
    EXPECT_EQ(ServicePipeName("srv01"), "\\\\srv01\\pipe\\qnt_devservice90");
}

TEST(PipeRequests, SizesTheClientPutsIn) {
    // The total is the 44-byte prefix (20 of header, 24 of record) plus the CDB, plus the data
    // only when it is sent out: 44 + 10 = 54 for the read, 2048 more for the write. The sense
    // length never adds to a request, because sense only travels back. Flag 4 marks outgoing data,
    // so a write of 0 bytes keeps flags at 1.
    struct Case {
        const char* name;
        DWORD cdb, sense, data;
        bool out;
        BYTE flags;
        DWORD total;
    } cases[] = {
        {"read", 10, 18, 2048, false, 1, 54},
        {"write", 10, 18, 2048, true, 5, 54 + 2048},
        {"write of nothing", 6, 18, 0, true, 1, 50},
        {"no data", 6, 0, 0, false, 1, 50},
    };
    for (const auto& c : cases) {
        ServicePipeHeader h;
        ServiceCdbRecord r;
        CdbRequest(c.cdb, c.sense, c.data, c.out, 255, &h, &r);
        EXPECT_EQ(h.kind, kKindRequest) << c.name;
        EXPECT_EQ(h.operation, kOpRunCdb) << c.name;
        EXPECT_EQ(h.totalLength, c.total) << c.name;
        EXPECT_EQ(r.flags, c.flags) << c.name;
        EXPECT_EQ(r.dataOut, c.out ? 1u : 0u) << c.name;
        EXPECT_EQ(r.timeout, 255u) << c.name;
        ParsedRequest parsed;
        // The CDB and data bytes stay zero, since the parse checks lengths and flags, not which
        // command is sent. Feeding the client's own encoding to the service's parser ties both
        // ends to the same size rules.
        Bytes wire(h.totalLength, 0);
        EncodeHeader(h, wire.data());
        EncodeCdbRecord(r, wire.data() + kHeaderSize);
        ASSERT_EQ(ParseRequest(wire.data(), wire.size(), &parsed), ParseStatus::Complete) << c.name;
        EXPECT_EQ(parsed.error, 0u) << c.name;
        // The parser hands out a data pointer only when the request carries data; code that uses
        // it must expect null for reads and for empty writes.
        EXPECT_EQ(parsed.data != nullptr, c.flags == 5) << c.name;
    }
    const ServicePipeHeader open = ShortRequestHeader(kOpOpenDrive);
    EXPECT_EQ(open.totalLength, 22u);
    EXPECT_EQ(open.kind, 1);
}

TEST(PipeReplies, WhatTheServicePutsIntoACdbReply) {
    // In a reply, flag 2 stands for a sense block and flag 4 for data. Sense is included whenever
    // it was asked for, even on failure, while data needs a read that succeeded: the good read
    // totals 44 + 18 + 2048 = 2110 bytes, the failed one only 62.
    struct Case {
        const char* name;
        DWORD sense, data;
        bool out, succeeded;
        BYTE flags;
        DWORD total;
        BYTE status;
    } cases[] = {
        {"read that worked", 18, 2048, false, true, 6, 44 + 18 + 2048, 2},
        {"no sense asked", 0, 0, false, true, 0, 44, 2},
        {"read of 2048 that failed", 18, 2048, false, false, 2, 44 + 18, 0},
        {"write that worked", 18, 2048, true, true, 2, 44 + 18, 2},
    };
    for (const auto& c : cases) {
        ServicePipeHeader request;
        ServiceCdbRecord record;
        CdbRequest(10, c.sense, c.data, c.out, 30, &request, &record);
        ServicePipeHeader reply;
        ServiceCdbRecord replyRecord;
        // Every row passes both status 2 and error 1117, so the table shows which one is dropped:
        // success clears the error, failure clears the SCSI status.
        CdbReply(request, record, c.succeeded, 2, 1117, &reply, &replyRecord);
        EXPECT_EQ(reply.kind, kKindReply) << c.name;
        EXPECT_EQ(reply.operation, kOpRunCdb) << c.name;
        EXPECT_EQ(replyRecord.flags, c.flags) << c.name;
        EXPECT_EQ(reply.totalLength, c.total) << c.name;
        EXPECT_EQ(reply.scsiStatus, c.status) << c.name;
        EXPECT_EQ(reply.result, c.succeeded ? 1u : 0u) << c.name;
        EXPECT_EQ(reply.error, c.succeeded ? 0u : 1117u) << c.name;
        // The length fields repeat the request even when the block is absent. The failed read
        // still says 2048 here, so a reader must go by the flags to know what follows on the pipe.
        EXPECT_EQ(replyRecord.dataLength, c.data) << c.name << ": the rest of the record as asked";
        // The preset 99 shows that both counts are written even when they are zero; otherwise the
        // sum for the row without sense could not be 44.
        DWORD senseBytes = 99, dataBytes = 99;
        ASSERT_TRUE(CheckCdbReply(reply, replyRecord, record, &senseBytes, &dataBytes)) << c.name;
        EXPECT_EQ(senseBytes + dataBytes + kCdbPrefixSize, c.total) << c.name;
    }
    // The request's total is 22, because a short request has two payload bytes after its header,
    // but the reply is the header alone, hence 20 below.
    ServicePipeHeader request = ShortRequestHeader(kOpCloseDrive);
    request.reserved2 = 0xABCD;
    const ServicePipeHeader reply = ShortReply(request, true, 0);
    EXPECT_EQ(reply.totalLength, 20u);
    EXPECT_EQ(reply.result, 1u);
    EXPECT_EQ(reply.reserved2, 0xABCDu) << "every other field returned unchanged";
    EXPECT_TRUE(CheckShortReply(reply, kOpCloseDrive));
    EXPECT_FALSE(CheckShortReply(reply, kOpOpenDrive));
}

// A reply may not announce more than the request asked for, nor data it should not
// carry; the client then ends the connection instead of reading it.
TEST(PipeReplies, ClientRefusesRepliesClaimingMore) {
    ServicePipeHeader request;
    ServiceCdbRecord asked;
    CdbRequest(10, 18, 2048, false, 30, &request, &asked);
    ServicePipeHeader good;
    ServiceCdbRecord goodRecord;
    CdbReply(request, asked, true, 0, 0, &good, &goodRecord);
    // Each change breaks one rule and keeps the rest consistent where it can. "more sense" raises
    // the sense length from 18 to 40 and the total by the same 22, so the sizes still add up and
    // only the comparison with the request can refuse it; "more data" does the same with 2048.
    struct Case {
        const char* name;
        void (*change)(ServicePipeHeader&, ServiceCdbRecord&);
    } cases[] = {
        {"more sense", [](ServicePipeHeader& h, ServiceCdbRecord& r) { r.senseLength = 40, h.totalLength += 22; }},
        {"more data", [](ServicePipeHeader& h, ServiceCdbRecord& r) { r.dataLength = 4096, h.totalLength += 2048; }},
        {"total too long", [](ServicePipeHeader& h, ServiceCdbRecord&) { h.totalLength += 1; }},
        {"data on failure", [](ServicePipeHeader& h, ServiceCdbRecord&) { h.result = 0; }},
        {"unknown flag", [](ServicePipeHeader&, ServiceCdbRecord& r) { r.flags |= 8; }},
        {"not a reply", [](ServicePipeHeader& h, ServiceCdbRecord&) { h.kind = 1; }},
        {"other operation", [](ServicePipeHeader& h, ServiceCdbRecord&) { h.operation = 1; }},
    };
    DWORD s = 0, d = 0;
    // The unchanged reply has to pass first, or the refusals below would prove nothing about the
    // changes.
    EXPECT_TRUE(CheckCdbReply(good, goodRecord, asked, &s, &d));
    for (const auto& c : cases) {
        // Fresh copies for each row keep one change from leaking into the next.
        ServicePipeHeader h = good;
        ServiceCdbRecord r = goodRecord;
        c.change(h, r);
        EXPECT_FALSE(CheckCdbReply(h, r, asked, &s, &d)) << c.name;
    }
    // Data flagged in the reply of a write.
    ServiceCdbRecord write = asked;
    // The reply is the accepted one and the lengths still match; only the direction differs, so
    // the refusal comes from data arriving for a command that sends data out.
    write.dataOut = 1;
    EXPECT_FALSE(CheckCdbReply(good, goodRecord, write, &s, &d));
}

Bytes Header(DWORD total, BYTE op, BYTE kind = 1) {
    ServicePipeHeader h;
    h.totalLength = total;
    h.kind = kind;
    h.operation = op;
    Bytes out(kHeaderSize);
    EncodeHeader(h, out.data());
    return out;
}

// Total, flags and lengths are taken as given and not checked against each other, so a row can
// contradict itself. Only the 44-byte prefix is built; the caller appends the CDB and data bytes.
Bytes CdbWire(DWORD total, BYTE flags, DWORD cdb, DWORD sense, DWORD data, DWORD out) {
    Bytes wire = Header(total, 3);
    ServiceCdbRecord r;
    r.flags = flags;
    r.cdbLength = cdb;
    r.senseLength = sense;
    r.dataLength = data;
    r.dataOut = out;
    wire.resize(kCdbPrefixSize);
    EncodeCdbRecord(r, wire.data() + kHeaderSize);
    return wire;
}

TEST(PipeRequests, TheServiceParsesRefusesDrainsOrEnds) {
    // Error 87 is ERROR_INVALID_PARAMETER. A refused request still ends as Complete, because its
    // total tells how much to skip; EndSession is for totals that cannot be followed, such as 12,
    // less than the header itself, or 0xFFFFFFF0. Rows testing a length keep the total consistent,
    // as in 44 + 17 = 61, so that the length alone causes the refusal.
    struct Case {
        const char* name;
        Bytes head;
        DWORD total;
        ParseStatus status;
        DWORD error;
    } cases[] = {
        {"operation 7, total 20: answered at once", Header(20, 7), 20, ParseStatus::Complete, 87},
        {"operation 7, total 30: 10 bytes drained", Header(30, 7), 30, ParseStatus::Complete, 87},
        {"open drive", Header(22, 1), 22, ParseStatus::Complete, 0},
        {"close drive with a long total", Header(26, 2), 26, ParseStatus::Complete, 87},
        {"virtual device", Header(22, 4), 22, ParseStatus::Complete, 0},
        {"a reply sent as a request", Header(22, 1, 2), 22, ParseStatus::Complete, 87},
        {"total below a header", Header(12, 1), 12, ParseStatus::EndSession, 0},
        {"total beyond any request", Header(0xFFFFFFF0u, 7), 20, ParseStatus::EndSession, 0},
        {"cdb too short a total", Header(30, 3), 30, ParseStatus::Complete, 87},
        {"cdb of 6", CdbWire(50, 1, 6, 18, 2048, 0), 50, ParseStatus::Complete, 0},
        {"cdb length 0", CdbWire(44, 1, 0, 18, 0, 0), 44, ParseStatus::Complete, 87},
        {"cdb length 17", CdbWire(61, 1, 17, 18, 0, 0), 61, ParseStatus::Complete, 87},
        {"sense 246", CdbWire(50, 1, 6, 246, 0, 0), 50, ParseStatus::Complete, 87},
        {"write without flag 4", CdbWire(50, 1, 6, 18, 512, 1), 50, ParseStatus::Complete, 87},
        {"flag 4 on a read", CdbWire(50 + 512, 5, 6, 18, 512, 0), 50 + 512, ParseStatus::Complete, 87},
        {"total disagrees with the record", CdbWire(60, 1, 6, 18, 0, 0), 60, ParseStatus::Complete, 87},
        {"data beyond the limit", CdbWire(50, 1, 6, 18, kMaxDataLength + 1, 0), 50, ParseStatus::Complete, 87},
    };
    for (const auto& c : cases) {
        Bytes wire = c.head;
        // The larger size is taken so that a total below the header, 12, does not cut the 20
        // header bytes; shorter heads are filled up to their total.
        wire.resize(std::max<size_t>(wire.size(), c.total), 0xEE);
        // One byte short of the request: more is needed (unless the stream is ended).
        ParsedRequest parsed;
        // Refused rows go through this too: the error may be reported only once the last byte is
        // there, or the leftover bytes would be read as the next request. The row with total 20 is
        // left out, as its header is the whole request.
        if (c.status == ParseStatus::Complete && wire.size() > kHeaderSize) {
            EXPECT_EQ(ParseRequest(wire.data(), wire.size() - 1, &parsed), ParseStatus::NeedMore) << c.name;
        }
        wire.push_back(0x55);  // the start of the next request
        ASSERT_EQ(ParseRequest(wire.data(), wire.size(), &parsed), c.status) << c.name;
        // Once the session is ended there is no next request to find, so error and consumed are
        // not looked at.
        if (c.status != ParseStatus::Complete) continue;
        EXPECT_EQ(parsed.error, c.error) << c.name;
        // The extra 0x55 must stay unconsumed: for a total of 30 the buffer holds 31 bytes and
        // consumed has to be 30, which is where the next parse starts.
        EXPECT_EQ(parsed.consumed, c.total) << c.name;
    }
    ParsedRequest empty;
    // A null buffer is accepted with length 0, the state before anything has arrived.
    EXPECT_EQ(ParseRequest(nullptr, 0, &empty), ParseStatus::NeedMore);
}

}  // namespace
