// Built against the authoring library's public header and the library alone.
#include "vtsauthor/vtsauthor.h"

#include <cstdio>

int main() {
    const int type = GetDVDFileType(L"/nonexistent/folder/movie.mpg");
    int video = -1, audio = -1;
    GetDVDFileStreamCount(L"/nonexistent/folder/movie.mpg", &video, &audio);
    const bool ok = type == DVD_FILE_UNOPENED && video == 0 && audio == 0;
    std::printf("vtsauthor: %s (type %d)\n", ok ? "ok" : "unexpected values", type);
    return ok ? 0 : 1;
}
