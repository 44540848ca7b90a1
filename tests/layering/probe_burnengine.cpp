// Built against the recording library's public header and the library alone.
#include "burnengine/api/qkapi.h"

#include <cstdio>

int main() {
    const DWORD version = QKGetDLLVersion();
    // A null handle is a parameter error, reported as such without a drive.
    const BOOL closed = QKClose(nullptr);
    const bool ok = version != 0 && !closed;
    std::printf("burnengine: %s (version %08lx)\n", ok ? "ok" : "unexpected values",
                static_cast<unsigned long>(version));
    return ok ? 0 : 1;
}
