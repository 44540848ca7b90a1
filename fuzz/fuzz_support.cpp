#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace fuzz
