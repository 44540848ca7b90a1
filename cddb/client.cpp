// The conversation with the CDDB server: WinSock bound by name, one connection per
// request, the query, read, category list and submission, and their messages.
#include <cstring>

#include "cddb/client_state.h"
#include "cddb/resids.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/base/wintime.h"
#include "platform/kernel/module.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "platform/net/winsock.h"

namespace cddb {

// The nine entry points the client uses, looked up by name.
struct WinsockApi {
    int (*WSAStartup)(WORD, LPWSADATA);
    SOCKET (*socket)(int, int, int);
    hostent* (*gethostbyname)(const char*);
    u_short (*htons)(u_short);
    int (*connect)(SOCKET, const sockaddr*, int);
    int (*closesocket)(SOCKET);
    int (*send)(SOCKET, const char*, int, int);
    int (*ioctlsocket)(SOCKET, long, u_long*);
    int (*recv)(SOCKET, char*, int, int);
};

namespace {
// Set only through SetCurrentState; nothing here frees the state it points to.
CddbClientState* g_state = nullptr;
}

CddbClientState* CurrentState() { return g_state; }
void SetCurrentState(CddbClientState* state) { g_state = state; }

// The reply limits are read once here, so options changed later do not affect a state that already
// exists.
CddbClientState::CddbClientState() : module(Module()), limits(LoadReceiveLimits()) {}

CddbClientState::~CddbClientState() {
    CddbCloseSocket(this);
    UnloadWinsock(this);
}

// Handles at most one waiting message and returns at once when there is none, so a long job can
// call it between steps. A message that IsDialogMessageW has used must not be dispatched a second
// time, hence the early return.
void CddbClientState::PumpMessage(HWND working) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
    if (working && IsWindow(working) && IsDialogMessageW(working, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

// The texts are copied because Res hands out rotating buffers, which other calls could overwrite
// while the message box is open.
int ShowMessage(HWND owner, UINT id, UINT buttons) {
    std::string text = Res(id);
    std::string caption = Res(IDS_CDDB_CAPTION);
    return MessageBoxA(owner, text.c_str(), caption.c_str(), buttons | MB_ICONWARNING);
}

// Message ids follow from the codes: 1 gives 2000, 2 gives 2001, 5 gives 2004. kErrNoMatch stays
// silent.
void ShowCodeMessage(HWND working, int code) {
    if (code == kErrSocket || code == kErrConnect || code == kErrRefused)
        ShowMessage(working, static_cast<UINT>(1999 + code), MB_OK);
}

// ---- WinSock -------------------------------------------------------------------------------

BOOL LoadWinsock(CddbClientState* state) {
    // Dropping an earlier load first keeps a repeated call from leaking the library and its table.
    UnloadWinsock(state);
    HMODULE lib = LoadLibraryA("WSOCK32.DLL");
    if (!lib) return FALSE;
    auto* api = new WinsockApi{};
    // The cast takes its type from the slot passed in, so each field's own signature decides how
    // the address is called.
    auto find = [&](auto& slot, const char* name) {
        FARPROC p = GetProcAddress(lib, name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
        return p != nullptr;
    };
    bool ok = find(api->WSAStartup, "WSAStartup") && find(api->socket, "socket") &&
              find(api->gethostbyname, "gethostbyname") && find(api->htons, "htons") &&
              find(api->connect, "connect") && find(api->closesocket, "closesocket") &&
              find(api->send, "send") && find(api->ioctlsocket, "ioctlsocket") && find(api->recv, "recv");
    // All or nothing: the state gets the table only when all nine names were found, so a non-null
    // api means every pointer in it is set.
    if (!ok) {
        delete api;
        FreeLibrary(lib);
        return FALSE;
    }
    state->winsock = lib;
    state->api = api;
    return TRUE;
}

// The order matters: closing the socket needs the table, and the table's pointers lead into the
// library, so the library goes last.
void UnloadWinsock(CddbClientState* state) {
    if (!state->winsock) return;
    CddbCloseSocket(state);
    delete state->api;
    state->api = nullptr;
    FreeLibrary(state->winsock);
    state->winsock = nullptr;
}

// A null api, when LoadWinsock failed or has not run, becomes kErrSocket here. The functions below
// use the table unchecked, so this has to succeed first.
int StartWinsock(CddbClientState* state) {
    if (!state->api) return kErrSocket;
    WSADATA data{};
    return state->api->WSAStartup(MAKEWORD(1, 1), &data) == 0 ? kOk : kErrSocket;
}

// state->socket is set only once the connection stands; each failure closes the local socket
// itself and leaves the state untouched.
int CddbOpenSocket(CddbClientState* state, const std::string& host, int port) {
    WinsockApi& ws = *state->api;
    SOCKET s = ws.socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return kErrSocket;
    hostent* he = ws.gethostbyname(host.c_str());
    if (!he || !he->h_addr_list || !he->h_addr_list[0]) {
        ws.closesocket(s);
        return kErrConnect;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The resolver's address is already in network byte order and is copied as it is; only the
    // port needs htons. Only the host's first address is tried.
    std::memcpy(&addr.sin_addr, he->h_addr_list[0], sizeof(addr.sin_addr));
    addr.sin_port = ws.htons(static_cast<u_short>(port));
    if (ws.connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) < 0) {
        ws.closesocket(s);
        return kErrConnect;
    }
    state->socket = s;
    return kOk;
}

// FALSE means the user has already seen the message, so callers return without showing another.
BOOL CddbConnect(CddbClientState* state, HWND working) {
    CddbCloseSocket(state);
    int code = StartWinsock(state);
    CddbUrl url;
    if (code == kOk) code = ParseServerUrl(state->options.server, &url);
    if (code == kOk) code = CddbOpenSocket(state, url.host, url.port);
    if (code != kOk) {
        ShowCodeMessage(working, code);
        return FALSE;
    }
    return TRUE;
}

// Marking the socket invalid makes repeated calls harmless, which the destructor relies on: it
// closes here, then again through UnloadWinsock.
void CddbCloseSocket(CddbClientState* state) {
    if (state->socket == INVALID_SOCKET) return;
    if (state->api) state->api->closesocket(state->socket);
    state->socket = INVALID_SOCKET;
}

// send may take only part of the bytes: if it takes 300 of 500, the next round starts at offset
// 300 with 200 left.
int CddbSend(CddbClientState* state, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int n = state->api->send(state->socket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return kErrConnect;
        done += static_cast<size_t>(n);
    }
    return kOk;
}

// The reply ends when the server closes the connection. On an error code, the reply may still hold
// the part received so far.
int CddbReceive(CddbClientState* state, std::string* reply) {
    reply->clear();
    WinsockApi& ws = *state->api;
    // Non-blocking reads polled against a deadline: a server that neither answers nor
    // closes cannot hold the caller longer than the limit.
    u_long on = 1;
    ws.ioctlsocket(state->socket, FIONBIO, &on);
    const DWORD start = GetTickCount();
    char piece[80];
    for (;;) {
        int n = ws.recv(state->socket, piece, sizeof(piece), 0);
        if (n > 0) {
            // A reply past the limit is refused: a server that never stops sending would
            // grow the buffer without bound.
            if (reply->size() + static_cast<size_t>(n) > state->limits.maxBytes) return kErrConnect;
            reply->append(piece, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return kOk;
        // A broken connection also ends the reply with kOk; whether the gathered text is usable is
        // left to the parsers.
        if (GetLastError() != static_cast<DWORD>(WSAEWOULDBLOCK)) return kOk;  // the connection failed
        // The unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000100
        // is 512 ms. Time is checked only when no data is waiting; a steady stream is bounded by
        // maxBytes instead.
        if (GetTickCount() - start >= state->limits.timeoutMs) return kErrConnect;
        Sleep(10);
    }
}

// ---- Commands ------------------------------------------------------------------------------

namespace {

// Sends one GET request and gathers its reply; the connection is closed afterwards.
int Exchange(CddbClientState* state, HWND working, const std::string& command, std::string* reply) {
    CddbUrl url;
    // The result can be ignored: CddbConnect has just parsed the same URL successfully. Only the
    // path is needed now.
    ParseServerUrl(state->options.server, &url);
    int code = CddbSend(state, CddbHttpQuery(url.path, command, state->options.email));
    if (code == kOk) {
        code = CddbReceive(state, reply);
        if (code != kOk) ShowCodeMessage(working, code);
    }
    CddbCloseSocket(state);
    return code;
}

}  // namespace

// On an exact match discIdText stays empty and only the category is set; after a choice from the
// list both come from the chosen line.
int CddbQueryDisc(CddbClientState* state, HWND working, const CddbDisc& disc, std::string* category,
                  std::string* discIdText) {
    category->clear();
    discIdText->clear();
    if (!CddbConnect(state, working)) return kErrConnect;
    std::string reply;
    int code = Exchange(state, working, QueryCommand(disc), &reply);
    if (code != kOk) return code;
    reply = Utf8ToAnsi(reply);
    QueryOutcome out = ParseQueryReply(reply);
    if (out.code != kOk) return out.code;
    if (!out.matches.empty()) {
        std::string chosen;
        if (RunMatchList(working, out.matches, &chosen) != kOk) return kErrNoMatch;
        // The id is taken from the line because a listed entry may carry another id than the
        // disc's own: "rock 940a5b0c Some title" gives "rock" and "940a5b0c".
        SplitMatchLine(chosen, category, discIdText);
        return category->empty() ? kErrNoMatch : kOk;
    }
    *category = out.category;
    return kOk;
}

int CddbReadEntry(CddbClientState* state, HWND working, const CddbDisc& disc, const std::string& category,
                  const std::string& discIdText) {
    // Exchange closed the query's connection, so the read needs its own.
    if (!CddbConnect(state, working)) return kErrConnect;
    std::string reply;
    int code = Exchange(state, working, ReadCommand(category.c_str(), discIdText.c_str(), disc.discId), &reply);
    if (code != kOk) return code;
    // The reply goes in unconverted, unlike the query's: ParseReadReply converts each field from
    // UTF-8 itself.
    code = ParseReadReply(reply, disc.trackCount, state->result);
    if (code != kOk) return code;
    MakeResultDoubleByte(state->result);
    return kOk;
}

// Returns 1 when state->result was filled from the server, 0 for everything else, including a list
// closed without a choice.
int CddbLookup(CddbClientState* state, HWND working) {
    CddbDisc disc;
    if (!ComputeCddbDiscId(*state->toc, &disc)) return 0;
    if (StartWinsock(state) != kOk) {
        ShowMessage(working, IDS_CDDB_ERR_SOCKET, MB_OK);
        return 0;
    }
    std::string category, discIdText;
    if (CddbQueryDisc(state, working, disc, &category, &discIdText) != kOk) return 0;
    if (CddbReadEntry(state, working, disc, category, discIdText) != kOk) return 0;
    // Stored under the id computed from the disc, not the chosen entry's, so the same disc finds
    // it again.
    WriteCddbCache(state->cachePath.c_str(), disc.discId, disc.trackCount, *state->result);
    return 1;
}

int CddbListCategories(CddbClientState* state, HWND working, std::vector<std::string>* categories) {
    categories->clear();
    if (!CddbConnect(state, working)) return kErrConnect;
    std::string reply;
    int code = Exchange(state, working, Res(IDS_CDDB_CMD_LSCAT), &reply);
    if (code != kOk) return code;
    return ParseCategoryReply(reply, categories);
}

int CddbSendSubmission(CddbClientState* state, HWND working, const std::string& request) {
    // Pieces of 160 bytes let the window handle a message between sends: 400 bytes go as 160, 160
    // and 80. The caller closes the connection.
    for (size_t done = 0; done < request.size(); done += 160) {
        state->PumpMessage(working);
        if (CddbSend(state, request.substr(done, 160)) != kOk) return kErrConnect;
    }
    std::string reply;
    int code = CddbReceive(state, &reply);
    if (code != kOk) return code;
    return ParseSubmitReply(reply);
}

// Returns 1 when the server accepted the entry, 0 when sending failed or it was refused (message
// shown), and 2 when the submission never began.
int CddbSubmit(CddbClientState* state, HWND working, const std::string& category) {
    CddbUrl url;
    // Checked ahead of CddbConnect, so an unusable address returns 2 without the message that
    // CddbConnect would show.
    if (ParseServerUrl(state->options.server, &url) != kOk) return 2;
    if (!CddbConnect(state, working)) return 2;
    CddbDisc disc;
    if (!ComputeCddbDiscId(*state->toc, &disc)) {
        CddbCloseSocket(state);
        return 2;
    }
    const std::string entry = AnsiToUtf8(BuildXmcdEntry(disc, *state->submitted));
    const std::string request = BuildSubmitRequest(category.c_str(), disc.discId, state->options.email, entry);
    int code = CddbSendSubmission(state, working, request);
    CddbCloseSocket(state);
    if (code != kOk) {
        ShowCodeMessage(working, code);
        return 0;
    }
    // Only accepted titles reach the cache; a refused submission leaves it as it was.
    WriteCddbCache(state->cachePath.c_str(), disc.discId, disc.trackCount, *state->submitted);
    return 1;
}

}  // namespace cddb
