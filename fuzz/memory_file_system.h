#ifndef STEAMGEN_FUZZ_MEMORY_FILE_SYSTEM_H
#define STEAMGEN_FUZZ_MEMORY_FILE_SYSTEM_H

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "service/report/file_system.h"

// The file layer in memory, for a fuzzer that runs the module's daily files
// hundreds of times a second: the calls answer as POSIX does (ENOENT for a
// missing folder, EEXIST, EISDIR, ENOTDIR, a removed file that stays open),
// and every call on a day's file (a name beginning with "qrm2") is checked
// against what the daily files promise:
// - a day's file is never truncated, replaced or removed: only "<name>.tmp"
//   is opened for replacement, removed, or renamed over a file (and then
//   over "<name>" only);
// - a day's file is renamed only out of the way (to "<name>.runN", never
//   over anything) when its day starts again, and never while it is open;
// - an open file is cut back only after one of its writes failed, and never
//   below what it held when it was opened.
// A broken promise aborts the process with the call and the path.
//
// Faults: from the n-th call on, for a number of calls, the calls named by
// a mask on paths containing a part fail with an error (an append may first
// let some bytes through, as a disk that fills up does); a folder can be
// removed with everything in it at the n-th call, as an operator might.
class MemoryFileSystem : public CFileSystem {
public:
    enum Operation : unsigned {
        kOpen = 1,
        kAppend = 2,
        kSync = 4,
        kRename = 8,
        kMakeDirectory = 16,
        kTruncate = 32,
        kRemove = 64,
        kRead = 128,
    };

    struct Fault {
        unsigned operations = 0;  // 0: none
        std::string part;
        int error = 0;
        long firstCall = 0;
        long calls = 0;  // how many calls from firstCall on the fault lasts
        std::size_t bytesBefore = 0;
        std::string removedFolder;  // removed at firstCall when not empty
    };

    MemoryFileSystem();

    void setFault(const Fault& fault) { m_fault = fault; }
    // Faults that hit a call so far.
    long faultsHit() const { return m_faultsHit; }
    // Calls of every kind so far, questions (exists, isDirectory) included.
    long calls() const { return m_calls + m_questions; }

    // A file or folder that exists before the run (an earlier run's files).
    void addFile(const std::string& path, const std::string& bytes);
    void addDirectory(const std::string& path);

    // Every file that has a name, by path.
    std::map<std::string, std::string> files() const;
    bool isFile(const std::string& path) const { return m_files.count(path) != 0; }

    int openFile(const std::string& path, OpenMode mode, std::unique_ptr<CWritableFile>& file) override;
    int renameFile(const std::string& from, const std::string& to) override;
    int removeFile(const std::string& path) override;
    int makeDirectory(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;
    int readFile(const std::string& path, std::size_t maxSize, std::string& contents) override;
    int syncDirectory(const std::string& path) override;
    int ownDirectory(const std::string& path) override;

private:
    struct Node {
        std::string bytes;
        bool linked = true;
        bool failedWrite = false;
        std::size_t sizeAtOpen = 0;
        int openCount = 0;  // files open on it now
    };
    class File;

    // Counts the call; true when the fault hits it (error set).
    bool faulty(unsigned operation, const std::string& path, int& error);
    int parentError(const std::string& path) const;
    void removeTree(const std::string& folder);

    std::map<std::string, std::shared_ptr<Node>> m_files;
    std::set<std::string> m_directories;
    Fault m_fault;
    long m_calls = 0;      // calls that can fail
    long m_questions = 0;  // exists and isDirectory
    long m_faultsHit = 0;
    std::size_t m_bytesLetThrough = 0;
};

// Aborts the fuzzer with a message: what broke, and where.
[[noreturn]] void BrokenPromise(const std::string& what, const std::string& path);

#endif
