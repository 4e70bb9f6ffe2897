#ifndef STEAMGEN_TOOLS_INPUT_PROVIDER_ARCHIVE_FILE_H
#define STEAMGEN_TOOLS_INPUT_PROVIDER_ARCHIVE_FILE_H

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// The text of one archive file, handed out line by line. A plant day at one
// block a second is some 150 MB, so the file is read in large blocks into one
// buffer the file owns, and each line is cut in place: its line feed becomes a
// NUL, so the line is a C string for strtol and strtod, while its length
// covers every byte up to the line feed (a line may hold NUL bytes of its
// own). Lines are separated by line feeds; a last line without a line feed is
// a line; an empty text has no line. A carriage return stays part of its line.
class CArchiveFile {
public:
    // Opens path read-only (plant archives are read-only). A path that cannot
    // be opened, or a read that fails, ends the text there, as an empty file
    // or the file's end would. The descriptor stays open until destruction.
    explicit CArchiveFile(const std::string& path);
    // A text held in memory, for tests and benchmarks.
    static CArchiveFile fromText(const std::string& text);

    ~CArchiveFile();
    CArchiveFile(CArchiveFile&& other) noexcept;
    CArchiveFile& operator=(CArchiveFile&&) = delete;
    CArchiveFile(const CArchiveFile&) = delete;
    CArchiveFile& operator=(const CArchiveFile&) = delete;

    // The next line, without its line feed; false at the end of the text. The
    // line stays valid until the next call.
    bool nextLine(char*& line, std::size_t& length)
    {
        // Nearly every call finds its line feed in the buffer.
        char* const feed = static_cast<char*>(std::memchr(m_next, '\n', static_cast<std::size_t>(m_end - m_next)));
        if (feed == nullptr) {
            return lineBeyondBuffer(line, length);
        }
        line = m_next;
        length = static_cast<std::size_t>(feed - m_next);
        *feed = '\0';
        m_next = feed + 1;
        return true;
    }

private:
    CArchiveFile();
    bool lineBeyondBuffer(char*& line, std::size_t& length);
    bool readMore();

    int m_fd = -1;
    bool m_atEnd = false;        // nothing more comes from the descriptor
    std::vector<char> m_buffer;  // text read so far, one spare byte for a NUL
    // The text not yet handed out, m_next .. m_end, inside m_buffer (or both
    // at m_empty while nothing was read).
    char m_empty[1] = {'\0'};
    char* m_next = m_empty;
    char* m_end = m_empty;
};

#endif
