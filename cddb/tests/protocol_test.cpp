// The protocol's texts: disc id, URLs, requests, reply lines, xmcd fields, the submission
// and the encodings, fed directly as bytes.
#include <cstring>

#include "cddb/tests/test_support.h"
#include "platform/base/codepage.h"

namespace {

using namespace cddb;
using cddbtest::ExampleToc;

// These tests call the functions linked into the test, not the library's exports, and need neither
// a server nor stored options. The library is loaded all the same, because Library::Get() also
// tells the linked code which module holds its texts.
class CddbProtocol : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(cddbtest::Library::Get().module, nullptr); }
};

// Offsets are frames at 75 a second: 0:02:00 gives 150, and 3:10:40 gives 190 * 75 + 40 = 14290.
// The id's top byte is the digit sum of the start seconds, 2 + (1 + 9 + 0) = 12 = 0x0c; the middle
// is the playing time, 360 - 2 = 358 = 0x0166; the last byte is the track count. The length in the
// query is the lead-out's 360 seconds, not 358.
TEST_F(CddbProtocol, ExampleDiscGivesItsIdLengthAndQueryCommand) {
    CddbDisc disc;
    ASSERT_TRUE(ComputeCddbDiscId(ExampleToc(), &disc));
    EXPECT_EQ(disc.discId, 0x0c016602u);
    EXPECT_EQ(disc.length, 360);
    EXPECT_EQ(disc.offsets[0], 150);
    EXPECT_EQ(disc.offsets[1], 14290);
    EXPECT_EQ(QueryCommand(disc), "cddb+query+0c016602+2+150+14290+360");
    // With an empty id text the command uses the number, padded to eight digits. A given text wins
    // over the number, as for a match whose id differs from the disc's own.
    EXPECT_EQ(ReadCommand("rock", "", disc.discId), "cddb+read+rock+0c016602");
    EXPECT_EQ(ReadCommand("misc", "aa0b1c02", disc.discId), "cddb+read+misc+aa0b1c02");
}

TEST_F(CddbProtocol, TrackCountsOutsideOneToNinetyNineAreRefused) {
    // The values just outside both ends, and a negative one. The rest of the table stays valid, so
    // the count alone causes the refusal.
    for (int n : {0, -1, 100}) {
        QKCDDBToc toc = ExampleToc();
        toc.trackCount = n;
        CddbDisc disc;
        EXPECT_FALSE(ComputeCddbDiscId(toc, &disc)) << n;
    }
}

TEST_F(CddbProtocol, ServerUrlRules) {
    struct Case {
        const char* url;
        int code;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://cddb.example/~cddb/cddb.cgi", 0, "cddb.example", 80, "/~cddb/cddb.cgi"},
        {"http://cddb.example:8880/cgi", 0, "cddb.example", 8880, "/cgi"},
        {"http://cddb.example/a:81/b", 0, "cddb.example", 80, "/a:81/b"},  // colon after the first '/'
        {"http://cddb.example/", 0, "cddb.example", 80, "/"},
        {"HTTP://cddb.example/x", 2, "", 80, ""},
        {"https://cddb.example/x", 2, "", 80, ""},
        {"http://cddb.example", 2, "", 80, ""},
        {"", 2, "", 80, ""},
    };
    for (const Case& c : cases) {
        // A new object for each case, so a refused URL cannot pass or fail because of the host or
        // path of the case before.
        CddbUrl url;
        EXPECT_EQ(ParseServerUrl(c.url, &url), c.code) << c.url;
        EXPECT_EQ(url.host, c.host) << c.url;
        EXPECT_EQ(url.port, c.port) << c.url;
        EXPECT_EQ(url.path, c.path) << c.url;
    }
}

TEST_F(CddbProtocol, GetLineCarriesTheHelloFromTheAddressUnescaped) {
    // The address is split at the '@' into the first two words of the hello. A doubled '@' counts
    // as one separator, so me@@mail.example gives me+mail.example.
    EXPECT_EQ(CddbHttpQuery("/~cddb/cddb.cgi", "cddb+lscat", "me@@mail.example"),
              "GET /~cddb/cddb.cgi?cmd=cddb+lscat&hello=me+mail.example+HALVERN+ZADODI950&proto=6 HTTP/1.0\r\n\r\n");
    // The blank and the '&' of the address go into the line as they are.
    EXPECT_EQ(CddbHttpQuery("/p", "x", "a b&c@d"), "GET /p?cmd=x&hello=a b&c+d+HALVERN+ZADODI950&proto=6 HTTP/1.0\r\n\r\n");
}

TEST_F(CddbProtocol, ReplyLinesEndAtAnEmptyLineOrADotAndNeedAStatusOfTwo) {
    const std::string reply = "HTTP/1.0 200 OK\r\n\r\n210 list\r\nrock 1 A\r\nmisc 2 B\r\n.\r\nlate 3 C\r\n";
    const char* body = ReplyBody(reply);
    ASSERT_NE(body, nullptr);
    std::string line;
    ASSERT_TRUE(GetReplyLine(body, 0, &line));
    EXPECT_EQ(line, "210 list");
    ASSERT_TRUE(GetReplyLine(body, 2, &line));
    EXPECT_EQ(line, "misc 2 B");
    // Index 3 is the dot itself, and index 4 lies behind it. Neither is given, so a caller can
    // count upwards until the first false.
    EXPECT_FALSE(GetReplyLine(body, 3, &line));
    EXPECT_FALSE(GetReplyLine(body, 4, &line));
    EXPECT_FALSE(GetReplyLine("210 x\r\n\r\nafter\r\n", 1, &line));
    EXPECT_FALSE(GetReplyLine("500 error\r\nline\r\n", 0, &line));
    EXPECT_EQ(ReplyBody("HTTP/1.0 200 OK\r\n210 no blank line"), nullptr);
    // Lines longer than their buffers are cut, never overrun.
    const std::string longBody = "210 x\r\nKEY=" + std::string(5000, 'a') + "\r\n";
    ASSERT_TRUE(GetReplyLine(longBody.c_str(), 1, &line));
    // One byte of the buffer goes to the terminating zero. For a key line the four characters of
    // KEY= also take room in the buffer but are not part of the value, hence the further 4 below.
    EXPECT_EQ(line.size(), kReplyLineSize - 1);
    std::string value;
    ASSERT_TRUE(FindKeyLine(longBody.c_str(), "KEY=", 1, &value));
    EXPECT_EQ(value.size(), kKeyLineSize - 1 - 4);
    // The body has one KEY= line, so there is nothing to find for 2.
    EXPECT_FALSE(FindKeyLine(longBody.c_str(), "KEY=", 2, &value));
}

// Reads an entry whose DTITLE lines are given and returns artist and disc title.
std::pair<std::string, std::string> ReadDtitle(const std::vector<std::string>& lines) {
    // Builds a full entry around the given lines, with a status line, two track titles and the
    // closing dot, so the DTITLE lines are the one thing that varies between cases.
    std::string body = "210 rock 0c016602\r\n";
    for (const auto& l : lines) body += "DTITLE=" + l + "\r\n";
    body += "TTITLE0=a\r\nTTITLE1=b\r\n.\r\n";
    QKCDDBResult r{};
    EXPECT_EQ(ParseReadReply(cddbtest::HttpReply(body), 2, &r), 0);
    return {r.artist, r.texts[0]};
}

// The artist ends at the first '/', and the blank before it stays. The title starts after the
// first '/' that a blank follows: AC/DC / Back in Black gives AC and Back in Black. Without such a
// pair the title is the same text as the artist, so A/B gives A twice. The pair must lie within
// one line, though the title may run on into the next.
TEST_F(CddbProtocol, DtitleSlashRules) {
    struct Case {
        std::vector<std::string> lines;
        const char* artist;
        const char* title;
    } cases[] = {
        {{"Artist / Title"}, "Artist ", "Title"},
        {{"No Slash At All"}, "No Slash At All", "No Slash At All"},
        {{"AC/DC / Back in Black"}, "AC", "Back in Black"},
        {{"A/B"}, "A", "A"},
        {{"Long Artist / Ti", "tle Part"}, "Long Artist ", "Title Part"},
        {{"Split /", " Across"}, "Split ", "Split "},  // '/' and blank on different lines
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        auto [artist, title] = ReadDtitle(c.lines);
        EXPECT_EQ(artist, c.artist);
        EXPECT_EQ(title, c.title);
    }
}

// The field readers take a read reply's body and give each text whole (the record's cut at
// 160 bytes is the caller's); track title i is the key of i - 1, an absent key is empty.
TEST_F(CddbProtocol, FieldReadersGiveTheArtistAndEachTitleOfABody) {
    // Longer than the 160 bytes of a record's field, so a reader that cut the text itself would
    // fail at index 3.
    const std::string longTitle(200, 'x');
    // The keys are out of order and TTITLE1 comes twice. Titles are found by key, not by position,
    // and sec and ond join to second.
    const std::string body = "210 rock 0c016602\r\nDTITLE=Some Artist / Some Album\r\nTTITLE0=first\r\nTTITLE2=" +
                             longTitle + "\r\nTTITLE1=sec\r\nTTITLE1=ond\r\n.\r\n";
    EXPECT_EQ(ParseArtistField(body.c_str()), "Some Artist ");
    const struct {
        int index;
        std::string title;
    } titles[] = {{0, "Some Album"}, {1, "first"}, {2, "second"}, {3, longTitle}, {4, ""}};
    // Index 0 is the disc title from DTITLE, index 2 reads TTITLE1, and index 4 asks for TTITLE3,
    // which the body lacks.
    for (const auto& t : titles) EXPECT_EQ(ParseTitleField(body.c_str(), t.index), t.title) << t.index;
    // Without a DTITLE both the artist and the disc title are empty.
    const char* bare = "210 rock 1\r\nTTITLE0=only\r\n.\r\n";
    EXPECT_EQ(ParseArtistField(bare), "");
    EXPECT_EQ(ParseTitleField(bare, 0), "");
    EXPECT_EQ(ParseTitleField(bare, 1), "only");
}

// The two TTITLE0 lines have another key between them and still join in order. Of the 200 bytes,
// 160 are kept: the 100 x and the first 60 y.
TEST_F(CddbProtocol, TrackTitlesJoinTheirLinesAndAreCutAt160Bytes) {
    const std::string first(100, 'x'), second(100, 'y');
    const std::string body = "210 rock 0c016602\r\nDTITLE=A / B\r\nTTITLE0=" + first + "\r\nTTITLE1=short\r\nTTITLE0=" +
                             second + "\r\n.\r\n";
    QKCDDBResult r{};
    ASSERT_EQ(ParseReadReply(cddbtest::HttpReply(body), 2, &r), 0);
    EXPECT_EQ(r.trackCount, 2);
    EXPECT_EQ(std::string(r.texts[1]), first + std::string(60, 'y'));
    EXPECT_EQ(std::string(r.texts[2]), "short");
    // A refused read and an empty reply give the same code, so the caller cannot tell them apart
    // by it.
    EXPECT_EQ(ParseReadReply(cddbtest::HttpReply("401 no\r\n"), 2, &r), kErrNoMatch);
    EXPECT_EQ(ParseReadReply("", 2, &r), kErrNoMatch);
}

TEST_F(CddbProtocol, UtfEightValuesAreConvertedAndNeverCutInsideACharacter) {
    // Under a UTF-8 code page a 160-byte cut must not split a three-byte character.
    cddbtest::Locale locale("C.UTF-8");
    std::string title;
    for (int i = 0; i < 60; ++i) title += "\xE6\x97\xA5";  // 日, 180 bytes
    const std::string body = "210 rock 1\r\nDTITLE=x / y\r\nTTITLE0=" + title + "\r\n.\r\n";
    QKCDDBResult r{};
    ASSERT_EQ(ParseReadReply(cddbtest::HttpReply(body), 1, &r), 0);
    // 160 bytes would end one byte into the 54th character. The cut moves back to 53 whole
    // characters, 53 * 3 = 159 bytes.
    EXPECT_EQ(std::strlen(r.texts[1]), 159u);
    EXPECT_EQ(std::string(r.texts[1]), title.substr(0, 159));
}

TEST_F(CddbProtocol, DoubleByteConversionOnlyWhenSomeTextIsNotAscii) {
    cddbtest::Locale locale("ja_JP.UTF-8");
    QKCDDBResult ascii{};
    ascii.trackCount = 1;
    std::strcpy(ascii.artist, "ABC");
    std::strcpy(ascii.texts[0], "Disc");
    std::strcpy(ascii.texts[1], "Song");
    QKCDDBResult copy = ascii;
    MakeResultDoubleByte(&copy);
    // The comparison covers the whole record, so it also shows that the doubleByte flag stays 0
    // for plain ASCII texts.
    EXPECT_EQ(std::memcmp(&copy, &ascii, sizeof(copy)), 0);

    QKCDDBResult mixed = ascii;
    // The expected bytes are made in code page 932, the double-byte page that the Japanese locale
    // stands for here.
    const std::string nihon = plat::WideToCodePage(932, L"日本");
    std::strcpy(mixed.texts[1], nihon.c_str());
    MakeResultDoubleByte(&mixed);
    EXPECT_EQ(mixed.doubleByte, 1);
    // One Japanese title is enough to widen the other texts: the ASCII letters of the artist and
    // disc title become full-width ones, while the title that is already double-byte stays the
    // same.
    EXPECT_EQ(std::string(mixed.artist), plat::WideToCodePage(932, L"ＡＢＣ"));
    EXPECT_EQ(std::string(mixed.texts[0]), plat::WideToCodePage(932, L"Ｄｉｓｃ"));
    EXPECT_EQ(std::string(mixed.texts[1]), nihon);
}

// Builds the entry and the request around it separately. The entry writes the id with eight
// digits, while the Discid header drops the leading zero.
TEST_F(CddbProtocol, SubmissionEntryAndHeadersForTheExampleDisc) {
    CddbDisc disc;
    ASSERT_TRUE(ComputeCddbDiscId(ExampleToc(), &disc));
    const QKCDDBResult r = cddbtest::ExampleTitles();
    // The disc supplies the offsets, length and id; the titles come from the record, so texts[1]
    // becomes TTITLE0. The extended fields and the play order are written empty.
    const std::string entry = BuildXmcdEntry(disc, r);
    EXPECT_EQ(entry,
              "# xmcd\r\n#\r\n# Track frame offsets:\r\n# 150\r\n# 14290\r\n#\r\n# Disc length: 360 seconds\r\n#\r\n"
              "# Revision: 1\r\n# Submitted via: Vell's Recorder KETH CDDB Client\r\n#\r\nDISCID=0c016602\r\n"
              "DTITLE=Artist / Album\r\nTTITLE0=One\r\nTTITLE1=Two\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=\r\n");
    // The body is a stand-alone text here, which makes the length easy to check: BODY is 4 bytes.
    // The blank line before it ends the headers.
    EXPECT_EQ(BuildSubmitRequest("rock", disc.discId, "me@mail.example", "BODY"),
              "POST /~cddb/submit.cgi HTTP/1.0\r\nCategory: rock\r\nDiscid: c016602\r\nUser-Email: me@mail.example\r\n"
              "Submit-Mode: submit\r\nCharset: UTF-8\r\nContent-Length: 4\r\n\r\nBODY");
}

TEST_F(CddbProtocol, AnsiToUtf8WritesStandardUtf8FromEitherCodePage) {
    {
        // The inner block ends this locale before the next one is set, so the two do not overlap.
        cddbtest::Locale locale("ja_JP.UTF-8");
        EXPECT_EQ(AnsiToUtf8(plat::WideToCodePage(932, L"日本 abc")), "\xE6\x97\xA5\xE6\x9C\xAC abc");
    }
    cddbtest::Locale locale("C.UTF-8");
    // A character beyond the 16-bit range stays one four-byte sequence.
    EXPECT_EQ(AnsiToUtf8("\xF0\x9F\x8E\xB5 \xC3\xA9"), "\xF0\x9F\x8E\xB5 \xC3\xA9");
    // Under a UTF-8 code page both encodings are the same, so the bytes come back unchanged.
    EXPECT_EQ(Utf8ToAnsi("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
}

// A 200 status is success and 500 is a refusal by the server. The 401 reply and those without a
// status line share the connection error.
TEST_F(CddbProtocol, SubmissionReplyCodes) {
    struct Case {
        std::string reply;
        int code;
    } cases[] = {
        {cddbtest::HttpReply("200 OK, submission accepted\r\n"), kOk},
        {cddbtest::HttpReply("500 Missing header\r\n"), kErrRefused},
        {cddbtest::HttpReply("401 Permission denied\r\n"), kErrConnect},
        {"HTTP/1.0 200 OK\r\n", kErrConnect},  // no body
        {"", kErrConnect},                     // closed without a word: not accepted
        {cddbtest::HttpReply(""), kErrConnect},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSubmitReply(c.reply), c.code) << c.reply;
}

TEST_F(CddbProtocol, QueryReplies) {
    // An exact match is one line: the category is the word after the status code.
    QueryOutcome exact = ParseQueryReply(cddbtest::HttpReply("200 rock 0c016602 Artist / Album\r\n"));
    EXPECT_EQ(exact.code, kOk);
    EXPECT_EQ(exact.category, "rock");
    QueryOutcome list =
        ParseQueryReply(cddbtest::HttpReply("211 close\r\nrock 0c016602 A / B\r\nmisc 0c016603 C / D\r\n.\r\n"));
    EXPECT_EQ(list.code, kOk);
    ASSERT_EQ(list.matches.size(), 2u);
    std::string category, id;
    SplitMatchLine(list.matches[1], &category, &id);
    EXPECT_EQ(category, "misc");
    EXPECT_EQ(id, "0c016603");
    EXPECT_EQ(MatchTitle(list.matches[1]), "C / D");
    // 202 starts with a 2 like the successful replies but still means no match, so the first digit
    // alone does not decide here.
    for (const char* body : {"202 No match\r\n", "403 Database entry is corrupt\r\n", ""})
        EXPECT_EQ(ParseQueryReply(cddbtest::HttpReply(body)).code, kErrNoMatch) << body;
    EXPECT_EQ(ParseQueryReply("").code, kErrNoMatch);
}

// The check asks for an '@' with text on both sides. A doubled '@' passes, which fits the hello
// line, where it counts as one separator.
TEST_F(CddbProtocol, EmailAddressCheck) {
    struct Case {
        const char* address;
        BOOL valid;
    } cases[] = {
        {"a@b", TRUE}, {"a@@b", TRUE}, {"me@mail.example", TRUE}, {"", FALSE},
        {"plain", FALSE}, {"@b", FALSE}, {"a@", FALSE}, {"@", FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidEmailAddress(c.address), c.valid) << c.address;
}

TEST_F(CddbProtocol, ProxySettingIsReadAsAddressAndPort) {
    DWORD address = 0;
    int port = 0;
    ParseProxyServer("192.168.10.2:8080", &address, &port);
    // The first part of the address is the highest byte: 192, 168, 10, 2 are C0, A8, 0A, 02. The
    // options record and the dialog's address field use the same order.
    EXPECT_EQ(address, 0xC0A80A02u);
    EXPECT_EQ(port, 8080);
}

}  // namespace
