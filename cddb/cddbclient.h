// cddbclient: titles of audio CDs from a CDDB server (freedb protocol over HTTP), a cache
// file of what was found, submission of typed titles, and the connection settings.
//
// Callers bind the exports by ordinal (LoadLibrary("cddbclient.dll"), GetProcAddress with
// MAKEINTRESOURCE(n)); the typedefs below give each export's type. Every record is
// allocated by the caller and laid out byte for byte as pinned here.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

#pragma pack(push, 4)

// One table-of-contents entry: seconds come first.
struct QKCDDBTocEntry {
    int32_t seconds;  // 0 to 59
    int32_t minutes;
    int32_t frames;   // 0 to 74
};

// Entries 0 to n-1 are the starts of tracks 1 to n counted from the start of the disc,
// entry n is the lead-out.
struct QKCDDBToc {
    QKCDDBTocEntry entries[100];
    int32_t trackCount;  // 1 to 99
};

constexpr int kCddbTextSize = 161;  // 160 bytes and a zero
constexpr int kCddbMaxTracks = 99;

struct QKCDDBResult {
    int32_t trackCount;
    int32_t doubleByte;            // 1 when the texts were made double-byte
    char texts[100][kCddbTextSize];  // 0 the disc title, i the title of track i
    char artist[kCddbTextSize];
    char reserved[3];
};

constexpr int kCddbOptionTextSize = 270;

struct QKCDDBOption {
    int32_t connect;     // 0 system settings, 1 no proxy, 2 the proxy below (stored only)
    uint32_t proxy;      // IPv4 address, first octet in the top byte
    int32_t port;        // proxy port
    char email[kCddbOptionTextSize];
    char server[kCddbOptionTextSize];  // "http://host[:port]/path"
    int32_t serverPort;
};

#pragma pack(pop)

static_assert(sizeof(QKCDDBTocEntry) == 12);
static_assert(sizeof(QKCDDBToc) == 1204 && offsetof(QKCDDBToc, trackCount) == 1200);
static_assert(sizeof(QKCDDBResult) == 16272);
static_assert(offsetof(QKCDDBResult, doubleByte) == 4 && offsetof(QKCDDBResult, texts) == 8 &&
              offsetof(QKCDDBResult, artist) == 16108);
static_assert(sizeof(QKCDDBOption) == 556);
static_assert(offsetof(QKCDDBOption, proxy) == 4 && offsetof(QKCDDBOption, port) == 8 &&
              offsetof(QKCDDBOption, email) == 12 && offsetof(QKCDDBOption, server) == 282 &&
              offsetof(QKCDDBOption, serverPort) == 552);

// Flags of QKCDDBQuery and QKCDDBSubmit.
constexpr int kCddbFlagCache = 1;     // look in the cache file first
constexpr int kCddbFlagServer = 2;    // ask the server when the cache gave nothing
constexpr int kCddbFlagProgress = 4;  // work on a worker thread behind the progress window
constexpr int kCddbFlagOfferSettings = 8;  // offer the settings dialog for a bad address

// The exports, by ordinal.
typedef int (*PFN_WEP)(int);                                                    // 1
typedef int (*PFN_QKCDDBGetOption)(QKCDDBOption*);                              // 2
typedef int (*PFN_QKCDDBSetOption)(const QKCDDBOption*);                        // 3
typedef int (*PFN_QKCDDBOptionDlg)(HWND);                                       // 4
typedef int (*PFN_QKCDDBQuery)(HWND, const QKCDDBToc*, QKCDDBResult*, int, LPCSTR);   // 5
typedef int (*PFN_QKCDDBSubmit)(HWND, const QKCDDBToc*, const QKCDDBResult*, int, LPCSTR);  // 6
typedef int (*PFN_QKCDDBAbout)(HWND);                                           // 7
typedef int (*PFN_QKCDDBType)();                                                // 8
