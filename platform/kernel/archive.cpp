#include "platform/kernel/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/text.h"

BOOL CArchiveException::GetErrorMessage(LPWSTR error, UINT maxError, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    static const wchar_t* const messages[] = {
        L"No error occurred.",
        L"An unknown error occurred while accessing %s.",
        L"An attempt was made to write to the reading %s.",
        L"An attempt was made to access %s past its end.",
        L"An attempt was made to read from the writing %s.",
        L"%s has a bad format.",
        L"%s contained an unexpected object.",
        L"%s contains an incorrect schema.",
        L"The buffer of %s is full.",
    };
    if (!error || maxError == 0) return FALSE;
    int cause = (m_cause >= 0 && m_cause <= bufferFull) ? m_cause : genericException;
    std::wstring text = messages[cause];
    size_t at = text.find(L"%s");
    std::wstring name = m_strFileName.IsEmpty() ? std::wstring(L"an archive") : std::wstring(m_strFileName.GetString());
    if (at != std::wstring::npos) text.replace(at, 2, name);
    size_t n = std::min<size_t>(text.size(), maxError - 1);
    std::copy(text.begin(), text.begin() + n, error);
    error[n] = L'\0';
    return TRUE;
}

void AfxThrowArchiveException(int cause, const wchar_t* fileName) {
    throw new CArchiveException(cause, fileName);
}

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void* buffer) : m_pFile(file), m_nMode(mode) {
    (void)buffer;  // the archive keeps its own buffer of the asked size
    if (bufferSize < 16) bufferSize = 16;
    m_buffer.resize(static_cast<size_t>(bufferSize));
    if (file) m_fileName = file->GetFilePath();
}

CArchive::~CArchive() {
    if (m_closed || !m_pFile) return;
    if (IsStoring() && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Flush();
        } catch (CException* e) {
            e->Delete();
        }
    }
}

const wchar_t* CArchive::FileName() const { return m_fileName.GetString(); }

void CArchive::CheckLoading() const {
    if (!m_pFile || m_closed) AfxThrowArchiveException(CArchiveException::genericException, FileName());
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly, FileName());
}

void CArchive::CheckStoring() const {
    if (!m_pFile || m_closed) AfxThrowArchiveException(CArchiveException::genericException, FileName());
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly, FileName());
}

bool CArchive::FillBuffer() {
    m_pos = 0;
    m_end = m_pFile->Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
    return m_end > 0;
}

UINT CArchive::Read(void* buffer, UINT count) {
    CheckLoading();
    if (count && !buffer) AfxThrowArchiveException(CArchiveException::genericException, FileName());
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_pos == m_end && !FillBuffer()) break;
        size_t n = std::min<size_t>(count - done, m_end - m_pos);
        std::memcpy(out + done, m_buffer.data() + m_pos, n);
        m_pos += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CArchive::ReadExact(void* buffer, size_t count) {
    auto* out = static_cast<BYTE*>(buffer);
    while (count > 0) {
        UINT chunk = static_cast<UINT>(std::min<size_t>(count, 0x40000000));
        if (Read(out, chunk) != chunk) AfxThrowArchiveException(CArchiveException::endOfFile, FileName());
        out += chunk;
        count -= chunk;
    }
}

ULONGLONG CArchive::ReadUnsigned(int size) {
    BYTE bytes[8];
    ReadExact(bytes, static_cast<size_t>(size));
    ULONGLONG v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | bytes[i];
    return v;
}

void CArchive::Write(const void* buffer, UINT count) {
    CheckStoring();
    if (count && !buffer) AfxThrowArchiveException(CArchiveException::genericException, FileName());
    auto* in = static_cast<const BYTE*>(buffer);
    while (count > 0) {
        if (m_pos == m_buffer.size()) {
            m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_pos));
            m_pos = 0;
        }
        size_t n = std::min<size_t>(count, m_buffer.size() - m_pos);
        std::memcpy(m_buffer.data() + m_pos, in, n);
        m_pos += n;
        in += n;
        count -= static_cast<UINT>(n);
    }
}

void CArchive::Flush() {
    if (!m_pFile || m_closed) return;
    if (IsStoring()) {
        if (m_pos > 0) {
            size_t pending = m_pos;
            m_pos = 0;  // a failed write is not retried by the destructor
            m_pFile->Write(m_buffer.data(), static_cast<UINT>(pending));
        }
        m_pFile->Flush();
    } else if (m_pos < m_end) {
        // Hand the unread bytes back so the file position follows what was taken.
        m_pFile->Seek(-static_cast<LONGLONG>(m_end - m_pos), CFile::current);
        m_pos = m_end = 0;
    }
}

void CArchive::Close() {
    Flush();
    m_closed = true;
    m_pFile = nullptr;
}

void CArchive::Abort() {
    m_pos = m_end = 0;
    m_closed = true;
    m_pFile = nullptr;
}

CArchive& CArchive::operator<<(float v) {
    DWORD bits;
    std::memcpy(&bits, &v, 4);
    return PutValue(bits, 4);
}

CArchive& CArchive::operator<<(double v) {
    ULONGLONG bits;
    std::memcpy(&bits, &v, 8);
    return PutValue(bits, 8);
}

CArchive& CArchive::operator>>(bool& v) {
    v = ReadUnsigned(1) != 0;
    return *this;
}

CArchive& CArchive::operator>>(wchar_t& v) {
    v = static_cast<wchar_t>(ReadUnsigned(2));
    return *this;
}

CArchive& CArchive::operator>>(float& v) {
    DWORD bits = static_cast<DWORD>(ReadUnsigned(4));
    std::memcpy(&v, &bits, 4);
    return *this;
}

CArchive& CArchive::operator>>(double& v) {
    ULONGLONG bits = ReadUnsigned(8);
    std::memcpy(&v, &bits, 8);
    return *this;
}

void CArchive::WriteStringLength(size_t length, bool wide) {
    if (wide) {
        *this << static_cast<BYTE>(0xFF);
        *this << static_cast<WORD>(0xFFFE);
    }
    if (length < 0xFF) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF);
        *this << static_cast<WORD>(length);
    } else if (length < 0xFFFFFFFFull) {
        *this << static_cast<BYTE>(0xFF);
        *this << static_cast<WORD>(0xFFFF);
        *this << static_cast<DWORD>(length);
    } else {
        AfxThrowArchiveException(CArchiveException::bufferFull, FileName());
    }
}

size_t CArchive::ReadStringLength(bool& wide) {
    wide = false;
    for (int round = 0; round < 2; ++round) {
        BYTE b = static_cast<BYTE>(ReadUnsigned(1));
        if (b < 0xFF) return b;
        WORD w = static_cast<WORD>(ReadUnsigned(2));
        if (w == 0xFFFE) {
            if (wide) break;  // a second wide marker is not a length
            wide = true;
            continue;
        }
        if (w < 0xFFFE) return w;
        DWORD d = static_cast<DWORD>(ReadUnsigned(4));
        if (d == 0xFFFFFFFFu) break;  // 64-bit lengths are beyond any string here
        return d;
    }
    AfxThrowArchiveException(CArchiveException::badIndex, FileName());
}

void CArchive::WriteCString(const CString& text) {
    std::u16string units = plat::WideToUtf16(std::wstring_view(text.GetString(), static_cast<size_t>(text.GetLength())));
    WriteStringLength(units.size(), true);
    std::vector<BYTE> bytes(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<BYTE>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<BYTE>(units[i] >> 8);
    }
    if (!bytes.empty()) Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

void CArchive::WriteCString(const CStringA& text) {
    size_t length = static_cast<size_t>(text.GetLength());
    WriteStringLength(length, false);
    if (length) Write(text.GetString(), static_cast<UINT>(length));
}

namespace {
// Reads a string's bytes in pieces, so a damaged length cannot make the archive reserve
// more memory than the data that is really there.
template <class ReadFn>
std::string ReadBytes(size_t count, ReadFn read) {
    std::string bytes;
    constexpr size_t kPiece = 1 << 20;
    while (bytes.size() < count) {
        size_t n = std::min(kPiece, count - bytes.size());
        size_t at = bytes.size();
        bytes.resize(at + n);
        read(bytes.data() + at, n);
    }
    return bytes;
}
}  // namespace

CString CArchive::ReadCStringW() {
    CheckLoading();
    bool wide = false;
    size_t length = ReadStringLength(wide);
    auto reader = [this](char* p, size_t n) { ReadExact(p, n); };
    if (!wide) return CString(plat::AnsiToWide(ReadBytes(length, reader)));
    std::string bytes = ReadBytes(length * 2, reader);
    std::u16string units(length, u'\0');
    for (size_t i = 0; i < length; ++i)
        units[i] = static_cast<char16_t>(static_cast<BYTE>(bytes[2 * i]) | (static_cast<BYTE>(bytes[2 * i + 1]) << 8));
    return CString(plat::Utf16ToWide(units));
}

CStringA CArchive::ReadCStringA() {
    // Narrow records stay as they are; wide ones convert to the ANSI code page.
    CheckLoading();
    bool isWide = false;
    size_t length = ReadStringLength(isWide);
    auto reader = [this](char* p, size_t n) { ReadExact(p, n); };
    if (!isWide) return CStringA(ReadBytes(length, reader));
    std::string bytes = ReadBytes(length * 2, reader);
    std::u16string units(length, u'\0');
    for (size_t i = 0; i < length; ++i)
        units[i] = static_cast<char16_t>(static_cast<BYTE>(bytes[2 * i]) | (static_cast<BYTE>(bytes[2 * i + 1]) << 8));
    return CStringA(plat::WideToAnsi(plat::Utf16ToWide(units)));
}

BOOL CArchive::ReadString(CString& text) {
    CheckLoading();
    std::u16string line;
    BYTE pair[2];
    bool any = false;
    while (Read(pair, 2) == 2) {
        any = true;
        char16_t u = static_cast<char16_t>(pair[0] | (pair[1] << 8));
        if (u == u'\n') break;
        line += u;
    }
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    text = CString(plat::Utf16ToWide(line));
    return any ? TRUE : FALSE;
}

BOOL CArchive::ReadString(CStringA& text) {
    CheckLoading();
    std::string line;
    char c;
    bool any = false;
    while (Read(&c, 1) == 1) {
        any = true;
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text = CStringA(line);
    return any ? TRUE : FALSE;
}

void CArchive::WriteString(const wchar_t* text) {
    if (!text) AfxThrowArchiveException(CArchiveException::genericException, FileName());
    std::u16string units = plat::WideToUtf16(text);
    for (char16_t u : units) *this << static_cast<WORD>(u);
}

void CArchive::WriteString(const char* text) {
    if (!text) AfxThrowArchiveException(CArchiveException::genericException, FileName());
    Write(text, static_cast<UINT>(std::strlen(text)));
}
