// String tables of the fake drivers, one per FAKE_DRIVER variant.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
#if FAKE_DRIVER == 1  // a recorder driver of this generation, marker with a tail, two rows
    {1, SFF_GENERATION_MARKER "-REV7"},
    {2, ""},
    {5, "1"},
    {9, "1"},
    {10, "FAKEVEND"},
    {11, "FAKE WRITER ONE"},
    {12, "12"},
    {13, "34"},
    {14, "16"},
    {15, "0"},
    {16, "CD-R/RW"},
    {20, "FAKEVENDOR-LONG"},
    {21, "FAKE WRITER TWO AND MORE"},
    {22, "x"},
    {24, "1024"},
    {25, "7"},
    {26, "0123456789012345678901234567890123456789"},
    {27, "ABCDEFGHIJ"},
#elif FAKE_DRIVER == 2  // marker cut short
    {1, "DVDSUITE-DRV"},
    {10, "SHORT"},
    {11, "SHORT MARKER"},
#elif FAKE_DRIVER == 3  // another generation
    {1, "OTHERSUITE-DRV-GEN1"},
    {10, "FOREIGN"},
    {11, "FOREIGN DRIVE"},
#elif FAKE_DRIVER == 4  // entry 2 not empty
    {1, SFF_GENERATION_MARKER},
    {2, "reserved"},
    {10, "ODD"},
    {11, "ODD DRIVE"},
#elif FAKE_DRIVER == 5  // a reading driver: no model rows
    {1, SFF_GENERATION_MARKER},
    {5, "2"},
#endif
    {100, "fake"},
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
