/*
 * Locks the working directory and then each given folder, creating each one first and taking one
 * lock per distinct directory. If any lock is held by another instance, every lock gathered so far
 * is dropped and start-up fails. Failing to lock the working directory for any other reason also
 * stops start-up. For the other folders, such a failure only prints a line, and the run goes on
 * without that lock.
 */
#include "service/instance_lock.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "service/report/file_system.h"

namespace {

constexpr const char* kWorkingDirectory = ".";

bool SameDirectory(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int CInstanceLocks::take(const std::vector<std::string>& folders)
{
    // The working directory always comes first, which is how the check below on kWorkingDirectory
    // tells its failure apart from the others.
    std::vector<std::string> places{kWorkingDirectory};
    places.insert(places.end(), folders.begin(), folders.end());
    std::vector<struct stat> held;
    for (const std::string& folder : places) {
        CreateDirectories(PosixFileSystem(), folder);
        // The same directory under another spelling: its lock is ours already,
        // and a second flock of it would find it held.
        struct stat info {};
        bool again = false;
        // The identity is compared by device and inode. So "data" and "./data" count as one
        // directory.
        if (::stat(folder.c_str(), &info) == 0) {
            for (const struct stat& other : held) {
                again = again || SameDirectory(other, info);
            }
        }
        if (again) {
            continue;
        }
        CFolderLock lock;
        const int error = lock.take(folder);
        if (error == EWOULDBLOCK) {
            std::cout << "Folder " << folder
                      << " is in use by another steamgen_service (the folder is locked); this one does not start"
                      << std::endl;
            // Drops the locks already taken, so that a refused instance holds none.
            m_locks.clear();
            return 1;
        }
        if (error != 0 && folder == kWorkingDirectory) {
            std::cout << "Cannot lock folder " << folder << ", error: " << std::strerror(error)
                      << "; this one does not start" << std::endl;
            m_locks.clear();
            return 1;
        }
        if (error != 0) {
            std::cout << "Cannot lock folder " << folder << ", error: " << std::strerror(error)
                      << "; running without its lock" << std::endl;
            continue;
        }
        // Records the identity of the locked descriptor, so that later spellings of the same
        // directory are skipped.
        if (fstat(lock.descriptor(), &info) == 0) {
            held.push_back(info);
        }
        m_locks.push_back(std::move(lock));
    }
    return 0;
}
