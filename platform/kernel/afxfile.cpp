#include "platform/kernel/afxfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/base/codepage.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/file_internal.h"
#include "platform/kernel/path.h"

namespace {

BOOL CopyMessage(const std::wstring& text, LPWSTR error, UINT maxError) {
    if (!error || maxError == 0) return FALSE;
    size_t n = std::min<size_t>(text.size(), maxError - 1);
    std::copy(text.begin(), text.begin() + n, error);
    error[n] = L'\0';
    return TRUE;
}

std::wstring FullPath(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetFullPathNameW(name, MAX_PATH * 4, buffer, nullptr);
    return (n > 0 && n < MAX_PATH * 4) ? std::wstring(buffer, n) : std::wstring(name);
}

}  // namespace

BOOL CException::GetErrorMessage(LPWSTR error, UINT maxError, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    if (error && maxError) error[0] = L'\0';
    return FALSE;
}

BOOL CFileException::GetErrorMessage(LPWSTR error, UINT maxError, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    static const wchar_t* const messages[] = {
        L"No error occurred.",
        L"An unknown error occurred while accessing %s.",
        L"%s was not found.",
        L"%s contains an invalid path.",
        L"%s could not be opened because there are too many open files.",
        L"Access to %s was denied.",
        L"An invalid file handle was associated with %s.",
        L"%s could not be removed because it is the current directory.",
        L"%s could not be created because the directory is full.",
        L"Seek failed on %s.",
        L"A hardware I/O error was reported while accessing %s.",
        L"A sharing violation occurred while accessing %s.",
        L"A locking violation occurred while accessing %s.",
        L"Disk full while accessing %s.",
        L"An attempt was made to access %s past its end.",
    };
    int cause = (m_cause >= 0 && m_cause <= endOfFile) ? m_cause : genericException;
    std::wstring text = messages[cause];
    size_t at = text.find(L"%s");
    std::wstring name = m_strFileName.IsEmpty() ? std::wstring(L"an unnamed file") : std::wstring(m_strFileName.GetString());
    if (at != std::wstring::npos) text.replace(at, 2, name);
    return CopyMessage(text, error, maxError);
}

int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
        case NO_ERROR: return none;
        case ERROR_FILE_NOT_FOUND: return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_NOT_READY: return badPath;
        case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_CANNOT_MAKE: return accessDenied;
        case ERROR_INVALID_HANDLE: return invalidFile;
        case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
        case ERROR_DIR_NOT_EMPTY: return directoryFull;
        case ERROR_SEEK:
        case ERROR_NEGATIVE_SEEK: return badSeek;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE: return hardIO;
        case ERROR_SHARING_VIOLATION: return sharingViolation;
        case ERROR_LOCK_VIOLATION: return lockViolation;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL: return diskFull;
        case ERROR_HANDLE_EOF: return endOfFile;
        default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, const wchar_t* fileName) {
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

void CFileException::ThrowErrno(int err, const wchar_t* fileName) {
    LONG osError = static_cast<LONG>(plat::ErrnoToWin32(err));
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

void AfxThrowFileException(int cause, LONG osError, const wchar_t* fileName) {
    throw new CFileException(cause, osError, fileName);
}

// --- CFile ---

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(HANDLE file) : m_hFile(file), m_bCloseOnDelete(FALSE) {}

CFile::CFile(const wchar_t* fileName, UINT openFlags) : CFile() {
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName.GetString());
}

CFile::CFile(const char* fileName, UINT openFlags)
    : CFile(fileName ? plat::PathAnsiToWide(fileName).c_str() : nullptr, openFlags) {}

CFile::~CFile() {
    if (m_hFile != hFileNull && m_bCloseOnDelete) CloseHandle(m_hFile);
    m_hFile = hFileNull;
}

void CFile::ThrowLastError() const { CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName); }

BOOL CFile::Open(const wchar_t* fileName, UINT openFlags, CFileException* error) {
    auto fail = [&](DWORD osError) {
        if (error) {
            error->m_cause = CFileException::OsErrorToException(static_cast<LONG>(osError));
            error->m_lOsError = static_cast<LONG>(osError);
            error->m_strFileName = fileName ? fileName : L"";
        }
        SetLastError(osError);
        return FALSE;
    };
    if (!fileName || (openFlags & 3) == 3) return fail(ERROR_INVALID_PARAMETER);
    if (m_hFile != hFileNull) return fail(ERROR_INVALID_PARAMETER);  // already open
    DWORD access = 0;
    switch (openFlags & 3) {
        case modeRead: access = GENERIC_READ; break;
        case modeWrite: access = GENERIC_WRITE; break;
        case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    }
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (openFlags & 0x70) {
        case shareExclusive: share = 0; break;
        case shareDenyWrite: share = FILE_SHARE_READ; break;
        case shareDenyRead: share = FILE_SHARE_WRITE; break;
        default: break;
    }
    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate) disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (openFlags & osNoBuffer) flags |= FILE_FLAG_NO_BUFFERING;
    if (openFlags & osWriteThrough) flags |= FILE_FLAG_WRITE_THROUGH;
    if (openFlags & osRandomAccess) flags |= FILE_FLAG_RANDOM_ACCESS;
    if (openFlags & osSequentialScan) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    HANDLE h = CreateFileW(fileName, access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
    m_hFile = h;
    m_bCloseOnDelete = TRUE;
    m_strFileName = FullPath(fileName);
    return TRUE;
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    if (!fileName) return Open(static_cast<const wchar_t*>(nullptr), openFlags, error);
    return Open(plat::PathAnsiToWide(fileName).c_str(), openFlags, error);
}

UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    if (!buffer) AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
    DWORD done = 0;
    if (!ReadFile(m_hFile, buffer, count, &done, nullptr)) ThrowLastError();
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    if (!buffer) AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
    DWORD done = 0;
    if (!WriteFile(m_hFile, buffer, count, &done, nullptr)) ThrowLastError();
    if (done < count) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (from > end) AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName);
    if (!SetFilePointerEx(m_hFile, distance, &position, from)) ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_hFile, &size)) ThrowLastError();
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength) {
    LARGE_INTEGER distance, saved, ignored;
    distance.QuadPart = 0;
    if (!SetFilePointerEx(m_hFile, distance, &saved, FILE_CURRENT)) ThrowLastError();
    distance.QuadPart = static_cast<LONGLONG>(newLength);
    if (!SetFilePointerEx(m_hFile, distance, &ignored, FILE_BEGIN) || !SetEndOfFile(m_hFile)) ThrowLastError();
    if (static_cast<ULONGLONG>(saved.QuadPart) < newLength) SetFilePointerEx(m_hFile, saved, &ignored, FILE_BEGIN);
}

ULONGLONG CFile::GetPosition() const {
    LARGE_INTEGER distance, position;
    distance.QuadPart = 0;
    if (!SetFilePointerEx(m_hFile, distance, &position, FILE_CURRENT)) ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::Flush() {
    if (m_hFile == hFileNull) return;
    if (!FlushFileBuffers(m_hFile) && GetLastError() != ERROR_ACCESS_DENIED) ThrowLastError();
}

void CFile::Close() {
    BOOL ok = TRUE;
    DWORD error = NO_ERROR;
    if (m_hFile != hFileNull) {
        ok = CloseHandle(m_hFile);
        error = GetLastError();
    }
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    if (!ok) CFileException::ThrowOsError(static_cast<LONG>(error), m_strFileName);
}

void CFile::Abort() {
    if (m_hFile != hFileNull) CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

CString CFile::GetFileName() const {
    std::wstring path = m_strFileName.GetString();
    size_t slash = path.find_last_of(L"\\/:");
    return CString(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

CString CFile::GetFileTitle() const {
    std::wstring name = GetFileName().GetString();
    size_t dot = name.find_last_of(L'.');
    return CString(dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot));
}

namespace {
BOOL FillStatus(const std::wstring& full, const WIN32_FILE_ATTRIBUTE_DATA& data, CFileStatus& status) {
    status.m_ctime = CTime(data.ftCreationTime);
    status.m_mtime = CTime(data.ftLastWriteTime);
    status.m_atime = CTime(data.ftLastAccessTime);
    status.m_size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.m_attribute = static_cast<BYTE>(data.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL & 0xFF);
    size_t n = std::min<size_t>(full.size(), MAX_PATH - 1);
    std::copy(full.begin(), full.begin() + n, status.m_szFullName);
    status.m_szFullName[n] = L'\0';
    return TRUE;
}
}  // namespace

BOOL CFile::GetStatus(CFileStatus& status) const {
    if (m_strFileName.IsEmpty()) return FALSE;
    return GetStatus(m_strFileName.GetString(), status);
}

BOOL CFile::GetStatus(const wchar_t* fileName, CFileStatus& status) {
    if (!fileName) return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fileName, GetFileExInfoStandard, &data)) {
        status.m_szFullName[0] = L'\0';
        return FALSE;
    }
    return FillStatus(FullPath(fileName), data, status);
}

BOOL CFile::GetStatus(const char* fileName, CFileStatus& status) {
    if (!fileName) return FALSE;
    return GetStatus(plat::PathAnsiToWide(fileName).c_str(), status);
}

void CFile::Remove(const wchar_t* fileName) {
    if (!DeleteFileW(fileName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

void CFile::Remove(const char* fileName) {
    std::wstring wide = fileName ? plat::PathAnsiToWide(fileName) : std::wstring();
    Remove(fileName ? wide.c_str() : nullptr);
}

void CFile::Rename(const wchar_t* oldName, const wchar_t* newName) {
    if (!MoveFileW(oldName, newName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

void CFile::Rename(const char* oldName, const char* newName) {
    std::wstring a = oldName ? plat::PathAnsiToWide(oldName) : std::wstring();
    std::wstring b = newName ? plat::PathAnsiToWide(newName) : std::wstring();
    Rename(oldName ? a.c_str() : nullptr, newName ? b.c_str() : nullptr);
}

// --- CStdioFile ---

CStdioFile::CStdioFile() : m_pStream(nullptr) {}

CStdioFile::CStdioFile(FILE* stream) : m_pStream(stream) {}

CStdioFile::CStdioFile(const wchar_t* fileName, UINT openFlags) : m_pStream(nullptr) {
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName.GetString());
}

CStdioFile::CStdioFile(const char* fileName, UINT openFlags)
    : CStdioFile(fileName ? plat::PathAnsiToWide(fileName).c_str() : nullptr, openFlags) {}

CStdioFile::~CStdioFile() {
    if (m_pStream && m_bCloseOnDelete) {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
}

BOOL CStdioFile::Open(const wchar_t* fileName, UINT openFlags, CFileException* error) {
    if (m_pStream) {
        if (error) error->m_cause = CFileException::genericException;
        return FALSE;
    }
    if (!CFile::Open(fileName, openFlags & ~(UINT)(typeText | typeBinary), error)) return FALSE;
    const UINT mode = openFlags & 3;
    m_pStream = plat::files::OpenStreamOnDescriptor(plat::FileDescriptorOfHandle(m_hFile),
                                                    mode != modeWrite, mode != modeRead,
                                                    !(openFlags & typeBinary));
    if (!m_pStream) {
        CFile::Abort();
        if (error) {
            error->m_cause = CFileException::tooManyOpenFiles;
            error->m_lOsError = ERROR_TOO_MANY_OPEN_FILES;
            error->m_strFileName = fileName;
        }
        return FALSE;
    }
    return TRUE;
}

BOOL CStdioFile::ReadString(CString& text) {
    std::wstring line;
    wchar_t buffer[256];
    bool any = false;
    while (wchar_t* got = fgetws(buffer, 256, m_pStream)) {
        any = true;
        line += got;
        if (!line.empty() && line.back() == L'\n') break;
    }
    if (std::ferror(m_pStream)) CFileException::ThrowErrno(errno, m_strFileName);
    if (!line.empty() && line.back() == L'\n') line.pop_back();
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    text = line;
    return any ? TRUE : FALSE;
}

BOOL CStdioFile::ReadString(CStringA& text) {
    std::string line;
    char buffer[256];
    bool any = false;
    while (char* got = std::fgets(buffer, 256, m_pStream)) {
        any = true;
        line += got;
        if (!line.empty() && line.back() == '\n') break;
    }
    if (std::ferror(m_pStream)) CFileException::ThrowErrno(errno, m_strFileName);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text = line;
    return any ? TRUE : FALSE;
}

wchar_t* CStdioFile::ReadString(wchar_t* buffer, UINT max) {
    if (!buffer || max == 0) return nullptr;
    wchar_t* got = fgetws(buffer, static_cast<int>(std::min<UINT>(max, 0x7FFFFFFF)), m_pStream);
    if (!got && std::ferror(m_pStream)) CFileException::ThrowErrno(errno, m_strFileName);
    return got;
}

char* CStdioFile::ReadString(char* buffer, UINT max) {
    if (!buffer || max == 0) return nullptr;
    char* got = std::fgets(buffer, static_cast<int>(std::min<UINT>(max, 0x7FFFFFFF)), m_pStream);
    if (!got && std::ferror(m_pStream)) CFileException::ThrowErrno(errno, m_strFileName);
    return got;
}

void CStdioFile::WriteString(const wchar_t* text) {
    if (!text) AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
    if (fputws(text, m_pStream) < 0) CFileException::ThrowErrno(errno ? errno : ENOSPC, m_strFileName);
}

void CStdioFile::WriteString(const char* text) {
    if (!text) AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, m_strFileName);
    if (std::fputs(text, m_pStream) < 0) CFileException::ThrowErrno(errno ? errno : ENOSPC, m_strFileName);
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    size_t n = std::fread(buffer, 1, count, m_pStream);
    if (n < count && std::ferror(m_pStream)) CFileException::ThrowErrno(errno, m_strFileName);
    return static_cast<UINT>(n);
}

void CStdioFile::Write(const void* buffer, UINT count) {
    if (count && std::fwrite(buffer, 1, count, m_pStream) != count)
        AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    if (from > end || ::fseeko(m_pStream, offset, whence) != 0)
        AfxThrowFileException(CFileException::badSeek, ERROR_SEEK, m_strFileName);
    return GetPosition();
}

ULONGLONG CStdioFile::GetPosition() const {
    off_t position = ::ftello(m_pStream);
    if (position < 0) AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    return static_cast<ULONGLONG>(position);
}

ULONGLONG CStdioFile::GetLength() const {
    std::fflush(m_pStream);
    if (m_hFile != hFileNull) return CFile::GetLength();
    off_t here = ::ftello(m_pStream);
    ::fseeko(m_pStream, 0, SEEK_END);
    off_t length = ::ftello(m_pStream);
    ::fseeko(m_pStream, here, SEEK_SET);
    if (length < 0) AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE, m_strFileName);
    return static_cast<ULONGLONG>(length);
}

void CStdioFile::Flush() {
    if (m_pStream && std::fflush(m_pStream) != 0) CFileException::ThrowErrno(errno, m_strFileName);
}

void CStdioFile::Close() {
    int rc = 0;
    if (m_pStream) rc = std::fclose(m_pStream);
    m_pStream = nullptr;
    CFile::Close();
    if (rc != 0) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

void CStdioFile::Abort() {
    if (m_pStream) std::fclose(m_pStream);
    m_pStream = nullptr;
    CFile::Abort();
}

// --- CMemFile ---

CMemFile::CMemFile(UINT growBytes)
    : m_nGrowBytes(growBytes), m_nPosition(0), m_nBufferSize(0), m_nFileSize(0), m_lpBuffer(nullptr),
      m_bAutoDelete(TRUE) {}

CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes) : CMemFile(growBytes) {
    Attach(buffer, bufferSize, growBytes);
}

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes) {
    Close();
    m_lpBuffer = buffer;
    m_nBufferSize = buffer ? bufferSize : 0;
    // A fixed buffer holds its contents; a growable one starts empty, as MFC has it.
    m_nFileSize = growBytes == 0 ? m_nBufferSize : 0;
    m_nGrowBytes = growBytes;
    m_nPosition = 0;
    m_bAutoDelete = FALSE;
}

BYTE* CMemFile::Detach() {
    BYTE* buffer = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
    return buffer;
}

void CMemFile::GrowFile(SIZE_T newLength) {
    if (newLength <= m_nBufferSize) return;
    if (m_nGrowBytes == 0) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL);
    // The buffer grows by at least half its size (in whole steps of the grow size), so that
    // writing a file piece by piece copies each byte a bounded number of times instead of once
    // per step: a project saved through an archive writes megabytes in small pieces.
    const SIZE_T limit = static_cast<SIZE_T>(-1);
    SIZE_T want = std::max(newLength, m_nBufferSize + std::max<SIZE_T>(m_nBufferSize / 2, m_nGrowBytes));
    if (want < newLength) want = newLength;  // the sum wrapped
    SIZE_T steps = want / m_nGrowBytes + (want % m_nGrowBytes != 0);
    if (steps > limit / m_nGrowBytes) AfxThrowFileException(CFileException::diskFull, ERROR_NOT_ENOUGH_MEMORY);
    SIZE_T size = steps * m_nGrowBytes;
    // An attached buffer is not ours to reallocate: the contents move to a new block.
    BYTE* grown = m_bAutoDelete ? static_cast<BYTE*>(std::realloc(m_lpBuffer, size))
                                : static_cast<BYTE*>(std::malloc(size));
    if (!grown) AfxThrowFileException(CFileException::diskFull, ERROR_NOT_ENOUGH_MEMORY);
    if (!m_bAutoDelete && m_lpBuffer) std::memcpy(grown, m_lpBuffer, m_nFileSize);
    m_lpBuffer = grown;
    m_nBufferSize = size;
    m_bAutoDelete = TRUE;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    if (count == 0 || m_nPosition >= m_nFileSize) return 0;
    if (!buffer) AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER);
    SIZE_T n = std::min<SIZE_T>(count, m_nFileSize - m_nPosition);
    std::memcpy(buffer, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    if (!buffer) AfxThrowFileException(CFileException::genericException, ERROR_INVALID_PARAMETER);
    if (m_nPosition > static_cast<SIZE_T>(-1) - count) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL);
    SIZE_T endPos = m_nPosition + count;
    GrowFile(endPos);
    if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    std::memcpy(m_lpBuffer + m_nPosition, buffer, count);
    m_nPosition = endPos;
    m_nFileSize = std::max(m_nFileSize, endPos);
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = from == begin ? 0 : from == current ? static_cast<LONGLONG>(m_nPosition)
                  : from == end ? static_cast<LONGLONG>(m_nFileSize) : -1;
    if (base < 0 || (offset < 0 && base + offset < 0))
        AfxThrowFileException(CFileException::badSeek, ERROR_NEGATIVE_SEEK);
    m_nPosition = static_cast<SIZE_T>(base + offset);
    return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG newLength) {
    if (newLength > static_cast<ULONGLONG>(static_cast<SIZE_T>(-1) / 2))
        AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL);
    SIZE_T length = static_cast<SIZE_T>(newLength);
    GrowFile(length);
    if (length > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, length - m_nFileSize);
    m_nFileSize = length;
    if (m_nPosition > length) m_nPosition = length;
}

void CMemFile::Close() {
    if (m_bAutoDelete) std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
}
