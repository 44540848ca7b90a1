#include "burnengine/image/fs/protectheader.h"

#include <cstring>

int IsProtectedDiscHeader(const BYTE* sector) {
    static const char kMarker[] = "VlSimpleSecurity";
    static_assert(sizeof(kMarker) - 1 == kProtectedMarkerLength);
    if (!sector) return 0;
    return std::memcmp(sector + kProtectedMarkerOffset, kMarker, kProtectedMarkerLength) == 0 ? 1 : 0;
}
