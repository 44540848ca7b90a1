// Project files of the family's other authoring product, as the import reads them: the
// declarations, every group with its pictures, every movie with its points, every data entry.
#include <string>

#include "app/frame/vexo_proj_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "project.vpj");
    CVexoProjFile file;
    if (!file.Load(path.c_str())) return 0;
    file.IsProjectFile();
    file.IsProjectOverwriting();
    CString text, title, music, moviePath;
    file.GetProjectFolderName(text);
    int groups = 0, count = 0;
    if (file.GetGroupMax(groups)) {
        for (int g = 1; g <= groups && g <= 8; ++g) {
            int pictures = 0, time = 0, thumbnail = 0;
            if (!file.ReadGroup(g, pictures, title, time, music, thumbnail)) continue;
            for (int p = 1; p <= pictures && p <= 8; ++p) file.GetImagePath(g, p, text);
        }
    }
    if (file.GetMovies(count, title)) {
        for (int m = 0; m < count && m < 8; ++m) {
            file.GetMovie(m, moviePath, title);
            ULONGLONG point = 0;
            file.GetInPoint(m, point);
            file.GetOutPoint(m, point);
        }
    }
    if (file.GetNumberOfData(count))
        for (int d = 1; d <= count && d <= 8; ++d) file.GetData(d, text);
    return 0;
}
