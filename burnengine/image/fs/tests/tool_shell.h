// Runs the outside programs the image tests check against.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace imagetest {

struct ShellRun {
    int status;       // as pclose reports it; -1 when the command could not start
    std::string out;  // standard output and error together
};

// Runs a shell command with the system folders on the path (mkudffs, mkfs.vfat) and a
// two-minute bound.
inline ShellRun Shell(const std::string& command) {
    ShellRun r{-1, {}};
    FILE* p = popen(("PATH=$PATH:/usr/sbin:/sbin timeout 120 " + command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    r.status = pclose(p);
    return r;
}

}  // namespace imagetest
