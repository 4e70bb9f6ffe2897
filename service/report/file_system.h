#ifndef STEAMGEN_SERVICE_REPORT_FILE_SYSTEM_H
#define STEAMGEN_SERVICE_REPORT_FILE_SYSTEM_H

#include <cstddef>
#include <memory>
#include <string>

// The operating system's file calls, as the daily output files use them. It
// is the one place where a full disk, an unwritable folder or a failing write
// can be put in front of the files in a test; the service itself uses
// PosixFileSystem(). Every call answers 0 or an errno value: the caller
// reports the failure and decides what to keep.

// A file open for writing. Closed by its destructor.
class CWritableFile {
public:
    virtual ~CWritableFile() = default;

    // Appends every byte, retrying short writes. After a failure an unknown
    // part of the bytes may be in the file: truncate cuts it back.
    virtual int append(const char* data, std::size_t size) = 0;
    // Makes the bytes durable (fsync): a file that is about to replace
    // another by a rename must survive a power loss before the old one goes.
    virtual int sync() = 0;
    // Cuts the file back to size bytes; later appends go after them.
    virtual int truncate(std::size_t size) = 0;
    // Bytes in the file now.
    virtual std::size_t size() = 0;
    // A log's last words: appended into space the file holds back for them
    // where it has some (a record log keeps room for one mark after its
    // reserve ran out), so that they fit on a full disk.
    virtual int appendMark(const char* data, std::size_t size) { return append(data, size); }
    // Writes over the file's last bytes, from at to its end (at + size must
    // be its size: EINVAL otherwise).
    virtual int rewrite(std::size_t at, const char* data, std::size_t size);
    // True when the file has lost its name (it or its folder was removed):
    // whatever it still receives can never be read.
    virtual bool isRemoved() = 0;
};

// Files are never opened through a symbolic link (ELOOP) and never block on
// a FIFO or open a device or other special file (ENXIO): anybody who may
// write an output folder could plant one under a name the service is about
// to write, and the service, running as root, would overwrite a file it was
// never meant to touch or hang in open() for ever.
class CFileSystem {
public:
    enum class OpenMode {
        kNew,       // create; fails with EEXIST when the name exists (never truncates)
        kContinue,  // append to a regular file, creating it when missing
        kReplace,   // a temporary file: created anew; a leftover regular file
                    // of this user under the name is removed first, anything
                    // else there (a link, a FIFO, another user's file) stays
                    // and the open fails with EEXIST
    };

    virtual ~CFileSystem() = default;

    // On success file holds the open file.
    virtual int openFile(const std::string& path, OpenMode mode, std::unique_ptr<CWritableFile>& file) = 0;
    // Atomic replacement of to, when it exists.
    virtual int renameFile(const std::string& from, const std::string& to) = 0;
    virtual int removeFile(const std::string& path) = 0;
    // One directory, permissions 0755; its parent must exist.
    virtual int makeDirectory(const std::string& path) = 0;
    // Anything of that name exists (a file, a folder, ...).
    virtual bool exists(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;

    // The files a module keeps for its next life (a saved state) are read
    // back and must survive a power loss once renamed into place. A layer
    // that cannot do either answers ENOSYS.
    //
    // Reads at most maxSize bytes of a regular file into contents. A symbolic
    // link is never followed (ELOOP); anything but a regular file is EINVAL.
    virtual int readFile(const std::string& path, std::size_t maxSize, std::string& contents);
    // Makes the folder's entries durable (fsync of the folder): a rename into
    // it is not lost with the power.
    virtual int syncDirectory(const std::string& path);
    // A log that takes one small append per record: opened as kReplace when
    // keep is 0, else continued after its first keep bytes (whatever follows
    // them, such as a torn last append, is cut away). The real layer writes
    // it through a shared mapping of space reserved ahead, so that an append
    // is a copy into the page cache, not a system call: a crash of the
    // process loses none of it, sync() makes it durable. Its file may then
    // end in zero bytes past the last append, which a reader of whole,
    // checksummed entries stops at. Other layers open a plain file.
    virtual int openRecordLog(const std::string& path, std::size_t keep, std::unique_ptr<CWritableFile>& file);
    // The service's own folder: 0 when path is a directory itself (not a
    // link to one) that belongs to this process's user; else ENOENT (none),
    // ELOOP (a symbolic link), ENOTDIR (something else) or EPERM (another
    // user's folder, whose owner could swap what is in it).
    virtual int ownDirectory(const std::string& path) = 0;
};

// The real file layer: plain POSIX calls. Files are created with permission
// bits 0666 less the umask, as a std::ofstream creates them.
CFileSystem& PosixFileSystem();

// Makes sure the directory exists, creating it and any missing parents
// (0755). 0, or the error that stopped it: the failing mkdir's, or ENOTDIR
// when the path or one of its parents is something other than a directory.
int CreateDirectories(CFileSystem& fileSystem, const std::string& path);

#endif
