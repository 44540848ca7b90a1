// Helpers of the movie folder's tests that run outside programs: the test root, a command's
// output, a command's success, and whether the programs a test needs are installed (under CI
// a missing one is a failure, elsewhere the test is skipped by its caller).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "app/model/model_owner.h"

namespace movietool {

// The model's owner of runs without a window: its messages are answered with OK, unseen.
struct QuietOwner : IModelOwner {
    int ShowMessage(const CString&, UINT, ModelMessageBox) override { return 1; }
};

inline std::string Root() { return std::getenv("DVDSUITE_TEST_ROOT"); }

// Everything the command writes to its standard output.
inline std::string Output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Runs the command with no input; true when it succeeds.
inline bool Shell(const std::string& cmd) { return std::system((cmd + " </dev/null").c_str()) == 0; }

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0;
}

// True when every tool is installed; a missing one under CI (CI=true) is also a failure.
inline bool NeedTools(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!HaveTool(t)) {
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") ADD_FAILURE() << t << " missing";
            return false;
        }
    return true;
}

}  // namespace movietool
