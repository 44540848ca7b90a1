// MFC's CArchive: a buffered binary stream over a CFile for storing and loading values.
//
// Values are little-endian with Windows sizes: BYTE/char/bool 1 byte, WORD/short/wchar_t 2,
// DWORD/UINT/LONG/int/float 4, LONGLONG/ULONGLONG/double 8. Strings are MFC's records: a
// length of less than 255 in one byte, else 0xFF and a WORD below 0xFFFE, else 0xFF, 0xFFFF
// and a DWORD; a wide string is preceded by 0xFF 0xFFFE and counts UTF-16 units, followed
// by UTF-16LE text. Loading takes either kind into CString or CStringA (converting through
// the ANSI code page).
//
// Truncated or malformed data throws a CArchiveException* (endOfFile, badIndex, ...) and
// file errors a CFileException*, as MFC does; nothing is read past the data.
#pragma once

#include <vector>

#include "platform/kernel/afxfile.h"

class CArchiveException : public CException {
public:
    enum {
        none,
        genericException,
        readOnly,
        endOfFile,
        writeOnly,
        badIndex,
        badClass,
        badSchema,
        bufferFull
    };
    explicit CArchiveException(int cause = none, const wchar_t* fileName = nullptr)
        : m_cause(cause), m_strFileName(fileName ? fileName : L"") {}
    BOOL GetErrorMessage(LPWSTR error, UINT maxError, PUINT helpContext = nullptr) const override;
    int m_cause;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowArchiveException(int cause, const wchar_t* fileName = nullptr);

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    // Flushes a storing archive unless bNoFlushOnDelete; errors are dropped here (call
    // Close to see them).
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    BOOL IsBufferEmpty() const { return m_pos == m_end; }
    CFile* GetFile() const { return m_pFile; }

    // Raw bytes. Read returns fewer than asked only at the end of the data.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    void Flush();
    void Close();
    void Abort();

    // A line of text without its "\n" (and "\r"); FALSE at the end of the data. Wide text
    // is UTF-16LE, narrow text bytes, as WriteString writes them (without a terminator).
    BOOL ReadString(CString& text);
    BOOL ReadString(CStringA& text);
    void WriteString(const wchar_t* text);
    void WriteString(const char* text);

    // String records (see above) and their lengths.
    void WriteCString(const CString& text);
    void WriteCString(const CStringA& text);
    CString ReadCStringW();
    CStringA ReadCStringA();

    CArchive& operator<<(BYTE v) { return PutValue(v, 1); }
    CArchive& operator<<(char v) { return PutValue(static_cast<BYTE>(v), 1); }
    CArchive& operator<<(signed char v) { return PutValue(static_cast<BYTE>(v), 1); }
    CArchive& operator<<(bool v) { return PutValue(v ? 1 : 0, 1); }
    CArchive& operator<<(WORD v) { return PutValue(v, 2); }
    CArchive& operator<<(short v) { return PutValue(static_cast<WORD>(v), 2); }
    CArchive& operator<<(wchar_t v) { return PutValue(static_cast<WORD>(v), 2); }
    CArchive& operator<<(DWORD v) { return PutValue(v, 4); }  // also UINT
    CArchive& operator<<(LONG v) { return PutValue(static_cast<DWORD>(v), 4); }  // also int
    CArchive& operator<<(LONGLONG v) { return PutValue(static_cast<ULONGLONG>(v), 8); }
    CArchive& operator<<(ULONGLONG v) { return PutValue(v, 8); }
    CArchive& operator<<(long long v) { return PutValue(static_cast<ULONGLONG>(v), 8); }
    CArchive& operator<<(unsigned long long v) { return PutValue(static_cast<ULONGLONG>(v), 8); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const CString& v) {
        WriteCString(v);
        return *this;
    }
    CArchive& operator<<(const CStringA& v) {
        WriteCString(v);
        return *this;
    }

    CArchive& operator>>(BYTE& v) { return GetValue(v, 1); }
    CArchive& operator>>(char& v) { return GetValue(v, 1); }
    CArchive& operator>>(signed char& v) { return GetValue(v, 1); }
    CArchive& operator>>(bool& v);
    CArchive& operator>>(WORD& v) { return GetValue(v, 2); }
    CArchive& operator>>(short& v) { return GetValue(v, 2); }
    CArchive& operator>>(wchar_t& v);
    CArchive& operator>>(DWORD& v) { return GetValue(v, 4); }
    CArchive& operator>>(LONG& v) { return GetValue(v, 4); }
    CArchive& operator>>(LONGLONG& v) { return GetValue(v, 8); }
    CArchive& operator>>(ULONGLONG& v) { return GetValue(v, 8); }
    CArchive& operator>>(long long& v) { return GetValue(v, 8); }
    CArchive& operator>>(unsigned long long& v) { return GetValue(v, 8); }
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(CString& v) {
        v = ReadCStringW();
        return *this;
    }
    CArchive& operator>>(CStringA& v) {
        v = ReadCStringA();
        return *this;
    }

    CFile* m_pFile;

private:
    template <class T>
    CArchive& PutValue(T value, int size) {
        BYTE bytes[8];
        const auto v = static_cast<ULONGLONG>(value);
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(v >> (8 * i));
        Write(bytes, static_cast<UINT>(size));
        return *this;
    }
    template <class T>
    CArchive& GetValue(T& value, int size) {
        value = static_cast<T>(ReadUnsigned(size));
        return *this;
    }
    ULONGLONG ReadUnsigned(int size);
    void ReadExact(void* buffer, size_t count);
    // The length of a string record and whether it is wide.
    size_t ReadStringLength(bool& wide);
    void WriteStringLength(size_t length, bool wide);
    bool FillBuffer();
    void CheckLoading() const;
    void CheckStoring() const;
    const wchar_t* FileName() const;

    UINT m_nMode;
    std::vector<BYTE> m_buffer;
    size_t m_pos = 0;   // loading: next byte; storing: bytes waiting
    size_t m_end = 0;   // loading: bytes in the buffer
    bool m_closed = false;
    CString m_fileName;
};
