// Processes: CreateProcess (no shell: the command line is split the Windows way into an
// argument vector), waits on process handles, exit codes, TerminateProcess, OpenProcess,
// ShellExecute (xdg-open or a direct program start), GetCommandLine and CommandLineToArgvW.
//
// A process that ends by a signal reports the exit code 0xC0000000 | signal number;
// TerminateProcess makes the process report the code it was given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/handles.h"
#include "platform/base/types.h"

#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u
#define DETACHED_PROCESS 0x00000008u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define STARTF_USESHOWWINDOW 0x00000001u
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x1FFFFFu
#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#endif
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_CLASSNAME 0x00000001u
#define SEE_MASK_IDLIST 0x00000004u
#define SEE_MASK_INVOKEIDLIST 0x0000000Cu

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};
typedef STARTUPINFOA* LPSTARTUPINFOA;
typedef STARTUPINFOW* LPSTARTUPINFOW;
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;
#ifdef UNICODE
typedef STARTUPINFOW STARTUPINFO;
#else
typedef STARTUPINFOA STARTUPINFO;
#endif
typedef STARTUPINFO* LPSTARTUPINFO;

// hProcess of the result is a process handle; hThread is a handle that is signalled with
// it (the main thread of the new process is not reachable on its own here).
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
inline BOOL CreateProcess(LPCSTR a, LPSTR c, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL i, DWORD f,
                          LPVOID e, LPCSTR d, LPSTARTUPINFOA s, LPPROCESS_INFORMATION p) {
    return CreateProcessA(a, c, pa, ta, i, f, e, d, s, p);
}
inline BOOL CreateProcess(LPCWSTR a, LPWSTR c, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL i, DWORD f,
                          LPVOID e, LPCWSTR d, LPSTARTUPINFOW s, LPPROCESS_INFORMATION p) {
    return CreateProcessW(a, c, pa, ta, i, f, e, d, s, p);
}
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// Any pid of a running process; waiting works for every one, exit codes only for
// children of this process (others report 0 once ended).
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
DWORD GetProcessId(HANDLE process);

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);
// Both this header and the other ShellExecute header declare these; one definition.
#ifndef DVDSUITE_SHELLEXECUTE_INLINES
#define DVDSUITE_SHELLEXECUTE_INLINES
inline HINSTANCE ShellExecute(HWND h, LPCSTR o, LPCSTR f, LPCSTR p, LPCSTR d, INT s) {
    return ShellExecuteA(h, o, f, p, d, s);
}
inline HINSTANCE ShellExecute(HWND h, LPCWSTR o, LPCWSTR f, LPCWSTR p, LPCWSTR d, INT s) {
    return ShellExecuteW(h, o, f, p, d, s);
}
#endif
struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
inline BOOL ShellExecuteEx(SHELLEXECUTEINFOA* i) { return ShellExecuteExA(i); }
inline BOOL ShellExecuteEx(SHELLEXECUTEINFOW* i) { return ShellExecuteExW(i); }

LPSTR GetCommandLineA();
LPWSTR GetCommandLineW();
// The vector and its strings are one block from malloc(); release it with free().
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs);

namespace plat {
// Splits a command line into arguments by the Windows rules: whitespace separates,
// double quotes group, 2n backslashes before a quote give n backslashes and the quote
// acts, 2n+1 give n backslashes and a literal quote, "" inside quotes is a literal quote;
// the first argument (the program) ends at the next whitespace or closing quote and has
// no backslash rules.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);
// ShellExecuteEx with SEE_MASK_IDLIST reaches the item through the shell layer, which
// installs this resolver of an item ID list to its file-system path (empty when none).
void SetShellIdListResolver(std::wstring (*resolver)(const void* idList));

// What ShellExecute was asked to open, after its checks (verb known, file present).
struct ShellExecuteRequest {
    std::wstring verb;       // "open" when none was given
    std::wstring target;     // the Windows path or the address as given
    std::string native;      // the file-system path (empty for addresses)
    std::wstring parameters;
    std::wstring directory;
    int show = 0;
};
// Replaces the launching (tests, scripted runs): the handler answers whether it started.
void SetShellExecuteHandler(std::function<bool(const ShellExecuteRequest&)> handler);
}  // namespace plat
