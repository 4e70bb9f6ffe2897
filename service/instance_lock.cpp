#include "service/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "service/report/file_system.h"

CInstanceLocks::~CInstanceLocks()
{
    for (int descriptor : m_descriptors) {
        close(descriptor);
    }
}

int CInstanceLocks::take(const std::vector<std::string>& folders)
{
    std::vector<std::string> places{"."};
    places.insert(places.end(), folders.begin(), folders.end());
    std::vector<struct stat> held;
    for (const std::string& folder : places) {
        const std::string lock = folder + "/" + kLockFileName;
        CreateDirectories(PosixFileSystem(), folder);
        // Never through a link, never blocking on a FIFO: the lock file lies in
        // a folder other users may write.
        const int descriptor =
            open(lock.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        struct stat info {};
        int error = descriptor < 0 ? errno : 0;
        if (error == 0 && (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
            error = S_ISREG(info.st_mode) ? errno : ENXIO;
        }
        if (error != 0) {
            if (descriptor >= 0) {
                close(descriptor);
            }
            std::cout << "Cannot lock folder " << folder << ", error: " << std::strerror(error)
                      << "; running without its lock" << std::endl;
            continue;
        }
        bool again = false;
        for (const struct stat& other : held) {
            again = again || (other.st_dev == info.st_dev && other.st_ino == info.st_ino);
        }
        if (again) {
            close(descriptor);
            continue;
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            close(descriptor);
            if (error == EWOULDBLOCK) {
                std::cout << "Folder " << folder << " is in use by another steamgen_service (" << lock
                          << " is locked); this one does not start" << std::endl;
                for (int taken : m_descriptors) {
                    close(taken);
                }
                m_descriptors.clear();
                return 1;
            }
            std::cout << "Cannot lock folder " << folder << ", error: " << std::strerror(error)
                      << "; running without its lock" << std::endl;
            continue;
        }
        m_descriptors.push_back(descriptor);
        held.push_back(info);
    }
    return 0;
}
