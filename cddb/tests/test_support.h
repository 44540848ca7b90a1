// Shared pieces of the CDDB client's tests: the library loaded by name with its exports,
// the local server on 127.0.0.1, and the example disc.
#pragma once

#include "testing/locale_guard.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cddb/cddb_internal.h"
#include "platform/base/codepage.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"
#include "platform/registry/registry.h"

namespace cddbtest {

struct Library {
    HMODULE module = nullptr;
    PFN_WEP WEP = nullptr;
    PFN_QKCDDBGetOption GetOption = nullptr;
    PFN_QKCDDBSetOption SetOption = nullptr;
    PFN_QKCDDBOptionDlg OptionDlg = nullptr;
    PFN_QKCDDBQuery Query = nullptr;
    PFN_QKCDDBSubmit Submit = nullptr;
    PFN_QKCDDBAbout About = nullptr;
    PFN_QKCDDBType Type = nullptr;

    // Loads the library once per process and points the linked code's texts at it.
    static Library& Get() {
        static Library lib = [] {
            Library l;
            l.module = LoadLibraryA(CDDB_LIBRARY);
            if (!l.module) return l;
            auto at = [&](int ordinal) { return GetProcAddress(l.module, MAKEINTRESOURCEA(ordinal)); };
            l.WEP = reinterpret_cast<PFN_WEP>(at(1));
            l.GetOption = reinterpret_cast<PFN_QKCDDBGetOption>(at(2));
            l.SetOption = reinterpret_cast<PFN_QKCDDBSetOption>(at(3));
            l.OptionDlg = reinterpret_cast<PFN_QKCDDBOptionDlg>(at(4));
            l.Query = reinterpret_cast<PFN_QKCDDBQuery>(at(5));
            l.Submit = reinterpret_cast<PFN_QKCDDBSubmit>(at(6));
            l.About = reinterpret_cast<PFN_QKCDDBAbout>(at(7));
            l.Type = reinterpret_cast<PFN_QKCDDBType>(at(8));
            cddb::SetModule(l.module);
            return l;
        }();
        return lib;
    }
};

// Track 1 at 0:02:00, track 2 at 3:10:40, lead-out at 6:00:00: disc id 0c016602.
inline QKCDDBToc ExampleToc() {
    QKCDDBToc toc{};
    toc.trackCount = 2;
    toc.entries[0] = {2, 0, 0};
    toc.entries[1] = {10, 3, 40};
    toc.entries[2] = {0, 6, 0};
    return toc;
}

// Titles for the example disc: artist, album and the two tracks' names.
inline QKCDDBResult ExampleTitles() {
    QKCDDBResult r{};
    r.trackCount = 2;
    std::strcpy(r.artist, "Artist");
    std::strcpy(r.texts[0], "Album");
    std::strcpy(r.texts[1], "One");
    std::strcpy(r.texts[2], "Two");
    return r;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// An HTTP reply with a CDDB body.
inline std::string HttpReply(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + body;
}

// The local server (tests/cddb_server.py) on a free port of 127.0.0.1.
class LocalServer {
public:
    explicit LocalServer(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", CDDB_TEST_SERVER, folder_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port_ = std::atoi(line.c_str());
    }
    ~LocalServer() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ <= 0) return;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    std::string Url(const std::string& path = "/~cddb/cddb.cgi") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void Reply(int n, const std::string& bytes) const { WriteFile(folder_ / ("reply-" + std::to_string(n) + ".bin"), bytes); }
    void Silent(int n) const { WriteFile(folder_ / ("reply-" + std::to_string(n) + ".silent"), ""); }
    // The n-th request's bytes, waiting briefly for the server to write them.
    std::string Request(int n) const {
        const auto path = folder_ / ("req-" + std::to_string(n) + ".bin");
        for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFile(path);
    }
    bool HasRequest(int n) const { return std::filesystem::exists(folder_ / ("req-" + std::to_string(n) + ".bin")); }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// A fresh options key holding the given server and e-mail address.
inline void SetOptions(const std::string& server, const std::string& email) {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HALVERN");
    QKCDDBOption o{};
    std::snprintf(o.email, sizeof(o.email), "%s", email.c_str());
    std::snprintf(o.server, sizeof(o.server), "%s", server.c_str());
    o.serverPort = 80;
    cddb::SaveCddbOptions(&o);
}

inline void SetDword(const char* name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\HALVERN\\cddbclient", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

// A temporary folder of the test's own under the settings root.
inline std::filesystem::path TestFolder(const std::string& name) {
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto path = std::filesystem::path(root ? root : "/tmp") / "cddb" /
                (std::string(info->test_suite_name()) + "." + info->name()) / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Sets the user's locale variables for the life of the object.
using Locale = testsupport::ScopedLocale;

}  // namespace cddbtest
