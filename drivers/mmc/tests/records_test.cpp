// The drive, medium and track records keep the offsets of their interface.
#include <gtest/gtest.h>

#include <cstddef>

#include "drivers/core/sff_records.h"

namespace {

struct Field {
    const char* name;
    size_t offset, expected;
};

#define AT(T, f, o) Field{#T "." #f, offsetof(T, f), o}

TEST(SffRecords, FieldsSitAtTheirInterfaceOffsets) {
    const Field fields[] = {
        AT(SffDriveInfo3, identity, 0),          AT(SffDriveInfo3, writeSpeeds, 36),
        AT(SffDriveInfo3, readSpeeds, 40),       AT(SffDriveInfo3, capsA, 44),
        AT(SffDriveInfo3, capsB, 48),            AT(SffDriveInfo3, capsC, 52),
        AT(SffDriveInfo3, capsD, 56),            AT(SffDriveInfo3, modelQuirks, 60),
        AT(SffDriveInfo, writeSpeeds, 36),       AT(SffDriveInfo, capsA, 40),
        AT(SffDriveInfo, capsB, 44),
        AT(SffMediaInfo3, recordValid, 0),       AT(SffMediaInfo3, noFreeSpace, 4),
        AT(SffMediaInfo3, mediumPresent, 8),     AT(SffMediaInfo3, multiSession, 12),
        AT(SffMediaInfo3, writable, 16),         AT(SffMediaInfo3, rewritable, 24),
        AT(SffMediaInfo3, discKind, 28),         AT(SffMediaInfo3, reserved32, 32),
        AT(SffMediaInfo3, mediaCatalogNumber, 36), AT(SffMediaInfo3, totalBlocks, 52),
        AT(SffMediaInfo3, freeBlocks, 56),       AT(SffMediaInfo3, sessionCount, 60),
        AT(SffMediaInfo3, recordedTrackCount, 62), AT(SffMediaInfo3, lastSessionOpen, 64),
        AT(SffMediaInfo3, resultFlags, 68),      AT(SffMediaInfo3, requestFlags, 69),
        AT(SffMediaInfo2, requestFlags, 50),
        AT(SffMediaInfo, status, 0),             AT(SffMediaInfo, reserved4, 4),
        AT(SffMediaInfo, mediaCatalogNumber, 8), AT(SffMediaInfo, requestFlags, 22),
        AT(SffTrackInfo3, trackNumber, 0),       AT(SffTrackInfo3, trackLength, 4),
        AT(SffTrackInfo3, trackStart, 8),        AT(SffTrackInfo3, sessionNumber, 12),
        AT(SffTrackInfo3, trackModeNibble, 13),  AT(SffTrackInfo3, dataMode, 16),
        AT(SffTrackInfo3, freeBlocks, 20),       AT(SffTrackInfo3, fixedPacketSize, 24),
        AT(SffTrackInfo3, adr, 29),              AT(SffTrackInfo3, control, 30),
        AT(SffTrackInfo3, layoutCode, 31),       AT(SffTrackInfo3, isrc, 40),
        AT(SffTrackInfo3, requestFlags, 53),
        AT(SffTrackInfo, trackLength, 0),        AT(SffTrackInfo, trackStart, 4),
        AT(SffTrackInfo, trackKind, 8),          AT(SffTrackInfo, sessionNumber, 9),
        AT(SffTrackInfo, isrc, 10),              AT(SffTrackInfo, requestFlags, 23),
    };
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
    EXPECT_EQ(sizeof(SffDriveInfo3), 64u);
    EXPECT_EQ(sizeof(SffMediaInfo3), 72u);
    EXPECT_EQ(sizeof(SffTrackInfo3), 68u);
}

}  // namespace
