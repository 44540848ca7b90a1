// The command line: the framework's parsing of files and switches, then the program's own
// start modes and launcher window.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "app/frame/command_line.h"
#include "platform/kernel/path.h"

namespace {

// Hands the arguments over as the application does: a leading '/' or '-' marks a switch and
// is removed.
void Parse(CMyCommandLineInfo& info, const std::vector<std::wstring>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        const bool flag = !a.empty() && (a[0] == L'/' || a[0] == L'-');
        info.m_chSwitchMark = flag ? a[0] : 0;
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == args.size());
    }
}

TEST(CommandLine, Cases) {
    struct Case {
        std::vector<std::wstring> args;
        const wchar_t* file;
        int shellCommand;
        int startMode;
        DWORD launcher;
    } cases[] = {
        {{}, L"", CCommandLineInfo::FileNew, 0, 0},
        {{L"/ezd"}, L"", CCommandLineInfo::FileNew, 3, 0},
        {{L"-EZP"}, L"", CCommandLineInfo::FileNew, 1, 0},
        {{L"/EzM"}, L"", CCommandLineInfo::FileNew, 2, 0},
        {{L"EZD"}, L"EZD", CCommandLineInfo::FileOpen, 0, 0},  // no leading / or -: a file name
        {{L"/EZP", L"/EZM"}, L"", CCommandLineInfo::FileNew, 2, 0},
        {{L"/Pellmark0012ABCD"}, L"", CCommandLineInfo::FileNew, 0, 0x0012ABCD},
        {{L"/PELLMARK1f"}, L"", CCommandLineInfo::FileNew, 0, 0x1F},
        {{L"/Pellmark123456789"}, L"", CCommandLineInfo::FileNew, 0, 0x23456789},
        {{L"/Pellmark12G4"}, L"", CCommandLineInfo::FileNew, 0, 0x1204},
        {{L"/Pellmark"}, L"", CCommandLineInfo::FileNew, 0, 0},
        {{L"/Pellmar1F"}, L"", CCommandLineInfo::FileNew, 0, 0},
        {{L"/Pellmar"}, L"", CCommandLineInfo::FileNew, 0, 0},
        {{L"C:\\disc\\first.dfp", L"second.dfp"}, L"C:\\disc\\first.dfp", CCommandLineInfo::FileOpen, 0, 0},
        {{L"/EZM", L"project.dfp", L"/Pellmark00A0"}, L"project.dfp", CCommandLineInfo::FileOpen, 2, 0xA0},
        {{L"project.dfp", L"/p"}, L"project.dfp", CCommandLineInfo::FilePrint, 0, 0},  // printing is not opening
        {{L"/unknown", L"/dde"}, L"", CCommandLineInfo::FileDDE, 0, 0},
        {{L"/Register"}, L"", CCommandLineInfo::AppRegister, 0, 0},
    };
    for (const Case& c : cases) {
        CMyCommandLineInfo info;
        Parse(info, c.args);
        const std::wstring label = c.args.empty() ? L"(none)" : c.args[0];
        EXPECT_EQ(std::wstring(info.m_strFileName), c.file) << std::string(label.begin(), label.end());
        EXPECT_EQ(info.m_nShellCommand, c.shellCommand) << std::string(label.begin(), label.end());
        EXPECT_EQ(info.m_nStartMode, c.startMode) << std::string(label.begin(), label.end());
        EXPECT_EQ(info.m_hLauncherWnd, c.launcher) << std::string(label.begin(), label.end());
    }
}

TEST(CommandLine, EmbeddingAndAutomationClearTheSplash) {
    for (const wchar_t* flag : {L"/Embedding", L"-AUTOMATION"}) {
        CMyCommandLineInfo info;
        EXPECT_TRUE(info.m_bShowSplash);
        Parse(info, {flag});
        EXPECT_FALSE(info.m_bShowSplash);
        EXPECT_TRUE(info.m_bRunEmbedded || info.m_bRunAutomated);
        EXPECT_EQ(info.m_nStartMode, 0);
    }
    // The narrow form reaches the program's own rules too.
    CMyCommandLineInfo info;
    info.ParseParam("EZD", TRUE, TRUE);
    EXPECT_EQ(info.m_nStartMode, 3);
    info.ParseParam(static_cast<const wchar_t*>(nullptr), TRUE, TRUE);
    EXPECT_EQ(info.m_nStartMode, 3);
}

}  // namespace

// Whole command lines split by the application as it starts: on this system an absolute path
// begins with the switch mark, yet it is the project to open; the known switches keep working
// in any case, and a "-" argument is always a switch.
TEST(CommandLine, AbsolutePathsAreFilesAndKnownSwitchesStaySwitches) {
    struct LineApp : CWinApp {
        explicit LineApp(const std::wstring& line) : CWinApp(L"CommandLineApp") { m_cmdLine = line; }
    };
    // A folder at the root without a further "/" in its name: found because it exists.
    const std::wstring rootFolder = std::filesystem::exists("/tmp") ? L"/tmp" : L"/";
    auto win = [](const char* native) { return plat::ToWindowsPath(native); };
    struct Case {
        std::wstring line;
        std::wstring file;
        int shellCommand;
        int startMode;
        DWORD launcher;
    } cases[] = {
        {L"/home/me/disc.dfp", win("/home/me/disc.dfp"), CCommandLineInfo::FileOpen, 0, 0},
        {L"\"/home/me/my discs/first disc.dfp\" /EZM", win("/home/me/my discs/first disc.dfp"),
         CCommandLineInfo::FileOpen, 2, 0},
        {L"/ezp /PELLMARK00a1 \"/srv/dvd projects/a.dfp\"", win("/srv/dvd projects/a.dfp"), CCommandLineInfo::FileOpen,
         1, 0xA1},
        {L"/EZD/not-a-switch.dfp", win("/EZD/not-a-switch.dfp"), CCommandLineInfo::FileOpen, 0, 0},
        {rootFolder, rootFolder == L"/" ? L"" : win("/tmp"), rootFolder == L"/" ? CCommandLineInfo::FileNew
                                                                                   : CCommandLineInfo::FileOpen, 0, 0},
        {L"/no-such-switch-or-file-here", L"", CCommandLineInfo::FileNew, 0, 0},
        {L"/Pellmark12/34", L"", CCommandLineInfo::FileNew, 0, 0x12034},  // a known switch, "/" read as 0
        {L"/P /home/me/a.dfp", win("/home/me/a.dfp"), CCommandLineInfo::FilePrint, 0, 0},
        {L"-home/me/a.dfp", L"", CCommandLineInfo::FileNew, 0, 0},
        {L"discs/a.dfp /EZD", L"discs/a.dfp", CCommandLineInfo::FileOpen, 3, 0},
        {L"\"my discs/a b.dfp\"", L"my discs/a b.dfp", CCommandLineInfo::FileOpen, 0, 0},
        {L"/home/me/first.dfp /home/me/second.dfp", win("/home/me/first.dfp"), CCommandLineInfo::FileOpen, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string label(c.line.begin(), c.line.end());
        LineApp app(c.line);
        CMyCommandLineInfo info;
        app.ParseCommandLine(info);
        EXPECT_EQ(std::wstring(info.m_strFileName), c.file) << label;
        EXPECT_EQ(info.m_nShellCommand, c.shellCommand) << label;
        EXPECT_EQ(info.m_nStartMode, c.startMode) << label;
        EXPECT_EQ(info.m_hLauncherWnd, c.launcher) << label;
    }
}
