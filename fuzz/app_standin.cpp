// The one tool of the program's shared toolkit that the template and project-file readers
// use, so that their targets build without the toolkit's window and media parts.
#include "app/base/multi_util.h"
#include "platform/kernel/fileapi.h"

BOOL N_MultiUtil::PathExists(LPCWSTR path) {
    return path && *path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}
