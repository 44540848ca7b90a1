// Strings of the utility tests' own program.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

// Each English twin has its first text's number plus 10000, so 5011 pairs with 15011; keep that
// distance when adding a pair. Text 1 is a format that takes a string and then an integer, and
// text 2 must stay a decimal number because it is also loaded as one. The three literals of 17700
// join into one long string.
constexpr StringEntry kStrings[] = {
    {1, "%s.%dMB"},
    {2, "4700"},
    {3, "three"},
    {4, "four"},
    // Host-adapter texts and one drive text with their English twins.
    {5000, "JA-HEAD"},
    {5001, "JA-SELECTION"},
    {5011, "JA-OTHER"},
    {5050, "JA-ADVICE"},
    {7603, "JA-NO-DISC"},
    {15000, "An I/O error occurred."},
    {15001, "A time-out in selection has occurred."},
    {15002, "Bad condition in performing the data transfer."},
    {15011, "An unexpected I/O error occurred."},
    {15050, "Please check the connection:\r\n1. Check the cable"},
    {17603, "There is no disc in the drive."},
    {17700, "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
            "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
            "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"},
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings);
