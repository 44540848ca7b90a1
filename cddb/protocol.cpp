// The freedb conversation's texts: disc id, server URL, requests, reply lines, the fields
// of an xmcd entry, the entry that is submitted, and the encodings. Nothing here touches a
// socket or a window, so every function can be fed arbitrary bytes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "burnengine/image/cdtext/cdtext.h"
#include "cddb/cddb_internal.h"
#include "cddb/resids.h"
#include "platform/base/codepage.h"

namespace cddb {

namespace {

// Turns a table of contents into a disc id and request texts, and server replies back into result
// fields. For a lookup, ComputeCddbDiscId feeds QueryCommand, ParseQueryReply yields a category or
// a list of matches, and ReadCommand and ParseReadReply then deal with the chosen entry. For a
// submission, BuildXmcdEntry makes the entry, AnsiToUtf8 encodes it and BuildSubmitRequest wraps
// it. The reply parsers share one line walker, which works on zero-terminated text and keeps no
// position between calls.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0) return std::string();
    // vsnprintf returns the length the full text would have had, so it is capped at what the
    // buffer really holds.
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof(buffer) - 1));
}

// Formats a string-table entry that holds one conversion of the kinds given.
std::string FormatRes(UINT id, int value) {
    std::string f = Res(id);
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), f.c_str(), value);  // NOLINT: format from our own table
    return buffer;
}

// For 183 this adds 3, 8 and 1 and gives 12; zero and negative values give 0.
int DigitSum(int value) {
    int sum = 0;
    for (; value > 0; value /= 10) sum += value % 10;
    return sum;
}

}  // namespace

// ---- Disc id -------------------------------------------------------------------------------

bool ComputeCddbDiscId(const QKCDDBToc& toc, CddbDisc* disc) {
    *disc = CddbDisc{};
    // The entries must number one more than the tracks, because the one after the last track is
    // read as the lead-out.
    const int n = toc.trackCount;
    if (n < 1 || n > kCddbMaxTracks) return false;
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const QKCDDBTocEntry& e = toc.entries[i];
        // There are 75 frames in a second and 4500 in a minute, so a track at 0:02:00 has offset
        // 150.
        disc->offsets[i] = e.minutes * 4500 + e.seconds * 75 + e.frames;
        sum += DigitSum(e.minutes * 60 + e.seconds);
    }
    const QKCDDBTocEntry& lead = toc.entries[n];
    const QKCDDBTocEntry& first = toc.entries[0];
    // Works in whole seconds with the frames dropped, as the digit sums do; rounding here would
    // give an id the server doesn't know.
    const int t = (lead.minutes * 60 + lead.seconds) - (first.minutes * 60 + first.seconds);
    disc->trackCount = n;
    // The top byte is the digit sum modulo 255, the middle two the playing time and the lowest the
    // track count. One track at 0:02:00 with the lead-out at 3:00:00 has sum 2 and time 178, which
    // gives 0x0200B201.
    disc->discId = (static_cast<DWORD>(sum % 255) << 24) | (static_cast<DWORD>(t) << 8) | static_cast<DWORD>(n);
    // Adds back the two seconds that normally precede the first track; in the example above 178
    // becomes 180, the lead-out's own position.
    disc->length = t + 2;
    return true;
}

// ---- Server URL and requests ---------------------------------------------------------------

int ParseServerUrl(const char* url, CddbUrl* out) {
    *out = CddbUrl{};
    static const char kScheme[] = "http://";
    // The comparison is case-sensitive and covers the seven characters of the scheme without its
    // terminating zero.
    if (!url || std::strncmp(url, kScheme, sizeof(kScheme) - 1) != 0) return kErrConnect;
    const std::string rest = url + sizeof(kScheme) - 1;
    // A slash after the host is required, since the path starts there and keeps it for the request
    // line.
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return kErrConnect;
    out->path = rest.substr(slash);
    const size_t colon = rest.find(':');
    // A colon after the first slash belongs to the path and is no port separator.
    if (colon != std::string::npos && colon < slash) {
        out->host = rest.substr(0, colon);
        out->port = std::atoi(rest.c_str() + colon + 1);
    } else {
        out->host = rest.substr(0, slash);
        out->port = 80;
    }
    return kOk;
}

// Without an '@' the whole text becomes the user and the host stays empty; null gives two empty
// strings.
void SplitEmailAddress(const char* email, std::string* user, std::string* host) {
    const std::string text = email ? email : "";
    const size_t at = text.find('@');
    *user = text.substr(0, at);
    host->clear();
    if (at == std::string::npos) return;
    // Skips a run of '@' signs, so "a@@b" gives the host "b".
    size_t p = at;
    while (p < text.size() && text[p] == '@') ++p;
    *host = text.substr(p);
}

std::string CddbHttpQuery(const std::string& path, const std::string& command, const char* email) {
    std::string user, host;
    SplitEmailAddress(email, &user, &host);
    std::string hello = Res(IDS_CDDB_FMT_HELLO);
    // The hello's two conversions take the user and the host, in that order.
    std::string request = "GET " + path + "?cmd=" + command;
    char buffer[1200];
    std::snprintf(buffer, sizeof(buffer), hello.c_str(), user.c_str(), host.c_str());
    request += buffer;
    // The empty line ends the request header. Under HTTP/1.0 the server normally closes the
    // connection after its reply, which is how the receiver knows the end.
    request += " HTTP/1.0\r\n\r\n";
    return request;
}

// Puts the id and track count first, then one offset per track, then the length in seconds in the
// same format as the offsets. The example disc of ComputeCddbDiscId sends 0x0200B201, 1, 150 and
// 180.
std::string QueryCommand(const CddbDisc& disc) {
    std::string f = Res(IDS_CDDB_FMT_QUERY);
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), f.c_str(), static_cast<unsigned>(disc.discId), disc.trackCount);
    std::string command = buffer;
    for (int i = 0; i < disc.trackCount; ++i) command += FormatRes(IDS_CDDB_FMT_OFFSET, disc.offsets[i]);
    command += FormatRes(IDS_CDDB_FMT_OFFSET, disc.length);
    return command;
}

std::string ReadCommand(const char* category, const char* discIdText, DWORD discId) {
    char buffer[1200];
    // An id text taken from a match line wins, because a listed entry can have another id than the
    // one computed for the disc. Without it the computed id is used.
    if (discIdText && *discIdText) {
        std::string f = Res(IDS_CDDB_FMT_READ_TEXT);
        std::snprintf(buffer, sizeof(buffer), f.c_str(), category, discIdText);
    } else {
        std::string f = Res(IDS_CDDB_FMT_READ_ID);
        std::snprintf(buffer, sizeof(buffer), f.c_str(), category, static_cast<unsigned>(discId));
    }
    return buffer;
}

// ---- Replies -------------------------------------------------------------------------------

const char* ReplyBody(std::string_view reply) {
    const size_t p = reply.find("\r\n\r\n");
    if (p == std::string_view::npos) return nullptr;
    // The pointer leads into the caller's buffer. That buffer must outlive it and end in a zero,
    // since the line functions search with strchr and strlen.
    return reply.data() + p + 4;
}

namespace {

// Walks the body's lines (CR LF separated; a bare LF also ends a line, or a server that ends
// its lines with LF alone would give one line and no titles) until `visit` returns false or
// an end line (empty or ".") comes.
template <class Visit>
void ForEachLine(const char* body, Visit visit) {
    // Only replies whose code starts with 2 have lines to visit; an error reply yields none, not
    // even its status line.
    if (!body || body[0] != '2') return;
    const char* p = body;
    for (int k = 0;; ++k) {
        const char* end = std::strchr(p, '\n');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        size_t textLen = (len > 0 && p[len - 1] == '\r') ? len - 1 : len;
        std::string_view text(p, textLen);
        if (text.empty() || text == ".") return;
        if (!visit(k, text)) return;
        // The last line may lack its line end; it has been visited by now and there is nothing
        // after it.
        if (!end) return;
        p = end + 1;
    }
}

}  // namespace

bool GetReplyLine(const char* body, int k, std::string* line) {
    bool found = false;
    ForEachLine(body, [&](int index, std::string_view text) {
        if (index < k) return true;
        *line = std::string(text.substr(0, kReplyLineSize - 1));
        found = true;
        return false;
    });
    return found;
}

// Finds the m-th line, counted from 1, that starts with the key, and returns what follows. The key
// must include its separator: a bare key ending in 1 would also match the one ending in 10.
bool FindKeyLine(const char* body, const char* key, int m, std::string* value) {
    const size_t keyLen = std::strlen(key);
    int seen = 0;
    bool found = false;
    ForEachLine(body, [&](int index, std::string_view text) {
        // The status line is skipped, as its text could start with the key by chance.
        if (index == 0) return true;
        text = text.substr(0, kKeyLineSize - 1);
        if (text.size() < keyLen || text.compare(0, keyLen, key) != 0) return true;
        if (++seen < m) return true;
        *value = std::string(text.substr(keyLen));
        found = true;
        return false;
    });
    return found;
}

namespace {

bool StatusIs(const char* body, const char* code) {
    return body && std::strncmp(body, code, 3) == 0;
}

// The concatenated, converted values of every line of a key.
std::vector<std::string> KeyValues(const char* body, const char* key) {
    // A long value is spread over several lines with the same key. They are kept apart here
    // because ParseTitleField looks for its separator within one line.
    std::vector<std::string> values;
    std::string value;
    for (int m = 1; FindKeyLine(body, key, m, &value); ++m) values.push_back(Utf8ToAnsi(value));
    return values;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& p : parts) all += p;
    return all;
}

}  // namespace

QueryOutcome ParseQueryReply(std::string_view reply) {
    QueryOutcome out;
    const char* body = ReplyBody(reply);
    if (!body) return out;
    // Code 200 is a single match on the status line itself: "200 rock 0200b201 A / B" gives the
    // category "rock". No id text is kept, so the read command has to use the computed id.
    if (StatusIs(body, "200")) {
        std::string status;
        if (!GetReplyLine(body, 0, &status)) return out;
        std::string rest = status.size() > 4 ? status.substr(4) : std::string();
        out.category = rest.substr(0, rest.find(' '));
        out.code = out.category.empty() ? kErrNoMatch : kOk;
        return out;
    }
    if (StatusIs(body, "210") || StatusIs(body, "211")) {
        std::string line;
        // Codes 210 and 211 list one match per line, starting after the status line; a list
        // without lines counts as no match.
        for (int k = 1; GetReplyLine(body, k, &line); ++k) out.matches.push_back(line);
        out.code = out.matches.empty() ? kErrNoMatch : kOk;
    }
    return out;
}

// "rock 0200b201 A / B" gives "rock" and "0200b201", and MatchTitle gives the rest, "A / B". A
// line without a space is all category with an empty id, for which ReadCommand falls back to the
// computed one.
void SplitMatchLine(const std::string& line, std::string* category, std::string* discIdText) {
    const size_t a = line.find(' ');
    *category = line.substr(0, a);
    discIdText->clear();
    if (a == std::string::npos) return;
    const size_t b = line.find(' ', a + 1);
    *discIdText = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

std::string MatchTitle(const std::string& line) {
    const size_t a = line.find(' ');
    if (a == std::string::npos) return std::string();
    const size_t b = line.find(' ', a + 1);
    return b == std::string::npos ? std::string() : line.substr(b + 1);
}

std::string ParseArtistField(const char* body) {
    const std::string dkey = Res(IDS_CDDB_KEY_DTITLE);
    // The lines are joined before the search, so an artist that runs over into a second line is
    // found whole. Without a slash the entire text is the artist.
    const std::string whole = Join(KeyValues(body, dkey.c_str()));
    return whole.substr(0, whole.find('/'));
}

// Index 0 asks for the disc title and 1 upwards for tracks, the same order as the result's texts.
// The server counts tracks from 0, so index 1 looks up track key 0.
std::string ParseTitleField(const char* body, int index) {
    if (index > 0) {
        const std::string tkey = Res(IDS_CDDB_KEY_TTITLE);
        char key[64];
        std::snprintf(key, sizeof(key), tkey.c_str(), index - 1);
        return Join(KeyValues(body, key));
    }
    // The disc title starts after the first "/ " that stands within one line.
    const std::string dkey = Res(IDS_CDDB_KEY_DTITLE);
    const std::vector<std::string> dtitle = KeyValues(body, dkey.c_str());
    std::string title;
    for (size_t j = 0; j < dtitle.size(); ++j) {
        const size_t p = dtitle[j].find("/ ");
        if (p == std::string::npos) continue;
        title = dtitle[j].substr(p + 2);
        // The lines after the one with the separator continue the title: "A / Long ti" and "tle"
        // give "Long title".
        for (size_t k = j + 1; k < dtitle.size(); ++k) title += dtitle[k];
        break;
    }
    // An entry without the separator uses the artist text as its title as well.
    return title.empty() ? ParseArtistField(body) : title;
}

int ParseReadReply(std::string_view reply, int trackCount, QKCDDBResult* result) {
    const char* body = ReplyBody(reply);
    if (!StatusIs(body, "210")) return kErrNoMatch;
    // The count comes from the disc and not from the reply; a track the reply doesn't name gets an
    // empty text.
    const int n = std::clamp(trackCount, 0, kCddbMaxTracks);
    result->trackCount = n;
    result->doubleByte = 0;
    CopyText(result->artist, kCddbTextSize, CutText(ParseArtistField(body), 160));
    // Runs to n inclusive, because the disc title takes place 0. CutText shortens at a character
    // border before CopyText, which only counts bytes.
    for (int i = 0; i <= n; ++i) CopyText(result->texts[i], kCddbTextSize, CutText(ParseTitleField(body, i), 160));
    return kOk;
}

int ParseCategoryReply(std::string_view reply, std::vector<std::string>* categories) {
    // Cleared before the status test, so a failed call doesn't leave an old list behind.
    categories->clear();
    const char* body = ReplyBody(reply);
    if (!StatusIs(body, "210")) return kErrNoMatch;
    std::string line;
    for (int k = 1; GetReplyLine(body, k, &line); ++k) categories->push_back(line.substr(0, 160));
    return kOk;
}

int ParseSubmitReply(std::string_view reply) {
    // A server that closes without any reply has not said that it took the entry.
    if (reply.empty()) return kErrConnect;
    const char* body = ReplyBody(reply);
    if (!body || !*body) return kErrConnect;
    if (StatusIs(body, "200")) return kOk;
    // Any code in the 500s means the server answered and turned the entry down, which is told
    // apart from a failed connection.
    if (body[0] == '5') return kErrRefused;
    return kErrConnect;
}

void MakeResultDoubleByte(QKCDDBResult* result) {
    CCdText text;
    const int n = std::clamp(static_cast<int>(result->trackCount), 0, kCddbMaxTracks);
    bool ascii = text.IsSingleByteText(result->artist) != 0;
    // One text with other than single-byte characters is enough to convert the whole record, since
    // the flag covers all its fields together.
    for (int i = 0; i <= n && ascii; ++i) ascii = text.IsSingleByteText(result->texts[i]) != 0;
    if (ascii) {
        result->doubleByte = 0;
        return;
    }
    result->doubleByte = 1;
    auto convert = [&](char* field) {
        char buffer[512] = {};
        // Every character becomes at most two bytes; the field keeps the first 160.
        text.MakeDoubleByte(CutText(field, 160).c_str(), buffer);
        std::string two = CutText(buffer, 160);
        // The zeros written first end the string, as the copy below brings no terminator of its
        // own.
        std::memset(field, 0, kCddbTextSize);
        std::memcpy(field, two.data(), two.size());
    };
    convert(result->artist);
    for (int i = 0; i <= n; ++i) convert(result->texts[i]);
}

// ---- Submission ------------------------------------------------------------------------------

std::string BuildXmcdEntry(const CddbDisc& disc, const QKCDDBResult& result) {
    // The template is sixteen consecutive string-table entries addressed by offset, so their order
    // in the table is part of this code. Entries added without fmt go out exactly as stored; those
    // passed through fmt must have conversions that fit the arguments in number and type.
    auto line = [](int k) { return std::string(Res(IDS_CDDB_XMCD_FIRST + k)); };
    auto fmt = [](const std::string& f, auto... args) {
        char buffer[1200];
        std::snprintf(buffer, sizeof(buffer), f.c_str(), args...);
        return std::string(buffer);
    };
    std::string entry;
    entry += line(0);
    entry += line(1);
    entry += line(2);
    // Repeats one template line for each track, with the same frame offsets that the query sends.
    for (int i = 0; i < disc.trackCount; ++i) entry += fmt(line(3), disc.offsets[i]);
    entry += line(4);
    entry += fmt(line(5), disc.length);
    entry += line(6);
    entry += line(7);
    entry += line(8);
    entry += line(9);
    entry += fmt(line(10), static_cast<unsigned>(disc.discId));
    entry += fmt(line(11), CutText(result.artist, 160).c_str(), CutText(result.texts[0], 160).c_str());
    // The disc's track count drives the loop and not the result's. Numbers start at 0 while titles
    // start at texts[1], so track 0 takes texts[1].
    for (int k = 0; k < disc.trackCount; ++k)
        entry += fmt(line(12), k, CutText(result.texts[k + 1], 160).c_str());
    entry += fmt(line(13), "");
    for (int k = 0; k < disc.trackCount; ++k) entry += fmt(line(14), k, "");
    entry += line(15);
    return entry;
}

std::string BuildSubmitRequest(const char* category, DWORD discId, const char* email,
                               const std::string& utf8Entry) {
    std::string request = "POST /~cddb/submit.cgi HTTP/1.0\r\n";
    request += Format("Category: %s\r\n", category ? category : "");
    request += Format("Discid: %x\r\n", static_cast<unsigned>(discId));
    request += Format("User-Email: %s\r\n", email ? email : "");
    request += "Submit-Mode: submit\r\n";
    request += "Charset: UTF-8\r\n";
    // The length counts the bytes of the encoded entry, so the conversion to UTF-8 must come
    // first: one accented letter is one byte in a Western code page but two in UTF-8. The line end
    // is left to the next line, which also adds the empty line that closes the header.
    request += Format("Content-Length: %d", static_cast<int>(utf8Entry.size()));
    request += "\r\n\r\n";
    request += utf8Entry;
    return request;
}

// ---- Text ----------------------------------------------------------------------------------

std::string Utf8ToAnsi(std::string_view text) {
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    if (text.empty()) return std::string(text);
    const std::wstring wide = plat::CodePageToWide(CP_UTF8, text);
    // When either conversion gives nothing, the bytes are returned as they came, so the text isn't
    // lost.
    if (wide.empty()) return std::string(text);
    std::string ansi = plat::WideToAnsi(wide);
    if (ansi.empty()) return std::string(text);
    return ansi;
}

std::string AnsiToUtf8(std::string_view text) {
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    // The record's texts are in the system's ANSI code page, so they are widened from it:
    // taking them always as code page 932 (and switching the whole runtime's locale to it)
    // would garble every submission made on a system of another code page.
    const std::wstring wide = plat::AnsiToWide(text);
    std::string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char32_t>(wide[i]);
        // A pair of surrogate halves (from a 16-bit source) is one character: each half written
        // as three bytes of its own would be invalid UTF-8 that the server stores garbled.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            const char32_t low = static_cast<char32_t>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600, which is written below as F0 9F 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                // The low half is used up and must not be visited again as a lone one.
                ++i;
            }
        }
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;  // a lone half
        // The value picks the length, with the leading byte telling how many follow and each later
        // byte holding six bits: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Shortens to at most the given number of bytes without splitting a double-byte character of the
// system's code page. Two such characters with a limit of 3 keep only the first, 2 bytes long.
std::string CutText(std::string_view text, size_t bytes) {
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    if (text.size() <= bytes) return std::string(text);
    // CharNextA needs zero-terminated text, which a view doesn't promise.
    std::string copy(text);
    size_t keep = 0;
    const char* start = copy.c_str();
    for (const char* p = start; *p;) {
        const char* next = CharNextA(p);
        // A step that doesn't advance would otherwise repeat forever.
        if (next == p) break;
        if (static_cast<size_t>(next - start) > bytes) break;
        keep = static_cast<size_t>(next - start);
        p = next;
    }
    copy.resize(keep);
    return copy;
}

// Terminates the output whenever it has any room. It cuts at a byte and not at a character, so
// text that may be too long goes through CutText first where that matters.
void CopyText(char* out, size_t size, std::string_view text) {
    if (!size) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace cddb
