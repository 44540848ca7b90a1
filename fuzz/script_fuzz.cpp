// The authoring script reader: a script file loaded and its values read.
#include <string>

#include "fuzz/fuzz_support.h"
#include "vtsauthor/authoring/private_profile.h"

// Loads each input as a script and, when Load returns 0, looks up fixed names as text, int and
// 64-bit values without checking them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "script.ini");
    vtsauthor::CPrivateProfile profile;
    if (profile.Load(path.c_str()) == 0) {
        std::wstring value;
        int number = 0;
        long long wide = 0;
        // The same three keys are asked of all four sections, twelve lookups per loaded script.
        for (const wchar_t* section : {L"DVD", L"Title1", L"Menu1", L"Chapter"}) {
            profile.GetString(section, L"Name", L"", value);
            profile.GetInt(section, L"Count", 0, number);
            profile.GetInt64(section, L"Mask", 0, wide);
        }
    }
    return 0;
}
