#ifndef STEAMGEN_SERVICE_INSTANCE_LOCK_H
#define STEAMGEN_SERVICE_INSTANCE_LOCK_H

#include <string>
#include <vector>

// One monitor per output folder, and per working directory (where the
// monitor keeps what it must find again after a restart). Two monitors on the
// same folder would split the records between them and rename each other's
// day files aside while they are still written.
//
// Each place gets a lock file kLockFileName, created if missing and never
// removed (removing a lock file while another process waits for it would
// let a third one in), locked with an exclusive flock for the life of the
// process. The kernel drops the lock however the process ends, SIGKILL
// included, so a stale lock never stops a restarted monitor.
constexpr const char* kLockFileName = "steamgen_service.lock";

class CInstanceLocks {
public:
    CInstanceLocks() = default;
    // Lets every lock go.
    ~CInstanceLocks();
    CInstanceLocks(const CInstanceLocks&) = delete;
    CInstanceLocks& operator=(const CInstanceLocks&) = delete;

    // Locks "." and every folder (created if missing, as the day files
    // would). A place named twice (the same lock file) is locked once.
    // Returns 1 when another process holds one of the locks, after the line
    //   "Folder <folder> is in use by another steamgen_service (<lock file> is locked); this one does not start"
    // and lets go of the locks it took; else 0. A place that cannot be locked
    // at all (not creatable, not writable) does not stop the service, whose
    // files there would fail anyway and say so; it is said once:
    //   "Cannot lock folder <folder>, error: <system error text>; running without its lock"
    int take(const std::vector<std::string>& folders);

private:
    std::vector<int> m_descriptors;
};

#endif
