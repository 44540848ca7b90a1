// Processes: command-line splitting, CreateProcess, exit codes, termination, ShellExecute.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/base/settings.h"
#include "platform/kernel/process.h"
#include "platform/kernel/sync.h"

namespace {

TEST(SyncProcess, SplitsCommandLinesTheWindowsWay) {
    // Whole vectors are compared, so a missing, extra or empty argument fails a row just as a
    // wrong text does.
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"\"C:\\Program Files\\x.exe\" \"two words\" plain", {L"C:\\Program Files\\x.exe", L"two words", L"plain"}},
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},            // 3 backslashes + quote: one backslash, literal quote
        {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},         // 2 backslashes + quote: one backslash, quote closes
        {L"p a\\b\\\\c", {L"p", L"a\\b\\\\c"}},           // backslashes without a quote stay
        {L"p \"say \"\"hi\"\"\"", {L"p", L"say \"hi\""}}, // doubled quote inside quotes
        {L"p ; rm -rf / `x` $(y)", {L"p", L";", L"rm", L"-rf", L"/", L"`x`", L"$(y)"}},
        {L"  spaced\t  out  ", {L"spaced", L"out"}},
        {L"C:\\dir\\\"odd x", {L"C:\\dir\\\"odd", L"x"}},  // the program name has no backslash rules
    };
    // The label is the line's length, since a wide string cannot be printed to the narrow stream
    // of a test message.
    for (const auto& c : cases) EXPECT_EQ(plat::SplitCommandLine(c.line), c.args) << std::wstring(c.line).size();
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(L"x \"y z\"", &n);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::wstring(argv[1]), L"y z");
    // One free releases the pointer array together with the strings it points to; argv[1] must not
    // be used afterwards.
    std::free(argv);
    // Tied to the name of the test binary: renaming that target breaks this check.
    EXPECT_NE(std::wstring(GetCommandLineW()).find(L"plat_kernel_tests"), std::wstring::npos);
}

TEST(SyncProcess, RunsWaitsAndReportsExitCodes) {
    PROCESS_INFORMATION pi{};
    // A writable array, because CreateProcessW takes a non-const command line. With no application
    // name given, the program is the first word of the line, found through PATH.
    wchar_t line[] = L"sh -c \"exit 3\"";
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 3u);
    // Process and thread handles are separate, and the caller has to close both. Closing them does
    // not end the process.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    // The current directory is passed on; a missing directory or program fails cleanly.
    std::string marker = plat::SettingsPath("cwd-marker");
    wchar_t touch[] = L"touch here";
    std::string dir = plat::SettingsRoot();
    // "here" is a relative name, so the file turns up in dir only if the child was started there.
    ASSERT_TRUE(CreateProcessA(nullptr, const_cast<char*>("touch here"), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.c_str(), nullptr, &pi));
    (void)touch;
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/here").c_str(), &st), 0);
    wchar_t missing[] = L"no-such-program-anywhere";
    // The failure comes from the call itself, not as an exit code of a child that could not start
    // its program.
    EXPECT_FALSE(CreateProcessW(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    wchar_t ok[] = L"true";
    // The program "true" exists, so the directory is what makes this fail.
    EXPECT_FALSE(CreateProcessW(nullptr, ok, nullptr, nullptr, FALSE, 0, nullptr, L"/no/such/dir", nullptr, &pi));

    // Termination: the process reports the code it was given; OpenProcess can wait too.
    wchar_t sleeper[] = L"sleep 30";
    ASSERT_TRUE(CreateProcessW(nullptr, sleeper, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    // A second handle obtained by process id, independent of pi.hProcess. Both must be signalled
    // when the process ends.
    HANDLE other = OpenProcess(SYNCHRONIZE, FALSE, pi.dwProcessId);
    ASSERT_NE(other, nullptr);
    // The query succeeds for a running process too and gives STILL_ACTIVE, so success alone does
    // not mean that it has ended.
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), WAIT_TIMEOUT);
    // sleep knows nothing of 77, so the code read back after the wait has to be the one handed
    // over here.
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 77));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 77u);
    CloseHandle(other);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

TEST(SyncProcess, ShellExecuteOpensThroughXdgOpenWithoutAShell) {
    // A stand-in xdg-open first on PATH records its arguments.
    std::string bin = plat::SettingsPath("fakebin");
    ::mkdir(bin.c_str(), 0700);
    std::string log = plat::SettingsPath("opened.txt");
    {
        // The inner scope closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream script(bin + "/xdg-open");
        // Writes one line per argument. A name that had been split at its spaces would show up as
        // several lines.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
    }
    ::chmod((bin + "/xdg-open").c_str(), 0700);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    // The name holds a semicolon and spaces, which a shell would act on. Found whole on one log
    // line, it was passed as a single argument.
    std::string file = plat::SettingsPath("manual; rm -rf x.html");
    std::ofstream(file) << "x";
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecute reports success as a value above 32; 32 and below are error codes.
    EXPECT_GT(r, 32);
    r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, L"https://example.invalid/a b", nullptr, nullptr, 1));
    EXPECT_GT(r, 32);
    r = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "/no/such/file.pdf", nullptr, nullptr, SW_SHOW));
    EXPECT_EQ(r, SE_ERR_PNF);  // the folder on the way is missing
    r = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", plat::SettingsPath("missing.pdf").c_str(), nullptr, nullptr, SW_SHOW));
    EXPECT_EQ(r, SE_ERR_FNF);
    r = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "print", file.c_str(), nullptr, nullptr, SW_SHOW));
    EXPECT_LE(r, 32);
    std::string lines;
    // xdg-open runs on its own after the calls return, so the log is polled for its two lines for
    // about 2 seconds. PATH is restored only afterwards. The two runs may finish in either order,
    // hence the searches below instead of one comparison.
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(log);
        lines.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (std::count(lines.begin(), lines.end(), '\n') >= 2) break;
        Sleep(10);
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_NE(lines.find(file + "\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("https://example.invalid/a b\n"), std::string::npos) << lines;
}

TEST(SyncProcess, ShellExecuteStartsProgramsWithTheirParametersAndChecksVerbsAndPaths) {
    // A program opened with "open" starts itself, its parameters split into arguments.
    std::string dir = plat::SettingsPath("shellexec");
    ::mkdir(dir.c_str(), 0700);
    std::string log = dir + "/args.txt";
    // The space in the program's name checks that the path is kept whole while the parameter
    // string is split.
    std::string prog = dir + "/record args";
    {
        std::ofstream script(prog);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
    }
    ::chmod(prog.c_str(), 0700);
    auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, nullptr, prog.c_str(), "one \"two three\" $(x)", nullptr, SW_HIDE));
    EXPECT_GT(r, 32);
    std::string lines;
    for (int i = 0; i < 300 && lines.size() < 18; ++i) {
        std::ifstream in(log);
        lines.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (lines.size() < 18) Sleep(10);
    }
    // The quotes have grouped "two three" into one argument, and $(x) arrives as plain text
    // because no shell has expanded it.
    EXPECT_EQ(lines, "one\ntwo three\n$(x)\n");

    // With a handler in place the checks still answer first; the handler sees what passed.
    std::ofstream(dir + "/doc.txt") << "x";
    std::vector<plat::ShellExecuteRequest> seen;
    // The handler stands in for the real start. Returning true makes ShellExecute report 42, so in
    // the table 42 means that the request reached it.
    plat::SetShellExecuteHandler([&](const plat::ShellExecuteRequest& q) {
        seen.push_back(q);
        return true;
    });
    struct Case {
        const char* verb;
        std::string file;
        const char* directory;
        // 0 accepts any failure code, that is 32 or below; other values must match exactly.
        INT_PTR code;
        std::string native;  // what the handler got, empty when it was not called
    } cases[] = {
        {nullptr, "doc.txt", nullptr, 0, ""},  // relative name without a folder: not here
        {"open", "doc.txt", dir.c_str(), 42, dir + "/doc.txt"},
        {"explore", dir, nullptr, 42, dir},
        {"print", dir + "/doc.txt", nullptr, SE_ERR_NOASSOC, ""},
        {"edit", dir + "/doc.txt", nullptr, SE_ERR_NOASSOC, ""},
        {"find", dir, nullptr, SE_ERR_NOASSOC, ""},
        {"open", "", nullptr, SE_ERR_FNF, ""},
        {"open", dir + "/gone.txt", nullptr, SE_ERR_FNF, ""},
        {"open", dir + "/gone/doc.txt", nullptr, SE_ERR_PNF, ""},
        {"open", "mailto:someone@example.invalid", nullptr, 42, ""},
    };
    for (const auto& c : cases) {
        seen.clear();
        // Cleared so that the error checked below comes from this call and not from the row
        // before.
        SetLastError(0);
        r = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, c.verb, c.file.c_str(), nullptr, c.directory, SW_SHOW));
        if (c.code == 0) {
            EXPECT_LE(r, 32) << c.file;
        } else {
            EXPECT_EQ(r, c.code) << (c.verb ? c.verb : "") << " " << c.file;
        }
        if (r <= 32) {
            // Most failures set the last error to the returned number, such as 2 for a missing
            // file. SE_ERR_NOASSOC is the exception and sets 1155, ERROR_NO_ASSOCIATION.
            EXPECT_EQ(GetLastError(), r == SE_ERR_NOASSOC ? 1155u : static_cast<DWORD>(r)) << c.file;
            EXPECT_TRUE(seen.empty()) << c.file;
        } else {
            // Exactly one request per accepted call. The mailto row gets here too, with native
            // empty because it names no file.
            ASSERT_EQ(seen.size(), 1u) << c.file;
            EXPECT_EQ(seen[0].native, c.native) << c.file;
            EXPECT_EQ(seen[0].verb, c.verb ? std::wstring(c.verb, c.verb + strlen(c.verb)) : L"open");
        }
    }
    // The handler refers to the local vector seen, so it must be removed before the test returns.
    plat::SetShellExecuteHandler(nullptr);
}

}  // namespace
