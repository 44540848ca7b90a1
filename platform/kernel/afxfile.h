// MFC's file classes: CException with CFileException, CFile, CStdioFile and CMemFile.
//
// As in MFC, failures throw a pointer to a heap-allocated exception (catch (CException* e)
// ... e->Delete()); Open with a CFileException* reports instead of throwing. These
// exceptions are for the caller's own serialisation code and never leave a library
// boundary. Paths are Windows paths in either character type; CString is wide.
#pragma once

#include <cstdio>

#include "platform/base/collections.h"
#include "platform/base/cstring.h"
#include "platform/base/wintime.h"
#include "platform/kernel/fileapi.h"

// The base of MFC's exception classes. Delete() frees an exception that was thrown with new.
class CException : public CObject {
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    ~CException() override = default;
    void Delete() {
        if (m_bAutoDelete) delete this;
    }
    // Copies a message to the buffer (truncated to fit); FALSE when there is none.
    virtual BOOL GetErrorMessage(LPWSTR error, UINT maxError, PUINT helpContext = nullptr) const;
    BOOL m_bAutoDelete;
};

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    explicit CFileException(int cause = none, LONG osError = -1, const wchar_t* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName ? fileName : L"") {}
    BOOL GetErrorMessage(LPWSTR error, UINT maxError, PUINT helpContext = nullptr) const override;

    // The cause for a Windows error code.
    static int OsErrorToException(LONG osError);
    // Throws a CFileException for a Windows error code (nothing for NO_ERROR).
    [[noreturn]] static void ThrowOsError(LONG osError, const wchar_t* fileName = nullptr);
    [[noreturn]] static void ThrowErrno(int err, const wchar_t* fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, const wchar_t* fileName = nullptr);

// What CFile::GetStatus reports. The name is always wide here, as CString is.
struct CFileStatus {
    CTime m_ctime;
    CTime m_mtime;
    CTime m_atime;
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;
    BYTE m_padding = 0;
    wchar_t m_szFullName[MAX_PATH] = {};
};

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum Attribute { normal = 0x00, readOnly = 0x01, hidden = 0x02, system = 0x04, volume = 0x08,
                     directory = 0x10, archive = 0x20 };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

    static const HANDLE hFileNull;

    CFile();
    explicit CFile(HANDLE file);
    // Opens or throws a CFileException.
    CFile(const wchar_t* fileName, UINT openFlags);
    CFile(const char* fileName, UINT openFlags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    virtual BOOL Open(const wchar_t* fileName, UINT openFlags, CFileException* error = nullptr);
    BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);

    // Reads up to count bytes; fewer only at the end of the file.
    virtual UINT Read(void* buffer, UINT count);
    // Writes everything or throws (diskFull when the data did not fit).
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();

    virtual CString GetFilePath() const { return m_strFileName; }
    virtual CString GetFileName() const;
    virtual CString GetFileTitle() const;
    virtual void SetFilePath(const wchar_t* path) { m_strFileName = path; }

    BOOL GetStatus(CFileStatus& status) const;
    static BOOL GetStatus(const wchar_t* fileName, CFileStatus& status);
    static BOOL GetStatus(const char* fileName, CFileStatus& status);
    static void Remove(const wchar_t* fileName);
    static void Remove(const char* fileName);
    static void Rename(const wchar_t* oldName, const wchar_t* newName);
    static void Rename(const char* oldName, const char* newName);

    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile;

protected:
    [[noreturn]] void ThrowLastError() const;
    BOOL m_bCloseOnDelete;
    CString m_strFileName;
};

// A text or binary file read and written through a C runtime stream. ReadString gives one
// line (the "\r\n" of a text file read as "\n"); WriteString writes text as it is, with
// "\n" becoming "\r\n" in text mode. Wide text converts through the ANSI code page.
class CStdioFile : public CFile {
public:
    CStdioFile();
    explicit CStdioFile(FILE* stream);
    CStdioFile(const wchar_t* fileName, UINT openFlags);
    CStdioFile(const char* fileName, UINT openFlags);
    ~CStdioFile() override;

    BOOL Open(const wchar_t* fileName, UINT openFlags, CFileException* error = nullptr) override;
    using CFile::Open;

    // The line without its end; FALSE at the end of the file.
    virtual BOOL ReadString(CString& text);
    virtual BOOL ReadString(CStringA& text);
    // Up to max-1 characters, the line end included; null at the end of the file.
    virtual wchar_t* ReadString(wchar_t* buffer, UINT max);
    virtual char* ReadString(char* buffer, UINT max);
    virtual void WriteString(const wchar_t* text);
    virtual void WriteString(const char* text);

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    FILE* m_pStream;
};

// A file in memory. The buffer grows by growBytes as writing needs; an attached buffer with
// growBytes 0 is fixed and writing past it throws. Detach hands the buffer (malloc'ed when
// the file allocated it) to the caller.
class CMemFile : public CFile {
public:
    explicit CMemFile(UINT growBytes = 1024);
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    BYTE* Detach();

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_nFileSize; }
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetPosition() const override { return m_nPosition; }
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

protected:
    void GrowFile(SIZE_T newLength);
    UINT m_nGrowBytes;
    SIZE_T m_nPosition;
    SIZE_T m_nBufferSize;
    SIZE_T m_nFileSize;
    BYTE* m_lpBuffer;
    BOOL m_bAutoDelete;  // the buffer is the file's own (allocated with malloc)
};
