// Buffered sequential file access for the media scanners: the program-stream walks read
// byte by byte while looking for start codes, so reads go through a large buffer.
#pragma once

#include "platform/base/write_behind.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace vts {

// The file-system path of a wide Windows-style path.
std::string NativeMediaPath(LPCWSTR path);

class CMediaReader {
public:
    CMediaReader() = default;
    ~CMediaReader() { Close(); }
    CMediaReader(const CMediaReader&) = delete;
    CMediaReader& operator=(const CMediaReader&) = delete;

    bool Open(LPCWSTR path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Size in bytes, or -1 when unknown.
    int64_t Size() const { return m_size; }
    // Bytes consumed from the start of the file.
    uint64_t Position() const { return m_position; }

    // Reads up to `size` bytes; returns the count read (short only at end of file or on error).
    size_t Read(void* buffer, size_t size);
    // One byte, or -1 at end of file.
    int ReadByte() {
        if (m_next == m_end && !Fill()) return -1;
        ++m_position;
        return m_buffer[m_next++];
    }
    // Skips forward; returns the count skipped.
    uint64_t Skip(uint64_t count);

private:
    bool Fill();

    int m_fd = -1;
    int64_t m_size = -1;
    uint64_t m_position = 0;
    // As large as the file, up to a most, made when an open needs more than it has and kept
    // for the next ones, never cleared: only the bytes a read has put there are looked at, so a
    // probe of a file of a few kilobytes makes and touches no more.
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize = 0;
    size_t m_next = 0;
    size_t m_end = 0;
};

// An output file written in large pieces through an owned buffer. With a buffer of a megabyte
// or more, a thread writes each full buffer while the caller fills the next one; Seek, Flush
// and Close wait for it, and a failed write is reported by the next Write, Seek or Flush.
class CMediaWriter {
public:
    CMediaWriter() = default;
    ~CMediaWriter() { Close(); }
    CMediaWriter(const CMediaWriter&) = delete;
    CMediaWriter& operator=(const CMediaWriter&) = delete;

    // Creates or truncates the file. `bufferSize` 0 writes straight through.
    bool Create(LPCWSTR path, size_t bufferSize);
    bool Write(const void* data, size_t size);
    bool WriteAt(uint64_t offset, const void* data, size_t size);
    bool Seek(uint64_t offset);
    // Writes out what the buffer holds. The file is not synced to disk: what the authoring
    // writes is read back (by the next step, or by the image writer) from the page cache, and
    // waiting for the disk would only hold the run up.
    bool Flush();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    bool WriteOut(const uint8_t* data, size_t size);
    uint8_t* Buffer() const { return m_behind ? m_behind->Buffer() : m_buffer.get(); }
    // Hands the buffered bytes to the file (or the writing thread); the buffer is empty after.
    bool Spill();
    // Spills and waits until everything is in the file.
    bool Settle();

    int m_fd = -1;
    std::unique_ptr<plat::WriteBehind> m_behind;
    // Made without clearing: only the bytes a write has put there go out, so an output of
    // a few kilobytes touches no more of it.
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize = 0;
    size_t m_fill = 0;
};

// Deletes a file named by a wide path; missing files are not an error.
void DeleteMediaFile(LPCWSTR path);

}  // namespace vts
