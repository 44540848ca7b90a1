// The Microsoft C runtime's file calls that take Windows paths: _wfopen and its relatives,
// _wremove, _wrename, _wstat, _waccess, _wmkdir, _wrmdir, and _splitpath/_makepath.
//
// Streams from _wfopen are glibc FILE* objects over a translating layer (fopencookie):
//  - text mode (no 'b') writes "\r\n" for every "\n" and reads "\r\n" as "\n";
//  - ",ccs=UTF-8", ",ccs=UTF-16LE" and ",ccs=UNICODE" make the stream wide-oriented: fgetws,
//    fputws and fwprintf read and write wide text in that encoding whatever the process
//    locale is. A new or truncated file gets a byte-order mark; when reading, a mark in the
//    file decides the encoding and is skipped;
//  - the share flag of _wfsopen (and _SH_DENYNO for the others) joins the handle share
//    table, as CreateFile's share modes do.
// fseek and ftell on a translating stream (text mode or ccs) count bytes of the file only at
// the start and the end; binary streams position exactly. fileno() is -1 on these streams.
#pragma once

#include <cstdio>

#include <sys/stat.h>  // defines st_atime & co as st_atim.tv_sec, which _stat64 follows

#include "platform/base/types.h"

typedef int errno_t;

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

// The runtime's stat record: st_dev and st_rdev hold the drive number (0 = A:), st_ino is 0,
// st_mode has the read bit always and the write bit unless the file is read-only.
struct _stat64 {
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode;
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    __int64 st_size;
#ifdef st_mtime
    struct TimeField {
        __int64 tv_sec;
        long tv_nsec;
    };
    TimeField st_atim;
    TimeField st_mtim;
    TimeField st_ctim;
#else
    __int64 st_atime;
    __int64 st_mtime;
    __int64 st_ctime;
#endif
};
struct _stat : _stat64 {};

FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode);
FILE* _wfsopen(const wchar_t* fileName, const wchar_t* mode, int shareFlag);
errno_t _wfopen_s(FILE** stream, const wchar_t* fileName, const wchar_t* mode);
FILE* _fsopen(const char* fileName, const char* mode, int shareFlag);
errno_t fopen_s(FILE** stream, const char* fileName, const char* mode);

int _wremove(const wchar_t* path);
int _wrename(const wchar_t* oldName, const wchar_t* newName);
int _wstat(const wchar_t* path, struct _stat* buffer);
int _wstat64(const wchar_t* path, struct _stat64* buffer);
int _waccess(const wchar_t* path, int mode);
int _wmkdir(const wchar_t* path);
int _wrmdir(const wchar_t* path);

// Narrow forms walk the ANSI code page by character, so a CP932 trail byte of 0x5C is never
// taken for a separator.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
void _wsplitpath(const wchar_t* path, wchar_t* drive, wchar_t* dir, wchar_t* fname, wchar_t* ext);
errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize,
                     char* fname, size_t fnameSize, char* ext, size_t extSize);
errno_t _wsplitpath_s(const wchar_t* path, wchar_t* drive, size_t driveSize, wchar_t* dir,
                      size_t dirSize, wchar_t* fname, size_t fnameSize, wchar_t* ext, size_t extSize);
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);
void _wmakepath(wchar_t* path, const wchar_t* drive, const wchar_t* dir, const wchar_t* fname,
                const wchar_t* ext);
errno_t _makepath_s(char* path, size_t size, const char* drive, const char* dir, const char* fname,
                    const char* ext);
errno_t _wmakepath_s(wchar_t* path, size_t size, const wchar_t* drive, const wchar_t* dir,
                     const wchar_t* fname, const wchar_t* ext);
