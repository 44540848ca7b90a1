// Joliet builder: one volume with the primary ISO 9660 hierarchy under the file tree's
// 8.3 short names and a Joliet hierarchy with the long names in UCS-2; the file data is
// stored once and both hierarchies point at it.
#pragma once

#include "burnengine/image/fs/isobuilder.h"

// Joliet file identifiers hold at most 64 UCS-2 characters; longer names are shortened
// (keeping the extension, made unique with "~N") when the layout is built.
constexpr size_t kJolietMaxNameUnits = 64;

class CJolietBuilder : public CIsoBuilder {
public:
    CJolietBuilder() : CIsoBuilder(true) {}
    int HasJolietNames() override { return 1; }
};
