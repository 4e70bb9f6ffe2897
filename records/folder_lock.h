#ifndef STEAMGEN_RECORDS_FOLDER_LOCK_H
#define STEAMGEN_RECORDS_FOLDER_LOCK_H

#include <string>

// An exclusive flock on a folder itself: on a descriptor of the directory
// (O_DIRECTORY), not on a file inside it. A lock file can be removed or
// replaced by a link while its holder runs, and a second program then locks
// the new file and works beside the first; the directory cannot be swapped
// under the files that are written in it. The kernel drops the lock however
// the holder ends (SIGKILL included), so a stale lock never stops a restart.
//
// The lock belongs to the open descriptor: a second CFolderLock on the same
// folder, in the same process too, finds it held (EWOULDBLOCK). A file system
// that cannot flock a directory opened read-only (NFS emulates flock with
// POSIX locks, which want a descriptor open for writing) gives an error.
class CFolderLock {
public:
    CFolderLock() = default;
    // Lets the lock go.
    ~CFolderLock();
    CFolderLock(CFolderLock&& other) noexcept;
    CFolderLock& operator=(CFolderLock&& other) noexcept;
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Locks the existing folder without waiting. 0, or the errno of what
    // failed: EWOULDBLOCK when another holder has it, ENOENT, EACCES,
    // ENOTDIR... when the folder cannot be opened. Holds nothing on failure.
    int take(const std::string& folder);
    bool held() const { return m_descriptor >= 0; }
    // The locked directory (for fstat), -1 when nothing is held.
    int descriptor() const { return m_descriptor; }
    void release();

private:
    int m_descriptor = -1;
};

#endif
