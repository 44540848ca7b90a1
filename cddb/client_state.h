// The state of one export call's network work and dialogs, and the steps of the
// conversation with the server.
#pragma once

#include <string>
#include <vector>

#include "cddb/cddb_internal.h"

namespace cddb {

struct WinsockApi;

struct CddbClientState {
    HMODULE module = nullptr;
    HMODULE winsock = nullptr;
    WinsockApi* api = nullptr;
    UINT_PTR socket = ~static_cast<UINT_PTR>(0);
    QKCDDBResult* result = nullptr;
    QKCDDBOption options{};
    std::string cachePath;
    const QKCDDBToc* toc = nullptr;
    const QKCDDBResult* submitted = nullptr;
    int flags = 0;
    ReceiveLimits limits;

    CddbClientState();
    ~CddbClientState();
    CddbClientState(const CddbClientState&) = delete;
    CddbClientState& operator=(const CddbClientState&) = delete;

    // Takes at most one waiting message of the calling thread; a message for the working
    // window's dialog navigation is handled there.
    void PumpMessage(HWND working);
};

// The process-wide current state, for the dialog procedures.
CddbClientState* CurrentState();
void SetCurrentState(CddbClientState* state);

// Shows the message of a code (2000, 2001, 2004) owned by the working window.
void ShowCodeMessage(HWND working, int code);
// A message box of the string table with the library's caption and the warning icon.
int ShowMessage(HWND owner, UINT id, UINT buttons);

BOOL LoadWinsock(CddbClientState* state);
void UnloadWinsock(CddbClientState* state);
int StartWinsock(CddbClientState* state);
int CddbOpenSocket(CddbClientState* state, const std::string& host, int port);
BOOL CddbConnect(CddbClientState* state, HWND working);
void CddbCloseSocket(CddbClientState* state);
// Sends all bytes; 0 or kErrConnect.
int CddbSend(CddbClientState* state, const std::string& bytes);
// The reply until the server closes; kErrConnect when it takes longer or grows larger than
// the limits.
int CddbReceive(CddbClientState* state, std::string* reply);

int CddbQueryDisc(CddbClientState* state, HWND working, const CddbDisc& disc, std::string* category,
                  std::string* discIdText);
int CddbReadEntry(CddbClientState* state, HWND working, const CddbDisc& disc, const std::string& category,
                  const std::string& discIdText);
int CddbLookup(CddbClientState* state, HWND working);
int CddbListCategories(CddbClientState* state, HWND working, std::vector<std::string>* categories);
int CddbSubmit(CddbClientState* state, HWND working, const std::string& category);
int CddbSendSubmission(CddbClientState* state, HWND working, const std::string& request);

// The list of matches (dialog 384): 0 with the chosen line, or kErrNoMatch when cancelled.
int RunMatchList(HWND owner, const std::vector<std::string>& matches, std::string* chosen);

}  // namespace cddb
