// A codec plug-in for the tests: identifier 0x00110027, turns frame-numbered payloads into the
// pictures of test_pictures.h and appends a line per call to the file named by UCFTEST_LOG:
// "info <module path>", "frame <n> <flags in hex>", "close".
// With UCFTEST_FAIL_OFF_MAIN set, UCF_InitCodec fails on any thread but the process's first.
// A codec header of width 0 gives no codec handle.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/comserver/tests/test_pictures.h"
#include "components/comserver/ucf.h"

namespace {

struct Codec {
    uint32_t width;
    uint32_t height;
};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    const char* path = std::getenv("UCFTEST_LOG");
    if (!path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

#define UCF_EXPORT extern "C" __attribute__((visibility("default")))

UCF_EXPORT int UCF_GetCodecInfo(UcfCodecInfo* info) {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&UCF_GetCodecInfo), &self);
    Log("info %s", self.dli_fname ? self.dli_fname : "?");
    info->selector1 = 1;
    info->codecId = 0x00110027;
    info->selector2 = 1;
    std::strcpy(info->name, "Test frame codec");
    return 1;
}

UCF_EXPORT int UCF_InitCodec(const void* header, void** handle) {
    *handle = nullptr;
    if (std::getenv("UCFTEST_FAIL_OFF_MAIN") && syscall(SYS_gettid) != getpid()) return 0;
    const uint8_t* h = static_cast<const uint8_t*>(header);
    uint32_t w = Get32(h), hgt = Get32(h + 4);
    if (w == 0) return 0;
    *handle = new Codec{w, hgt};
    return 1;
}

UCF_EXPORT int UCF_AskFormat(void* handle, uint32_t* format) {
    auto* c = static_cast<Codec*>(handle);
    format[0] = c->width;
    format[1] = c->height;
    format[2] = 0x77;
    return 1;
}

UCF_EXPORT int UCF_ProcessFrame(void* handle, void* output, uint32_t* length, uint32_t flags, const void* compressed,
                                uint32_t, uint32_t) {
    auto* c = static_cast<Codec*>(handle);
    uint32_t n = Get32(static_cast<const uint8_t*>(compressed));
    Log("frame %u 0x%02x", n, flags);
    std::vector<uint8_t> picture = (flags & kUcfFlagPlanar) ? ucftest::PlanarPicture(c->width, c->height, n)
                                                             : ucftest::RgbPicture(c->width, c->height, n);
    std::memcpy(output, picture.data(), picture.size());
    *length = static_cast<uint32_t>(picture.size());
    return 1;
}

UCF_EXPORT int UCF_CloseCodec(void* handle) {
    Log("close");
    delete static_cast<Codec*>(handle);
    return 1;
}

UCF_EXPORT int UCF_ResetCodec() { return 1; }
