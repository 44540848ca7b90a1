// The authoring entry.
#include <new>

#include "vtsauthor/authoring/author_dvd.h"
#include "vtsauthor/vtsauthor.h"

int AuthoringDVDFiles(LPCWSTR scriptPath, AuthoringProgressProc progress, LONG_PTR user) {
    CAuthorDVD* author = new (std::nothrow) CAuthorDVD;
    if (!author) return DVD_ERR_MEMORY_ALLOC;
    author->Author(scriptPath, progress, user);
    const int result = author->Result();
    delete author;
    return result;
}
