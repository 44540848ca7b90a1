// String tables of two driver files for the alias merge: model rows whose products are the
// real models behind alias rows.
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {5, "1"},
#if TEST_DRIVER == 1  // a CD writer behind the first alias row
    {10, "SONY"},
    {11, "CD-RW  CRX120E"},
    {12, "11"},
    {13, "22"},
    {14, "33"},
    {15, "0"},
    {16, "CD-R/RW"},
#else  // two DVD writers, the second behind fourteen hidden aliases; a BD writer
    {9, "2"},
    {10, "Optiarc"},
    {11, "DVD RW AD-7560A"},
    {12, "101"},
    {13, "102"},
    {14, "103"},
    {15, "0"},
    {16, "DVD"},
    {20, "Optiarc"},
    {21, "DVD RW AD-7580A "},
    {22, "201"},
    {23, "202"},
    {24, "203"},
    {25, "0"},
    {26, "DVD DL"},
    {30, "MATSHITA"},
    {31, "BD-MLT SW-5583"},
    {32, "301"},
    {33, "302"},
    {34, "303"},
    {35, "7"},
    {36, "BD"},
#endif
};
}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
