/*
 * Backs a scratch file with an anonymous in-memory file (memfd) and hands out its "/proc/self/fd"
 * path; write replaces the whole contents and aborts the process on any failure.
 */
#include "fuzz/scratch_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

ScratchFile::ScratchFile(const char* name)
    : m_fd(memfd_create(name, MFD_CLOEXEC)), m_path("/proc/self/fd/" + std::to_string(m_fd))
{
    if (m_fd < 0) {
        std::perror("fuzzer: memfd_create");
        std::abort();
    }
}

ScratchFile::~ScratchFile()
{
    close(m_fd);
}

const std::string& ScratchFile::write(const std::string& text)
{
    // Truncating before writing at offset 0 drops the tail of a longer earlier text, so a reader
    // of the path sees exactly the new bytes.
    if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        std::perror("fuzzer: scratch file");
        std::abort();
    }
    return m_path;
}
