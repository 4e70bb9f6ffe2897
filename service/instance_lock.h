#ifndef STEAMGEN_SERVICE_INSTANCE_LOCK_H
#define STEAMGEN_SERVICE_INSTANCE_LOCK_H

#include <string>
#include <vector>

#include "records/folder_lock.h"

// One monitor per working directory (where the monitor keeps the state it
// must find again after a restart) and per output folder. Two monitors on the
// same folder would split the records between them, rename each other's day
// files aside while they are still written, and overwrite each other's state.
//
// Each place is locked as a folder (records/folder_lock.h): an exclusive
// flock on the directory itself, held for the life of the process. No lock
// file is made, so there is none to remove or to replace by a link while the
// monitor runs. The folder is the one the monitor's files are written in:
// "." is the working directory the state files are opened relative to.
class CInstanceLocks {
public:
    CInstanceLocks() = default;
    CInstanceLocks(const CInstanceLocks&) = delete;
    CInstanceLocks& operator=(const CInstanceLocks&) = delete;

    // Locks "." and every folder (created if missing, as the day files
    // would). A place named twice (the same directory) is locked once.
    // Returns 1, after one line and with every lock it took let go, when
    // - another process holds one of the folders:
    //   "Folder <folder> is in use by another steamgen_service (the folder is locked); this one does not start"
    // - the working directory cannot be locked at all (it is where the
    //   state lives, so a second monitor there must be excluded for sure):
    //   "Cannot lock folder ., error: <system error text>; this one does not start"
    // else 0. An output folder that cannot be locked at all (not creatable,
    // not readable) does not stop the service, whose files there would fail
    // anyway and say so; it is said once:
    //   "Cannot lock folder <folder>, error: <system error text>; running without its lock"
    int take(const std::vector<std::string>& folders);

private:
    std::vector<CFolderLock> m_locks;
};

#endif
