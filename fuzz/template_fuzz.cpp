// Menu templates' definition files (Template.ini): every pattern position of both template
// types and the music layout read, and the list and number readers on the raw values.
#include <cstdio>
#include <string>

#include "app/model/pattern.h"
#include "app/model/template_ini.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The pattern pictures the reader asks for beside the file.
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "Pattern" + std::to_string(n) + ".bmp";
        fuzz::WriteInput(reinterpret_cast<const uint8_t*>("BM"), 2, name.c_str());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "Template.ini");
    for (int type = 0; type <= 1; ++type)
        for (int position = 0; position < 3; ++position) {
            CPattern pattern;
            pattern.Read(type, position, path.c_str());
        }
    CMusicPattern music;
    music.Read(path.c_str());

    const CTemplateIni ini(path);
    std::wstring value;
    if (ini.GetString(L"ButtonInfo1", L"ButtonPos_01", value)) {
        int values[8];
        CTemplateIni::ParseIntList(value, values, 8);
        CTemplateIni::ParseInt(value.c_str());
    }
    return 0;
}
