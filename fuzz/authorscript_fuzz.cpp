// The authoring script as the disc author loads it: the project's folders and counts, each
// title's and menu's sections with their paths, lists and colours, into the disc objects.
// The run is cancelled at its first progress report, once the script is loaded, so nothing
// is multiplexed.
#include <string>

#include "fuzz/fuzz_support.h"
#include "vtsauthor/authoring/author_dvd.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "AuthoringScript.ini");
    CAuthorDVD author;
    author.Author(path.c_str(), [](int, int, int, int, LONG_PTR, const wchar_t*) { return 0; }, 0);
    return 0;
}
