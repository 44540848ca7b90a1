// A stand-in for the outside file-filter library: three plug-ins (identifiers 101, 202 and
// 303) whose filters add their number (1, 2, 3) to every byte, with handles above 32 bits.
// FAKE_FILTER_LOAD=0 makes FilterLoad fail and FAKE_FILTER_COUNT sets the plug-in count;
// FakeFilterLog returns the calls made so far. Built without FilterFixup when
// FAKE_FILTER_MISSING_ENTRY is defined.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uintptr_t kHandleBase = uintptr_t(0x12345) << 32;
std::string g_log;

int IndexOf(uintptr_t handle) {
    if (handle < kHandleBase || (handle - kHandleBase) % 16 != 0 || (handle - kHandleBase) / 16 >= 3) {
        g_log += "bad-handle;";
        return -1;
    }
    return static_cast<int>((handle - kHandleBase) / 16);
}

void Log(const std::string& text) { g_log += text + ";"; }

}  // namespace

EXPORT const char* FakeFilterLog() { return g_log.c_str(); }
EXPORT void FakeFilterReset() { g_log.clear(); }

EXPORT int FilterLoad(const char* key, const char* base) {
    Log(std::string("load ") + key + "|" + base);
    const char* load = std::getenv("FAKE_FILTER_LOAD");
    return load && std::strcmp(load, "0") == 0 ? 0 : 1;
}
EXPORT int FilterFree() {
    Log("free");
    return 1;
}
EXPORT int FiltersGetNum() {
    const char* count = std::getenv("FAKE_FILTER_COUNT");
    return count ? std::atoi(count) : 3;
}
EXPORT uintptr_t FilterOpen(int index) {
    Log("open " + std::to_string(index));
    return kHandleBase + static_cast<uintptr_t>(index) * 16;
}
EXPORT int FilterGetID() {
    Log("unexpected GetID");
    return 0;
}
EXPORT uintptr_t FilterGetIconHandle(uintptr_t handle) { return handle + 1; }
EXPORT int FilterGetString() {
    Log("unexpected GetString");
    return 0;
}
EXPORT int FilterGetPlugInAttr(uintptr_t handle, unsigned char* attributes) {
    const int i = IndexOf(handle);
    if (i < 0) return 0;
    const uint32_t id = static_cast<uint32_t>(101 * (i + 1));
    std::memcpy(attributes, "fake filter", 12);
    for (int b = 0; b < 4; ++b) attributes[716 + b] = static_cast<unsigned char>(id >> (8 * b));
    return 1;
}
EXPORT int FilterInit(uintptr_t handle, uint32_t low, uint32_t high, const unsigned char* format) {
    const int i = IndexOf(handle);
    uint32_t rate = 0;
    std::memcpy(&rate, format + 4, 4);
    Log("init " + std::to_string(i) + " " + std::to_string(low) + " " + std::to_string(high) + " " +
        std::to_string(rate) + " " + std::to_string(format[2]) + " " + std::to_string(format[14]));
    return 1;
}
#ifndef FAKE_FILTER_MISSING_ENTRY
EXPORT int FilterFixup() {
    Log("unexpected Fixup");
    return 0;
}
#endif
EXPORT int FilterExecute(uintptr_t handle, unsigned char* buffer, uint32_t bytes) {
    const int i = IndexOf(handle);
    Log("exec " + std::to_string(i) + " " + std::to_string(bytes));
    for (uint32_t k = 0; k < bytes; ++k) buffer[k] = static_cast<unsigned char>(buffer[k] + i + 1);
    return 1;
}
EXPORT uintptr_t FilterConfig(uintptr_t handle, uintptr_t value) { return value * 10 + static_cast<uintptr_t>(IndexOf(handle)); }
EXPORT uintptr_t FilterIsEnable(uintptr_t handle, uintptr_t value) { return value + 1 + 0 * handle; }
EXPORT uintptr_t FilterSetConfig(uintptr_t handle, uintptr_t value) { return value + 2 + 0 * handle; }
EXPORT uintptr_t FilterGetConfig(uintptr_t handle, uintptr_t value) { return value + 3 + 0 * handle; }
EXPORT int FilterClose(uintptr_t handle) {
    Log("close " + std::to_string(IndexOf(handle)));
    return 1;
}
