#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fuzz {

const std::string& Root() {
    static const std::string root = [] {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/dvdfuzz.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("DVDSUITE_SETTINGS_ROOT", pattern.c_str(), 1);
        return pattern;
    }();
    return root;
}

std::string WriteInput(const uint8_t* data, size_t size, const char* name) {
    const std::string path = Root() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

std::wstring WideInput(const uint8_t* data, size_t size, const char* name) {
    const std::string path = WriteInput(data, size, name);
    return std::wstring(path.begin(), path.end());  // the root and names are ASCII
}

std::vector<std::string> Split(const uint8_t* data, size_t size, size_t parts) {
    std::vector<std::string> out;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (out.size() + 1 < parts) {
        const size_t at = rest.find("FUZZ");
        if (at == std::string_view::npos) break;
        out.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + 4);
    }
    out.emplace_back(rest);
    out.resize(parts);
    return out;
}

void BoundMovieRuns(int* argc, char*** argv) {
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    static char malloc[] = "-malloc_limit_mb=256", rss[] = "-rss_limit_mb=1024", timeout[] = "-timeout=10";
    // Later flags win: these come after the command line's.
    for (char* flag : {malloc, rss, timeout}) args.push_back(flag);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

const char* MovieName(uint8_t pick) {
    static const char* const names[] = {"movie.mp4", "movie.mov", "movie.mkv", "movie.avi"};
    return names[pick % 4];
}

}  // namespace fuzz
