/*
 * Holds at most one exclusive, non-blocking flock on a directory descriptor; take lets any held
 * lock go before trying, and release, the destructor and move assignment all close the descriptor,
 * which is what frees the lock.
 */
#include "records/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

CFolderLock::~CFolderLock()
{
    release();
}

CFolderLock::CFolderLock(CFolderLock&& other) noexcept : m_descriptor(other.m_descriptor)
{
    // The source is left holding nothing, so its destructor closes nothing.
    other.m_descriptor = -1;
}

CFolderLock& CFolderLock::operator=(CFolderLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = other.m_descriptor;
        other.m_descriptor = -1;
    }
    return *this;
}

int CFolderLock::take(const std::string& folder)
{
    release();
    // Read-only is all a directory can be opened as, and all flock needs.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error;
    }
    m_descriptor = descriptor;
    return 0;
}

void CFolderLock::release()
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}
