// Helpers shared by the tests of the recording library, the drivers and the end-to-end runs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Runs a block under a Japanese (CP932) or English (UTF-8) user locale and restores the
// environment afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const char* lang) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::string(v) : std::string(), v != nullptr});
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LocaleScope() {
        for (auto& s : saved_) {
            if (s.present) setenv(s.name, s.value.c_str(), 1);
            else unsetenv(s.name);
        }
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    struct Saved {
        const char* name;
        std::string value;
        bool present;
    };
    std::vector<Saved> saved_;
};

// The temporary settings root the test main set up.
inline std::string TestRoot() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// Writes `text` to `path`, creating its folders first.
inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// A Windows path (through drive C:, which is "/") for a native path.
inline std::string WinPath(const std::string& native) {
    std::string text = "C:" + native;
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// What a shell command writes on its standard output (empty when it cannot be started).
inline std::string CommandOutput(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}
