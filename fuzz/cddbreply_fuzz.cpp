// CDDB server replies: the body and its lines, key lines, and the query, read, category and
// submission answers, with the record's texts then made double-byte.
#include <string>
#include <string_view>
#include <vector>

#include "cddb/cddb_internal.h"
#include "fuzz/fuzz_support.h"

using namespace cddb;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the track count the read answer is parsed for (0 to 99 and beyond).
    const int trackCount = data[0] % 104;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string converted = Utf8ToAnsi(reply);

    QueryOutcome query = ParseQueryReply(converted);
    for (const std::string& line : query.matches) {
        std::string category, id;
        SplitMatchLine(line, &category, &id);
        MatchTitle(line);
    }
    QKCDDBResult result{};
    if (ParseReadReply(reply, trackCount, &result) == 0) MakeResultDoubleByte(&result);
    std::vector<std::string> categories;
    ParseCategoryReply(reply, &categories);
    ParseSubmitReply(reply);

    if (const char* body = ReplyBody(reply)) {
        std::string line;
        for (int k = 0; k < 8 && GetReplyLine(body, k, &line); ++k) {
        }
        FindKeyLine(body, "TTITLE", 2, &line);
        FindKeyLine(body, "DTITLE", 1, &line);
    }
    return 0;
}
