// Internals of cddbclient shared by its source files and its tests.
//
// The protocol helpers (disc id, server URL, request texts, reply lines, xmcd fields and
// entries, encodings) are functions over bytes with no window or socket behind them; the
// conversation (connections, receiving, the four commands) and the dialogs sit on top.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cddb/cddbclient.h"

namespace cddb {

// ---- Module ------------------------------------------------------------------------------

// The module every text, dialog and animation is loaded from: the library itself unless
// set otherwise (a test that links the code directly points it at the loaded library).
HMODULE Module();
void SetModule(HMODULE module);
// A string-table entry of Module() (LoadResString's rules: three rotating buffers).
LPCSTR Res(UINT id);

// ---- Error codes of the network steps ----------------------------------------------------
constexpr int kOk = 0;
constexpr int kErrSocket = 1;    // message 2000
constexpr int kErrConnect = 2;   // message 2001
constexpr int kErrNoMatch = 3;   // never shown
constexpr int kErrRefused = 5;   // message 2004

// ---- Disc id -------------------------------------------------------------------------------
struct CddbDisc {
    DWORD discId = 0;
    int trackCount = 0;
    int offsets[kCddbMaxTracks] = {};  // frame offsets of tracks 1 to n
    int length = 0;                    // disc length in seconds given to the server
};
// False (and a zeroed disc) when the track count is outside 1 to 99.
bool ComputeCddbDiscId(const QKCDDBToc& toc, CddbDisc* disc);

// ---- Server URL and requests ---------------------------------------------------------------
struct CddbUrl {
    std::string host;
    int port = 80;
    std::string path;
};
// 0, or kErrConnect when the URL is unusable.
int ParseServerUrl(const char* url, CddbUrl* out);
void SplitEmailAddress(const char* email, std::string* user, std::string* host);
// "GET <path>?cmd=<command>&hello=<user>+<host>+HALVERN+ZADODI950&proto=6 HTTP/1.0\r\n\r\n".
std::string CddbHttpQuery(const std::string& path, const std::string& command, const char* email);
std::string QueryCommand(const CddbDisc& disc);
std::string ReadCommand(const char* category, const char* discIdText, DWORD discId);

// ---- Replies -------------------------------------------------------------------------------
constexpr size_t kReplyLineSize = 1024;
constexpr size_t kKeyLineSize = 2048;
// The body: what follows the first "\r\n\r\n" of the reply; null when there is none.
const char* ReplyBody(std::string_view reply);
// Line k of the body (0 the status line), cut to fit kReplyLineSize with its zero. False
// when the body does not begin with '2' or the line lies at or after an end line (empty or
// ".") or past the end.
bool GetReplyLine(const char* body, int k, std::string* line);
// The value of the m-th line (from 1) among lines 1, 2, ... that begins with the key, cut
// to fit kKeyLineSize with its zero.
bool FindKeyLine(const char* body, const char* key, int m, std::string* value);

struct QueryOutcome {
    int code = kErrNoMatch;
    std::string category;
    std::vector<std::string> matches;  // 210/211: the match lines, in order
};
// Classifies a query reply (already converted from UTF-8): 200 gives the category,
// 210/211 the match lines (code 0 with an empty category: the list must be shown).
QueryOutcome ParseQueryReply(std::string_view reply);
// Category and disc id text of a match line ("category discid title").
void SplitMatchLine(const std::string& line, std::string* category, std::string* discIdText);
// The text a match line shows in the list: what follows its second blank.
std::string MatchTitle(const std::string& line);

// Fields of an xmcd entry's body, converted from UTF-8 and not yet cut: the artist (the
// DTITLE value up to its first '/', the whole value without one); the disc title (index 0:
// after the first "/ " within one line, else the artist) or track title i (the TTITLE value
// of i - 1).
std::string ParseArtistField(const char* body);
std::string ParseTitleField(const char* body, int index);
// Fills the record from a read reply's body: track count, flag 0, artist, disc title and
// the n track titles (each converted from UTF-8 and cut at 160 bytes). kErrNoMatch when the
// body does not begin with "210".
int ParseReadReply(std::string_view reply, int trackCount, QKCDDBResult* result);
// The categories of an lscat reply, each cut at 160 bytes; kErrNoMatch unless "210".
int ParseCategoryReply(std::string_view reply, std::vector<std::string>* categories);
// The code of a submission reply: 0 for "200", kErrRefused for 5xx, kErrConnect for any
// other status, a reply without a body, or no reply at all.
int ParseSubmitReply(std::string_view reply);

// Double-byte conversion of the record's texts when any is not plain ASCII.
void MakeResultDoubleByte(QKCDDBResult* result);

// ---- Submission ------------------------------------------------------------------------------
// The xmcd entry in the ANSI code page.
std::string BuildXmcdEntry(const CddbDisc& disc, const QKCDDBResult& result);
// The POST request with the UTF-8 entry.
std::string BuildSubmitRequest(const char* category, DWORD discId, const char* email,
                               const std::string& utf8Entry);

// ---- Text ----------------------------------------------------------------------------------
// UTF-8 to the ANSI code page; the text itself when a conversion yields nothing.
std::string Utf8ToAnsi(std::string_view text);
// The ANSI code page to standard UTF-8 (pairs of surrogate halves joined).
std::string AnsiToUtf8(std::string_view text);
// The text cut to at most `bytes` bytes without splitting a character of the ANSI code page.
std::string CutText(std::string_view text, size_t bytes);
void CopyText(char* out, size_t size, std::string_view text);

// ---- Options and cache ------------------------------------------------------------------------
BOOL IsValidEmailAddress(const char* address);
BOOL LoadCddbOptions(QKCDDBOption* options);
BOOL SaveCddbOptions(const QKCDDBOption* options);
void MakeDefaultCddbOptions(QKCDDBOption* options);
void EnsureCddbOptions();

struct CddbInternetSettings {
    BOOL proxyEnabled = FALSE;
    DWORD proxyAddress = 0;
    int proxyPort = 0;
    char email[kCddbOptionTextSize] = {};
    CddbInternetSettings() { ReadInternetSettings(); }
    void ReadInternetSettings();
};
// "a.b.c.d:port" as the system's proxy setting is read.
void ParseProxyServer(const char* text, DWORD* address, int* port);

void WriteCddbCache(LPCSTR path, DWORD discId, int trackCount, const QKCDDBResult& result);
// 1 and the record filled when the section holds a non-zero track count.
int ReadCddbCache(LPCSTR path, DWORD discId, QKCDDBResult* result);
int LookupCddbCache(const QKCDDBToc& toc, QKCDDBResult* result, LPCSTR path);

// Limits of a reply: time from the request's end and bytes. Read from the options key
// ("ReceiveTimeout" in milliseconds, "ReceiveLimit" in bytes) when present.
struct ReceiveLimits {
    DWORD timeoutMs = 60000;
    DWORD maxBytes = 4u << 20;
};
ReceiveLimits LoadReceiveLimits();

}  // namespace cddb
