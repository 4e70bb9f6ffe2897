#include "service/report/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

class CPosixFile : public CWritableFile {
public:
    explicit CPosixFile(int descriptor) : m_descriptor(descriptor) {}
    ~CPosixFile() override { close(m_descriptor); }
    CPosixFile(const CPosixFile&) = delete;
    CPosixFile& operator=(const CPosixFile&) = delete;

    int append(const char* data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t written = write(m_descriptor, data, size);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return 0;
    }

    int sync() override { return fsync(m_descriptor) == 0 ? 0 : errno; }

    int truncate(std::size_t size) override
    {
        // The file is open for appending: the next write goes to the new end.
        return ftruncate(m_descriptor, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }

    std::size_t size() override
    {
        struct stat info {};
        return fstat(m_descriptor, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    }

    bool isRemoved() override
    {
        struct stat info {};
        return fstat(m_descriptor, &info) == 0 && info.st_nlink == 0;
    }

private:
    int m_descriptor;
};

// A record log written through a shared mapping (openRecordLog). The file is
// extended in steps of kReserve bytes (posix_fallocate, so a full disk
// fails the append that needs the space, never a later store into the
// mapping); what lies past the last append reads as zero bytes.
class CMappedLog : public CWritableFile {
public:
    static constexpr std::size_t kReserve = std::size_t(4) << 20;
    // The address space held for it: a log is never read back beyond this.
    static constexpr std::size_t kWindow = std::size_t(256) << 20;

    CMappedLog(int descriptor, void* base, std::size_t size, std::size_t reserved)
        : m_descriptor(descriptor), m_base(static_cast<char*>(base)), m_size(size), m_reserved(reserved)
    {
    }
    ~CMappedLog() override
    {
        munmap(m_base, kWindow);
        // An orderly close leaves no reserved tail behind.
        if (ftruncate(m_descriptor, static_cast<off_t>(m_size)) != 0) {
            // The zero tail stays; a reader stops at it.
        }
        close(m_descriptor);
    }
    CMappedLog(const CMappedLog&) = delete;
    CMappedLog& operator=(const CMappedLog&) = delete;

    // Room held back at the end of the reserve for the log's mark.
    static constexpr std::size_t kMarkSpace = 4096;

    int append(const char* data, std::size_t size) override
    {
        if (size > kWindow - kMarkSpace - m_size) {
            return EFBIG;
        }
        if (m_size + size + kMarkSpace > m_reserved) {
            const std::size_t reserved = (m_size + size + kMarkSpace + kReserve - 1) / kReserve * kReserve;
            const int error = posix_fallocate(m_descriptor, 0, static_cast<off_t>(std::min(reserved, kWindow)));
            if (error != 0) {
                return error;
            }
            m_reserved = std::min(reserved, kWindow);
        }
        std::memcpy(m_base + m_size, data, size);
        m_size += size;
        return 0;
    }

    int appendMark(const char* data, std::size_t size) override
    {
        if (m_size + size > m_reserved) {
            return append(data, size);
        }
        std::memcpy(m_base + m_size, data, size);
        m_size += size;
        return 0;
    }

    // In place: a crash never finds the bytes cut back first.
    int rewrite(std::size_t at, const char* data, std::size_t size) override
    {
        if (at > m_size || size != m_size - at) {
            return EINVAL;
        }
        std::memcpy(m_base + at, data, size);
        return 0;
    }

    int sync() override
    {
        if (msync(m_base, m_size, MS_SYNC) != 0) {
            return errno;
        }
        return fdatasync(m_descriptor) == 0 ? 0 : errno;
    }

    int truncate(std::size_t size) override
    {
        if (size < m_size) {
            std::memset(m_base + size, 0, m_size - size);
            m_size = size;
        }
        return 0;
    }

    std::size_t size() override { return m_size; }

    bool isRemoved() override
    {
        struct stat info {};
        return fstat(m_descriptor, &info) == 0 && info.st_nlink == 0;
    }

private:
    int m_descriptor;
    char* m_base;
    std::size_t m_size;      // bytes appended
    std::size_t m_reserved;  // bytes the file holds
};

class CPosixFileSystem : public CFileSystem {
public:
    int openFile(const std::string& path, OpenMode mode, std::unique_ptr<CWritableFile>& file) override
    {
        int descriptor = -1;
        if (const int error = openRegular(path, mode, O_WRONLY | O_APPEND, descriptor)) {
            return error;
        }
        file.reset(new CPosixFile(descriptor));
        return 0;
    }

    int openRecordLog(const std::string& path, std::size_t keep, std::unique_ptr<CWritableFile>& file) override
    {
        if (keep > CMappedLog::kWindow) {
            return EFBIG;
        }
        int descriptor = -1;
        if (const int error = openRegular(path, keep == 0 ? OpenMode::kReplace : OpenMode::kContinue, O_RDWR,
                                          descriptor)) {
            return error;
        }
        int error = ftruncate(descriptor, static_cast<off_t>(keep)) == 0 ? 0 : errno;
        void* base = MAP_FAILED;
        if (error == 0) {
            base = mmap(nullptr, CMappedLog::kWindow, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
            error = base == MAP_FAILED ? errno : 0;
        }
        if (error != 0) {
            close(descriptor);
            return error;
        }
        file.reset(new CMappedLog(descriptor, base, keep, keep));
        return 0;
    }

    int renameFile(const std::string& from, const std::string& to) override
    {
        return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int removeFile(const std::string& path) override { return unlink(path.c_str()) == 0 ? 0 : errno; }

    int makeDirectory(const std::string& path) override { return mkdir(path.c_str(), 0755) == 0 ? 0 : errno; }

    bool exists(const std::string& path) override
    {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0;
    }

    bool isDirectory(const std::string& path) override
    {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    int readFile(const std::string& path, std::size_t maxSize, std::string& contents) override
    {
        contents.clear();
        // O_NONBLOCK: a FIFO in the file's place must not hold the start.
        const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            return errno;
        }
        struct stat info {};
        int error = fstat(descriptor, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
        if (error == 0) {
            const std::size_t expected = static_cast<std::size_t>(info.st_size);
            contents.resize(expected < maxSize ? expected : maxSize);
        }
        std::size_t done = 0;
        while (error == 0 && done < contents.size()) {
            const ssize_t got = read(descriptor, &contents[done], contents.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = errno;
            } else if (got == 0) {
                contents.resize(done);  // the file shrank meanwhile
            } else {
                done += static_cast<std::size_t>(got);
            }
        }
        close(descriptor);
        if (error != 0) {
            contents.clear();
        }
        return error;
    }

    int syncDirectory(const std::string& path) override
    {
        const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            return errno;
        }
        const int error = fsync(descriptor) == 0 ? 0 : errno;
        close(descriptor);
        return error;
    }

    int ownDirectory(const std::string& path) override
    {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            return errno;
        }
        if (S_ISLNK(info.st_mode)) {
            return ELOOP;
        }
        if (!S_ISDIR(info.st_mode)) {
            return ENOTDIR;
        }
        return info.st_uid == geteuid() ? 0 : EPERM;
    }

private:
    // Opens a regular file (access: O_WRONLY | O_APPEND or O_RDWR), never
    // through a link and never blocking on a FIFO (O_NONBLOCK: one without a
    // reader fails at once with ENXIO; no effect on a regular file).
    static int openRegular(const std::string& path, OpenMode mode, int access, int& descriptor)
    {
        int flags = access | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        if (mode != OpenMode::kContinue) {
            flags |= O_EXCL;
        }
        descriptor = open(path.c_str(), flags, 0666);
        if (descriptor < 0 && errno == EEXIST && mode == OpenMode::kReplace && isOwnRegularFile(path)) {
            // An interrupted write's leftover: ours, and nothing worth keeping.
            unlink(path.c_str());
            descriptor = open(path.c_str(), flags, 0666);
        }
        if (descriptor < 0) {
            return errno;
        }
        struct stat info {};
        if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            const int error = S_ISREG(info.st_mode) ? errno : ENXIO;
            close(descriptor);
            descriptor = -1;
            return error;
        }
        return 0;
    }

    static bool isOwnRegularFile(const std::string& path)
    {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
    }
};

}  // namespace

int CFileSystem::readFile(const std::string&, std::size_t, std::string&)
{
    return ENOSYS;
}

// A plain file can only be cut back and appended to (its writes go to the
// end): a crash in between loses what followed at.
int CWritableFile::rewrite(std::size_t at, const char* data, std::size_t size)
{
    const std::size_t end = this->size();
    if (at > end || size != end - at) {
        return EINVAL;
    }
    if (const int error = truncate(at)) {
        return error;
    }
    return append(data, size);
}

int CFileSystem::openRecordLog(const std::string& path, std::size_t keep, std::unique_ptr<CWritableFile>& file)
{
    if (keep == 0) {
        return openFile(path, OpenMode::kReplace, file);
    }
    int error = openFile(path, OpenMode::kContinue, file);
    if (error == 0 && file->size() != keep) {
        error = file->truncate(keep);
    }
    if (error != 0) {
        file.reset();
    }
    return error;
}

int CFileSystem::syncDirectory(const std::string&)
{
    return ENOSYS;
}

CFileSystem& PosixFileSystem()
{
    static CPosixFileSystem fileSystem;
    return fileSystem;
}

int CreateDirectories(CFileSystem& fileSystem, const std::string& path)
{
    const int error = fileSystem.makeDirectory(path);
    if (error == 0) {
        return 0;
    }
    if (error == EEXIST) {
        return fileSystem.isDirectory(path) ? 0 : ENOTDIR;
    }
    if (error != ENOENT) {
        return error;
    }
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return error;
    }
    const int parentError = CreateDirectories(fileSystem, path.substr(0, slash));
    if (parentError != 0) {
        return parentError;
    }
    // A trailing slash makes the parent the same directory under another
    // spelling: it exists now, which is what the caller asked for.
    const int retried = fileSystem.makeDirectory(path);
    if (retried == EEXIST) {
        return fileSystem.isDirectory(path) ? 0 : ENOTDIR;
    }
    return retried;
}
