/*
 * Wraps the POSIX file layer so a test process dies at a chosen point. Each counted call goes to a
 * fresh PosixFileSystem after bumping one counter; when the count reaches crashAt, the process
 * runs lastWords and ends with _exit(0). openFile and openRecordLog wrap each file they open in
 * File, so its append, appendMark, rewrite, sync and truncate advance the same counter. An append
 * at the crash point writes half its bytes first. exists, isDirectory, ownDirectory, size and
 * isRemoved are not counted; operations() reports the count so far.
 */
#ifndef STEAMGEN_TESTS_SUPPORT_CRASH_POINT_FILE_SYSTEM_H
#define STEAMGEN_TESTS_SUPPORT_CRASH_POINT_FILE_SYSTEM_H

#include <unistd.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "service/report/file_system.h"

// The real file layer, in a process that dies (_exit, as after SIGKILL: no
// destructor, no flush) at its k-th file operation: an open, a read, a
// rename, a sync, or an append, of which only the first half reaches the
// file. Before it dies it calls lastWords (to tell its parent where it was).
// For a child process only.
class CrashPointFileSystem : public CFileSystem {
public:
    // crashAt 0 is never matched by a count that starts at 1, so it means no crash.
    CrashPointFileSystem(std::size_t crashAt, std::function<void()> lastWords)
        : m_crashAt(crashAt), m_lastWords(std::move(lastWords))
    {
    }

    int openFile(const std::string& path, OpenMode mode, std::unique_ptr<CWritableFile>& file) override
    {
        // Counted before the real open, so a crash here leaves nothing opened.
        operation();
        std::unique_ptr<CWritableFile> real;
        const int error = PosixFileSystem().openFile(path, mode, real);
        if (error == 0) {
            // Only successful opens are wrapped. The wrapper holds a reference to this layer,
            // which must outlive the file.
            file.reset(new File(*this, std::move(real)));
        }
        return error;
    }
    int openRecordLog(const std::string& path, std::size_t keep, std::unique_ptr<CWritableFile>& file) override
    {
        operation();
        std::unique_ptr<CWritableFile> real;
        const int error = PosixFileSystem().openRecordLog(path, keep, real);
        if (error == 0) {
            file.reset(new File(*this, std::move(real)));
        }
        return error;
    }
    int renameFile(const std::string& from, const std::string& to) override
    {
        operation();
        return PosixFileSystem().renameFile(from, to);
    }
    int removeFile(const std::string& path) override
    {
        operation();
        return PosixFileSystem().removeFile(path);
    }
    int makeDirectory(const std::string& path) override
    {
        operation();
        return PosixFileSystem().makeDirectory(path);
    }
    // Queries are not counted, so they can never be the crash point.
    bool exists(const std::string& path) override { return PosixFileSystem().exists(path); }
    bool isDirectory(const std::string& path) override { return PosixFileSystem().isDirectory(path); }
    int readFile(const std::string& path, std::size_t maxSize, std::string& contents) override
    {
        operation();
        return PosixFileSystem().readFile(path, maxSize, contents);
    }
    int syncDirectory(const std::string& path) override
    {
        operation();
        return PosixFileSystem().syncDirectory(path);
    }
    int ownDirectory(const std::string& path) override { return PosixFileSystem().ownDirectory(path); }

    std::size_t operations() const { return m_operations; }

private:
    class File : public CWritableFile {
    public:
        File(CrashPointFileSystem& owner, std::unique_ptr<CWritableFile> real) : m_owner(owner), m_real(std::move(real))
        {
        }
        int append(const char* data, std::size_t size) override
        {
            if (m_owner.atCrash()) {
                // Half of size, rounded down: a 7-byte append writes 3 bytes and then the process
                // ends, leaving a torn write. The result of the partial append is ignored.
                m_real->append(data, size / 2);
                m_owner.die();
            }
            return m_real->append(data, size);
        }
        int appendMark(const char* data, std::size_t size) override
        {
            m_owner.operation();
            return m_real->appendMark(data, size);
        }
        int rewrite(std::size_t at, const char* data, std::size_t size) override
        {
            m_owner.operation();
            return m_real->rewrite(at, data, size);
        }
        int sync() override
        {
            m_owner.operation();
            return m_real->sync();
        }
        int truncate(std::size_t size) override
        {
            m_owner.operation();
            return m_real->truncate(size);
        }
        std::size_t size() override { return m_real->size(); }
        bool isRemoved() override { return m_real->isRemoved(); }

    private:
        CrashPointFileSystem& m_owner;
        std::unique_ptr<CWritableFile> m_real;
    };

    // Increments before comparing, so the first counted operation is number 1 and only one call
    // can match crashAt.
    bool atCrash() { return ++m_operations == m_crashAt; }
    void operation()
    {
        if (atCrash()) {
            die();
        }
    }
    [[noreturn]] void die()
    {
        if (m_lastWords) {
            m_lastWords();
        }
        // _exit skips destructors, atexit handlers and stdio flushing, so only what already
        // reached the kernel remains. Status 0 does not mark the crash; the parent learns of it
        // through lastWords.
        _exit(0);
    }

    std::size_t m_crashAt;
    std::function<void()> m_lastWords;
    std::size_t m_operations = 0;
};

#endif
