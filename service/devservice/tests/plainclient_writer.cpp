// A user's program that writes a data disc: it knows the recording library only by its file
// (loaded by path, exports bound by name). Its own folder holds the controller's settings,
// so whether the drive is reached through the service is the settings' choice.
//   plainclient_writer LIBRARY IMAGE     exit 0 when the image was written to drive 1
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "burnengine/api/qkapi.h"

template <class F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto open = Bind<BOOL (*)(QKLibHandle**)>(library, "QKOpen");
    auto search = Bind<BOOL (*)(QKLibHandle*, const QKSearchFilter*)>(library, "QKSearch");
    auto select = Bind<BOOL (*)(QKLibHandle*, DWORD)>(library, "QKSelectDrive");
    auto addTrack = Bind<BOOL (*)(QKLibHandle*, DWORD, LPCSTR, void*)>(library, "QKAddTrack");
    auto write = Bind<BOOL (*)(QKLibHandle*, QKWriteParam*)>(library, "QKWriteCD");
    auto lastError = Bind<DWORD (*)(QKLibHandle*, DWORD*, char*, char*)>(library, "QKGetDLLLastError");
    auto close = Bind<BOOL (*)(QKLibHandle*)>(library, "QKClose");
    if (!open || !search || !select || !addTrack || !write || !lastError || !close) return 4;
    QKLibHandle* handle = nullptr;
    if (!open(&handle)) return 5;
    // The image by its path on C:, the file-system root.
    const std::string image = std::string("C:") + argv[2];
    QKWriteParam param{};
    param.mode = 1;
    param.speed = 255;
    param.flags = 0x04;
    int rc = 0;
    if (!search(handle, nullptr) || !select(handle, 1)) rc = 6;
    else if (!addTrack(handle, 1, image.c_str(), nullptr)) rc = 7;
    else if (!write(handle, &param)) rc = 8;
    if (rc) {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = lastError(handle, &sense, message, advice);
        std::fprintf(stderr, "step %d: error %u sense %u %s\n", rc, code, sense, message);
    }
    close(handle);
    return rc;
}
