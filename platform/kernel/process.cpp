// Processes (see process.h).
#include "platform/kernel/process.h"
#include "platform/kernel/path.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/crtstring.h"
#include "platform/base/text.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/sync_internal.h"
#include "platform/kernel/thread.h"

namespace plat {
namespace {

// Win32 process and shell-open calls on top of fork/exec, pidfds and xdg-open. CreateProcessW
// splits and resolves the command line, Spawn starts the program, and a watcher thread later calls
// Finish on the ProcessObject that the returned handles share. OpenProcess builds the same object
// around a pidfd, so waits, GetExitCodeProcess and TerminateProcess treat both kinds alike, with
// the end state kept under SyncLock. The ShellExecute calls meet in ShellExecuteCode, which checks
// the target and then asks an installed handler or spawns detached, with no watcher. The
// command-line functions quote and split by matching backslash rules.
class ProcessObject : public Waitable {
public:
    pid_t pid = 0;
    bool child = false;
    // Guarded by SyncLock:
    bool done = false;
    // A normal exit status is at most 255, so it cannot be mistaken for STILL_ACTIVE, which is
    // 259.
    DWORD exitCode = STILL_ACTIVE;
    // Set by TerminateProcess before it sends the signal; Finish then prefers terminateCode to the
    // code the watcher found.
    bool terminated = false;
    DWORD terminateCode = 0;
    // Nothing clears done again, so a handle stays signalled for every later wait once the process
    // has ended.
    bool IsSignalled(DWORD) override { return done; }
    void Finish(DWORD code) {
        {
            // All end state changes in one locked step, so a reader that sees done also sees the
            // matching exitCode. After TerminateProcess(h, 7) the watcher passes 0xC0000009 for
            // SIGKILL, but terminated is set and 7 is stored.
            std::lock_guard<std::mutex> g(SyncLock());
            exitCode = terminated ? terminateCode : code;
            done = true;
        }
        // Called after done is set and the lock released, so a waiter that wakes and checks again
        // finds the process signalled.
        SyncNotifyAll();
    }
};

// The kernel keeps the low 8 bits of an exit status: exit(3) gives 3, exit(300) gives 44. Death by
// signal 11 gives 0xC000000B. The last return is a fallback, as waitpid without extra flags
// reports ended children.
DWORD CodeFromStatus(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 0xC0000000u | static_cast<DWORD>(WTERMSIG(status));
    return 0;
}

// A child is reaped by its own watcher thread; another process is watched through a
// pidfd (which cannot give its exit code).
void WatchChild(std::shared_ptr<ProcessObject> process) {
    // The thread holds a strong reference, so the object outlives its handles and the child is
    // reaped even if the caller closes them at once. Without this wait an ended child would stay a
    // zombie.
    std::thread([process] {
        int status = 0;
        while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
        process->Finish(CodeFromStatus(status));
    }).detach();
}

void WatchOther(std::shared_ptr<ProcessObject> process, int pidfd) {
    // A weak reference lets the object die with its last handle; a strong one would keep this
    // thread polling for as long as the foreign process runs.
    std::weak_ptr<ProcessObject> weak = process;
    std::thread([weak, pidfd] {
        for (;;) {
            pollfd p{pidfd, POLLIN, 0};
            // A pidfd turns readable when its process ends. The 500 ms limit makes the thread look
            // at the weak reference about twice a second, so it and the pidfd go away soon after
            // the last handle does.
            int rc = ::poll(&p, 1, 500);
            auto process = weak.lock();
            if (!process) break;  // nobody holds the handle any more
            // A timeout (rc 0) or EINTR polls again; any other poll error counts as the end, so
            // that waiters are not left hanging.
            if (rc > 0 || (rc < 0 && errno != EINTR)) {
                process->Finish(0);
                break;
            }
        }
        ::close(pidfd);
    }).detach();
}

// A name with a slash is returned unchecked, and a bad one shows up later as an exec error in
// Spawn. A bare name is tried in each PATH directory in order; an empty result means not found.
std::string ResolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The comparison is <= so that an empty last entry counts. For "/bin:" (size 5) the second
    // round starts at 5, finds an empty entry and tries the current directory, as shells do.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        candidate = (candidate.empty() ? "." : candidate) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Windows paths ("C:\\dir\\prog", "\\dir\\prog", "sub\\prog") go through the drive table; a
// plain file-system path is used as it is.
std::string NativeProgramPath(const std::wstring& path) {
    // A drive letter is enough without any backslash, so "C:prog" also goes through the table.
    const bool windowsForm = path.find(L'\\') != std::wstring::npos || (path.size() >= 2 && path[1] == L':');
    if (windowsForm) {
        std::string mapped = plat::ToNativePath(std::wstring_view(path));
        if (!mapped.empty()) return mapped;
    }
    // Reached for plain paths and for Windows forms the table could not map; "sub\\prog" without a
    // mapping becomes "sub/prog".
    std::string out = WideToUtf8(path);
    for (auto& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Starts `argv` with fork/exec (never a shell). Returns the pid or -1 with the last error.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
            bool detached) {
    // The pointers refer into args, which must stay unchanged until exec. The vector is built
    // before fork() because the child of a multithreaded process may call only async-signal-safe
    // functions, which excludes allocation.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // This pipe tells the parent whether exec worked. Both ends are close-on-exec: a successful
    // exec closes the write end and the parent reads end of file, while a failure sends errno
    // through it. The parent must close its own write end before reading, or the end of file would
    // never come.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        FailFromErrno();
        return -1;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        // The last error is taken from errno before the close() calls, which may change it.
        FailFromErrno();
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        // Double fork: the first child leaves at once and is reaped by the parent below, so the
        // program is adopted by another process and needs no watcher here. setsid() first takes it
        // out of the caller's session and terminal.
        if (detached) {
            ::setsid();
            if (::fork() != 0) ::_exit(0);  // the grandchild runs on, owned by nobody here
        }
        int err = 0;
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            err = errno;
        } else {
            ::execv(program.c_str(), argv.data());
            err = errno;
        }
        (void)!::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // Reaps the short-lived first child. The pid returned for a detached start is this ended
    // child's, so callers may use it only to tell success from failure.
    if (detached) {
        int status;
        ::waitpid(pid, &status, 0);
    }
    // A full int means chdir or execv failed; end of file gives n == 0 and counts as started.
    if (n == sizeof err) {
        // The failed child has no watcher yet, so it is reaped here; a detached one was already
        // collected above.
        if (!detached) ::waitpid(pid, nullptr, 0);
        SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND
                                   : (err == ENOTDIR && !directory.empty()) ? ERROR_DIRECTORY : ErrnoToWin32(err));
        return -1;
    }
    return pid;
}

}  // namespace

// Yields an empty vector for a blank line, which CreateProcessW and CommandLineToArgvW both test
// for. A line that starts with an empty pair of quotes still yields one empty first argument.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
    std::vector<std::wstring> args;
    size_t i = 0;
    const size_t n = line.size();
    auto space = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; };
    // The program name: quotes group, no backslash rules.
    while (i < n && space(line[i])) ++i;
    if (i >= n) return args;
    std::wstring first;
    if (line[i] == L'"') {
        ++i;
        while (i < n && line[i] != L'"') first += line[i++];
        if (i < n) ++i;
    } else {
        while (i < n && !space(line[i])) first += line[i++];
    }
    args.push_back(first);
    for (;;) {
        while (i < n && space(line[i])) ++i;
        if (i >= n) break;
        std::wstring arg;
        bool quoted = false;
        // One argument may mix quoted and bare stretches: a\"b c\" style grouping only toggles
        // quoted, and whitespace ends the argument only while it is off.
        while (i < n && (quoted || !space(line[i]))) {
            if (line[i] == L'\\') {
                size_t count = 0;
                while (i < n && line[i] == L'\\') {
                    ++count;
                    ++i;
                }
                // After an even run the quote is left for the next round, where it toggles
                // quoting: two backslashes and a quote add one backslash and then open or close a
                // group. After an odd run it is consumed here as text. Backslashes not followed by
                // a quote stay as they are, so C:\dir\x passes unchanged.
                if (i < n && line[i] == L'"') {
                    arg.append(count / 2, L'\\');
                    if (count % 2) {
                        arg += L'"';
                        ++i;
                    }
                } else {
                    arg.append(count, L'\\');
                }
            } else if (line[i] == L'"') {
                // A doubled quote inside a group adds one quote and the group stays open: "a""b"
                // gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace plat

using namespace plat;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION info) {
    if (!info || (!applicationName && !commandLine)) return Fail(ERROR_INVALID_PARAMETER);
    if (environment) return Fail(ERROR_NOT_SUPPORTED);  // a custom environment block is not offered
    // The argument vector comes from the command line even when applicationName picks the program,
    // so the first word becomes argv[0] whatever it names.
    std::vector<std::wstring> words = SplitCommandLine(commandLine ? commandLine : L"");
    std::wstring programName = applicationName ? std::wstring(applicationName) : (words.empty() ? L"" : words[0]);
    if (programName.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    std::string program = ResolveProgram(NativeProgramPath(programName));
    if (program.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    std::vector<std::string> args;
    // With an application name and a blank command line, the name itself serves as argv[0], since
    // a program expects at least that one.
    if (words.empty()) words.push_back(programName);
    for (const auto& w : words) args.push_back(WideToUtf8(w));
    std::string directory = currentDirectory ? NativeProgramPath(currentDirectory) : std::string();
    pid_t pid = Spawn(program, args, directory, false);
    if (pid < 0) return FALSE;
    auto process = std::make_shared<ProcessObject>();
    process->pid = pid;
    process->child = true;
    // Must follow every successful non-detached Spawn; this thread is what reaps the child and
    // signals the handles.
    WatchChild(process);
    // Both handles share one object, so a single Finish signals them together; the caller has two
    // handles to close.
    info->hProcess = InsertHandle(process);
    info->hThread = InsertHandle(process);
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the pid on Linux
    return TRUE;
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta,
                    BOOL inherit, DWORD flags, LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION info) {
    // Null and empty are kept apart: the strings are converted here, but null is passed on as null
    // because CreateProcessW chooses the program and rejects calls by it.
    std::wstring app = applicationName ? NarrowToWide(applicationName) : L"";
    std::wstring line = commandLine ? NarrowToWide(commandLine) : L"";
    std::wstring dir = currentDirectory ? NarrowToWide(currentDirectory) : L"";
    return CreateProcessW(applicationName ? app.c_str() : nullptr, commandLine ? line.data() : nullptr, pa, ta,
                          inherit, flags, environment, currentDirectory ? dir.c_str() : nullptr, nullptr, info);
}

namespace {
// The current-process pseudo handle maps to one static object made on first use. It has no
// watcher, so done stays false and its exit code reads STILL_ACTIVE. Callers treat a null result
// as failure.
std::shared_ptr<ProcessObject> LookupProcess(HANDLE handle) {
    if (handle == GetCurrentProcess()) {
        static auto self = [] {
            auto p = std::make_shared<ProcessObject>();
            p->pid = ::getpid();
            return p;
        }();
        return self;
    }
    return LookupHandleAs<ProcessObject>(handle);
}
}  // namespace

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
    auto process = LookupProcess(handle);
    if (!process) return FALSE;
    if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(SyncLock());
    *exitCode = process->done ? process->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
    auto process = LookupProcess(handle);
    if (!process) return FALSE;
    // Ends this process at once, without atexit handlers or static destructors. Comparing pids
    // also catches a handle to itself obtained through OpenProcess.
    if (process->pid == ::getpid()) ::_exit(static_cast<int>(exitCode));
    {
        // The code is recorded before the signal goes out. The other way round, the watcher could
        // run Finish in between and store 0xC0000009 instead of the requested code.
        std::lock_guard<std::mutex> g(SyncLock());
        if (process->done) return Fail(ERROR_ACCESS_DENIED);  // as Windows: the process has ended
        process->terminated = true;
        process->terminateCode = exitCode;
    }
    // ESRCH means the process ended after the check above, which is the result the caller wanted,
    // so it counts as success.
    if (::kill(process->pid, SIGKILL) != 0 && errno != ESRCH) return FailFromErrno();
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    if (processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    if (pidfd < 0) {
        // A pid with no process gives ERROR_INVALID_PARAMETER, as on Windows.
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ErrnoToWin32(errno));
        return nullptr;
    }
    auto process = std::make_shared<ProcessObject>();
    process->pid = static_cast<pid_t>(processId);
    // The watcher thread takes over the pidfd and closes it. It holds just a weak reference, so
    // the local shared_ptr keeps the object alive until InsertHandle has it.
    WatchOther(process, pidfd);
    return InsertHandle(process);
}

DWORD GetProcessId(HANDLE handle) {
    auto process = LookupProcess(handle);
    return process ? static_cast<DWORD>(process->pid) : 0;
}

// ---------------------------------------------------------------------------------------
// ShellExecute: the one definition for the whole process. Documents, folders and addresses
// go to the desktop's own handler through xdg-open as one argument; a program file opened
// with "open" starts directly with its parameters split into an argument vector (never a
// shell). A handler installed by a test or a scripted run replaces the launching.

namespace {
std::mutex g_shellHandlerLock;
std::function<bool(const plat::ShellExecuteRequest&)> g_shellHandler;

bool IsAddress(const std::wstring& s) {
    // The scheme mark may stand anywhere in the text. "mailto:" has no slashes and is matched by
    // its 7 characters in any letter case.
    if (s.find(L"://") != std::wstring::npos) return true;
    return s.size() >= 7 && _wcsnicmp(s.c_str(), L"mailto:", 7) == 0;
}

bool IsRootedWindowsPath(const std::wstring& s) {
    // "C:x" counts as rooted too, so no directory is put in front of it.
    return (s.size() > 1 && s[1] == L':') || (!s.empty() && (s[0] == L'\\' || s[0] == L'/'));
}

// Splits parameters at spaces, keeping quoted parts together.
std::vector<std::string> SplitParameters(const std::wstring& params) {
    // Simpler than SplitCommandLine: backslashes are plain text and only spaces separate. The flag
    // any records that quotes were seen, so "" still yields an empty argument: a "b c" "" gives
    // three.
    std::vector<std::string> out;
    std::wstring cur;
    bool quoted = false, any = false;
    for (wchar_t c : params + L" ") {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if (c == L' ' && !quoted) {
            if (any || !cur.empty()) out.push_back(WideToUtf8(cur));
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    return out;
}

INT_PTR ShellExecuteCode(const std::wstring& verbIn, const std::wstring& file, const std::wstring& parameters,
                         const std::wstring& directory, int show) {
    // The desktop opens and explores; it has no print, edit, search or property commands.
    std::wstring verb = verbIn.empty() ? L"open" : verbIn;
    if (_wcsicmp(verb.c_str(), L"open") != 0 && _wcsicmp(verb.c_str(), L"explore") != 0) return SE_ERR_NOASSOC;
    if (file.empty()) return SE_ERR_FNF;
    plat::ShellExecuteRequest req;
    req.verb = verb;
    req.target = file;
    req.parameters = parameters;
    req.directory = directory;
    req.show = show;
    const bool address = IsAddress(file);
    struct stat st {};
    if (!address) {
        std::wstring full = file;
        if (!directory.empty() && !IsRootedWindowsPath(full)) full = directory + L"\\" + full;
        req.native = NativeProgramPath(full);
        if (req.native.empty()) return SE_ERR_PNF;
        if (::stat(req.native.c_str(), &st) != 0) {
            // A missing folder on the way is a path not found, a missing last name a file.
            size_t slash = req.native.find_last_of('/');
            // For "/a/b.txt" the parent is "/a": if that is a folder the answer is SE_ERR_FNF,
            // otherwise SE_ERR_PNF. "/x" is checked against "/", and a bare name against the
            // current directory.
            std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : req.native.substr(0, slash);
            struct stat ps {};
            return ::stat(parent.c_str(), &ps) == 0 && S_ISDIR(ps.st_mode) ? SE_ERR_FNF : SE_ERR_PNF;
        }
    }
    {
        // The lock is held while the handler runs, so calls to it are serialised, and a handler
        // must not call ShellExecute or SetShellExecuteHandler itself: the mutex is not recursive.
        std::lock_guard<std::mutex> l(g_shellHandlerLock);
        if (g_shellHandler) return g_shellHandler(req) ? 42 : SE_ERR_NOASSOC;
    }
    std::string dir = directory.empty() ? std::string() : NativeProgramPath(directory);
    // The regular-file test matters because folders usually pass X_OK as well. Folders, documents
    // without execute permission and the "explore" verb go to xdg-open instead.
    const bool program = !address && S_ISREG(st.st_mode) && ::access(req.native.c_str(), X_OK) == 0 &&
                         _wcsicmp(verb.c_str(), L"open") == 0;
    pid_t pid;
    if (program) {
        std::vector<std::string> argv{req.native};
        for (auto& p : SplitParameters(parameters)) argv.push_back(p);
        pid = Spawn(req.native, argv, dir, true);
    } else {
        std::string opener = ResolveProgram("xdg-open");
        if (opener.empty()) return SE_ERR_NOASSOC;
        std::string target = address ? WideToUtf8(file) : req.native;
        // "--" would be taken as a file name by xdg-open; a leading '-' is made a path instead.
        if (!address && !target.empty() && target[0] == '-') target = "./" + target;
        pid = Spawn(opener, {"xdg-open", target}, dir, true);
    }
    // Spawn has set the last error. Success means that the program or xdg-open was started, not
    // that the document was opened.
    if (pid < 0) return GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_ACCESSDENIED;
    return 42;  // anything above 32 is success
}
}  // namespace

void plat::SetShellExecuteHandler(std::function<bool(const ShellExecuteRequest&)> handler) {
    std::lock_guard<std::mutex> l(g_shellHandlerLock);
    // An empty function removes the handler and brings back real launching.
    g_shellHandler = std::move(handler);
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
    INT_PTR r = ShellExecuteCode(operation ? operation : L"", file ? file : L"", parameters ? parameters : L"",
                                 directory ? directory : L"", show);
    // The codes 2, 3 and 5 equal the Win32 errors for file not found, path not found and access
    // denied, so they pass through; 31 needs translating. The returned HINSTANCE is a number, not
    // a pointer to use.
    if (r <= 32) SetLastError(static_cast<DWORD>(r == SE_ERR_NOASSOC ? 1155 /* ERROR_NO_ASSOCIATION */ : r));
    return reinterpret_cast<HINSTANCE>(r);
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    auto w = [](LPCSTR s) { return s ? plat::PathAnsiToWide(s) : std::wstring(); };
    std::wstring op = w(operation), f = w(file), p = w(parameters), d = w(directory);
    return ShellExecuteW(hwnd, operation ? op.c_str() : nullptr, file ? f.c_str() : nullptr,
                         parameters ? p.c_str() : nullptr, directory ? d.c_str() : nullptr, show);
}

namespace {
// Atomic, and loaded once per call, so replacing the resolver cannot come between the null test
// and the call.
std::atomic<std::wstring (*)(const void*)> g_idListResolver{nullptr};

bool IsUnassociatedVerb(LPCWSTR verb) {
    // The desktop has no search or property windows to hand items to.
    return verb && (_wcsicmp(verb, L"find") == 0 || _wcsicmp(verb, L"properties") == 0);
}
}  // namespace

void plat::SetShellIdListResolver(std::wstring (*resolver)(const void* idList)) { g_idListResolver = resolver; }

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    // Stays null even if SEE_MASK_NOCLOSEPROCESS asks for a handle, so callers must test it before
    // waiting.
    info->hProcess = nullptr;  // the opener runs detached
    if (IsUnassociatedVerb(info->lpVerb)) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_NOASSOC));
        return Fail(1155 /* ERROR_NO_ASSOCIATION */);
    }
    LPCWSTR file = info->lpFile;
    // Declared outside the block because file may point into it until ShellExecuteW returns.
    std::wstring itemPath;
    // SEE_MASK_INVOKEIDLIST (0x0C) contains the SEE_MASK_IDLIST bit (0x04), so it takes this
    // branch as well. With a null list, lpFile is used.
    if ((info->fMask & SEE_MASK_IDLIST) && info->lpIDList) {
        // The item itself is the target; a "folder" class (or none) opens it as a folder.
        auto resolver = g_idListResolver.load();
        itemPath = resolver ? resolver(info->lpIDList) : std::wstring();
        // lpClass counts only when SEE_MASK_CLASSNAME is set; otherwise its content is ignored.
        bool folderClass = !(info->fMask & SEE_MASK_CLASSNAME) || !info->lpClass || _wcsicmp(info->lpClass, L"folder") == 0;
        if (itemPath.empty() || !folderClass) {
            info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_NOASSOC));
            return Fail(1155 /* ERROR_NO_ASSOCIATION */);
        }
        file = itemPath.c_str();
    }
    info->hInstApp = ShellExecuteW(info->hwnd, info->lpVerb, file, info->lpParameters, info->lpDirectory, info->nShow);
    return reinterpret_cast<INT_PTR>(info->hInstApp) > 32;
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    info->hProcess = nullptr;
    info->hInstApp = ShellExecuteA(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory,
                                   info->nShow);
    return reinterpret_cast<INT_PTR>(info->hInstApp) > 32;
}

// ---------------------------------------------------------------------------------------
// The process's own command line, rebuilt from /proc/self/cmdline with Windows quoting.

namespace {
std::wstring QuoteArgument(const std::wstring& arg) {
    // An empty argument must be quoted, or it would vanish between two spaces.
    if (!arg.empty() && arg.find_first_of(L" \t\n\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows their role. Before a quote, n
        // become 2n+1: one backslash and a quote are written as three backslashes and a quote.
        // Before anything else they are written unchanged.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

const std::wstring& OwnCommandLine() {
    // Built once, on first use, and kept for the life of the process, so the pointers handed out
    // by GetCommandLineW stay valid.
    static const std::wstring line = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring out;
        size_t start = 0;
        while (start < all.size()) {
            // Each argument in the file ends with a NUL, so two in a row mean an empty argument,
            // which QuoteArgument keeps as "".
            size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            if (!out.empty()) out += L' ';
            out += QuoteArgument(Utf8ToWide(all.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }();
    return line;
}
}  // namespace

LPWSTR GetCommandLineW() { return const_cast<LPWSTR>(OwnCommandLine().c_str()); }

LPSTR GetCommandLineA() {
    static std::string narrow = WideToUtf8(OwnCommandLine());
    return narrow.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
    if (!numArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> args;
    if (!commandLine || !*commandLine) {
        // An empty line gives the program's own path, as on Windows.
        args.push_back(SplitCommandLine(OwnCommandLine()).empty() ? L"" : SplitCommandLine(OwnCommandLine())[0]);
    } else {
        args = SplitCommandLine(commandLine);
    }
    // Layout: the pointers with their null terminator, then the strings. For "a" and "bc" with
    // 8-byte pointers and 4-byte wchar_t that is 3*8 + (2+3)*4 = 44 bytes.
    size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const auto& a : args) bytes += (a.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** vector = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + (args.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < args.size(); ++i) {
        vector[i] = text;
        // The extra element copies the terminator, matching the size counted above.
        std::wmemcpy(text, args[i].c_str(), args[i].size() + 1);
        text += args[i].size() + 1;
    }
    // The closing null entry is not included in *numArgs.
    vector[args.size()] = nullptr;
    *numArgs = static_cast<int>(args.size());
    return vector;
}
