#ifndef STEAMGEN_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H
#define STEAMGEN_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H

#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/report/file_system.h"

// The real file layer with faults put in front of it: every call goes to the
// POSIX files (so a test reads the results from disk) unless a rule names its
// path. A rule hits the operations it lists on every path containing its
// part, with its error; for appends it may first let a number of bytes through
// (a disk filling up in the middle of a block: those bytes reach the file, as
// on a real disk). Rules act on files opened before they were set, too.
class FaultyFileSystem : public CFileSystem {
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
        kSyncDirectory = 256,
    };
    // What a folder that cannot be written does: nothing can be created,
    // renamed or removed in it; files already open go on working.
    static constexpr unsigned kReadOnly = kOpen | kRename | kMakeDirectory | kRemove;

    void fail(const std::string& part, unsigned operations, int error, std::size_t bytesBefore = 0)
    {
        m_rules.push_back({part, operations, error, bytesBefore});
    }
    void heal() { m_rules.clear(); }
    // Appends so far to files whose path contains part (each one write(2)
    // or more of the real file, but one piece of bytes from the caller).
    int appends(const std::string& part) const
    {
        int count = 0;
        for (const auto& entry : m_appends) {
            if (entry.first.find(part) != std::string::npos) {
                count += entry.second;
            }
        }
        return count;
    }

    int openFile(const std::string& path, OpenMode mode, std::unique_ptr<CWritableFile>& file) override
    {
        if (int error = errorFor(path, kOpen)) {
            return error;
        }
        std::unique_ptr<CWritableFile> real;
        if (int error = PosixFileSystem().openFile(path, mode, real)) {
            return error;
        }
        file.reset(new File(*this, path, std::move(real)));
        return 0;
    }
    int renameFile(const std::string& from, const std::string& to) override
    {
        int error = errorFor(from, kRename);
        if (error == 0) {
            error = errorFor(to, kRename);
        }
        return error != 0 ? error : PosixFileSystem().renameFile(from, to);
    }
    int removeFile(const std::string& path) override
    {
        if (int error = errorFor(path, kRemove)) {
            return error;
        }
        return PosixFileSystem().removeFile(path);
    }
    int makeDirectory(const std::string& path) override
    {
        if (int error = errorFor(path, kMakeDirectory)) {
            return error;
        }
        return PosixFileSystem().makeDirectory(path);
    }
    bool exists(const std::string& path) override { return PosixFileSystem().exists(path); }
    bool isDirectory(const std::string& path) override { return PosixFileSystem().isDirectory(path); }
    int readFile(const std::string& path, std::size_t maxSize, std::string& contents) override
    {
        if (int error = errorFor(path, kRead)) {
            return error;
        }
        return PosixFileSystem().readFile(path, maxSize, contents);
    }
    int syncDirectory(const std::string& path) override
    {
        if (int error = errorFor(path, kSyncDirectory)) {
            return error;
        }
        return PosixFileSystem().syncDirectory(path);
    }
    int ownDirectory(const std::string& path) override { return PosixFileSystem().ownDirectory(path); }

private:
    struct Rule {
        std::string part;
        unsigned operations;
        int error;
        std::size_t bytesBefore;
    };

    class File : public CWritableFile {
    public:
        File(FaultyFileSystem& owner, const std::string& path, std::unique_ptr<CWritableFile> real)
            : m_owner(owner), m_path(path), m_real(std::move(real))
        {
        }
        int append(const char* data, std::size_t size) override
        {
            ++m_owner.m_appends[m_path];
            for (Rule& rule : m_owner.m_rules) {
                if ((rule.operations & kAppend) != 0 && m_path.find(rule.part) != std::string::npos) {
                    const std::size_t through = size < rule.bytesBefore ? size : rule.bytesBefore;
                    rule.bytesBefore -= through;
                    if (through < size) {
                        m_real->append(data, through);
                        return rule.error;
                    }
                }
            }
            return m_real->append(data, size);
        }
        // A record log holds space back for its mark: a full disk does not
        // stop it (other faults of the file do).
        int appendMark(const char* data, std::size_t size) override
        {
            for (const Rule& rule : m_owner.m_rules) {
                if ((rule.operations & kAppend) != 0 && m_path.find(rule.part) != std::string::npos &&
                    rule.error != ENOSPC) {
                    return rule.error;
                }
            }
            return m_real->appendMark(data, size);
        }
        // In the space the file holds already.
        int rewrite(std::size_t at, const char* data, std::size_t size) override
        {
            if (int error = m_owner.errorFor(m_path, kTruncate)) {
                return error;
            }
            return m_real->rewrite(at, data, size);
        }
        int sync() override
        {
            if (int error = m_owner.errorFor(m_path, kSync)) {
                return error;
            }
            return m_real->sync();
        }
        int truncate(std::size_t size) override
        {
            if (int error = m_owner.errorFor(m_path, kTruncate)) {
                return error;
            }
            return m_real->truncate(size);
        }
        std::size_t size() override { return m_real->size(); }
        bool isRemoved() override { return m_real->isRemoved(); }

    private:
        FaultyFileSystem& m_owner;
        std::string m_path;
        std::unique_ptr<CWritableFile> m_real;
    };

    int errorFor(const std::string& path, Operation operation) const
    {
        for (const Rule& rule : m_rules) {
            if ((rule.operations & operation) != 0 && path.find(rule.part) != std::string::npos) {
                return rule.error;
            }
        }
        return 0;
    }

    std::vector<Rule> m_rules;
    std::map<std::string, int> m_appends;
};

#endif
