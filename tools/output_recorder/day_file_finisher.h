#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_DAY_FILE_FINISHER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_DAY_FILE_FINISHER_H

#include <zlib.h>

#include <cstddef>
#include <string>

// Finishing a day: its plain CSV file becomes a gzip file (zlib, which pandas
// and zcat read directly), a slice at a time, so that the recorder keeps
// taking records while a day of one record a second (about 100 MB) is
// compressed. The gzip file appears whole or not at all: it is written as
// "<name>.tmp" (a leftover of a crash is replaced), made durable, renamed
// into place and the folder synced before the plain file goes. A crash
// between the rename and the removal leaves both files with the same lines:
// whenever the plain file exists it holds the whole day, and finishing it
// again replaces the gzip file.
class CDayFileFinisher {
public:
    enum class Progress { kWorking, kDone, kFailed };

    CDayFileFinisher() = default;
    ~CDayFileFinisher();
    CDayFileFinisher(const CDayFileFinisher&) = delete;
    CDayFileFinisher& operator=(const CDayFileFinisher&) = delete;

    // Begins finishing plainPath into finishedPath. A last line without its
    // line end (cut off by a crash or a full disk) is left out: a partial
    // record would turn its columns' types. False with error() set.
    bool start(const std::string& plainPath, const std::string& finishedPath);
    // Compresses up to about `bytes` more; kDone once the gzip file is in
    // place and the plain file removed. After kFailed the plain file is
    // untouched and no ".tmp" is left.
    Progress step(std::size_t bytes);
    // Gives up a started finish (at exit): the plain file stays.
    void abandon();

    bool active() const { return m_plain >= 0; }
    const std::string& plainPath() const { return m_plainPath; }
    const std::string& error() const { return m_error; }
    // Bytes of a torn last line left out, and the sizes before and after.
    std::size_t droppedBytes() const { return m_dropped; }
    std::size_t plainBytes() const { return m_wholeLines; }
    std::size_t finishedBytes() const { return m_written; }

private:
    Progress fail(const std::string& what, int error);
    bool writeOut(int flush);
    Progress complete();

    int m_plain = -1;
    int m_temporary = -1;
    bool m_temporaryMade = false;  // the ".tmp" is ours to remove until renamed
    bool m_deflating = false;
    z_stream m_stream{};
    std::string m_plainPath;
    std::string m_finishedPath;
    std::string m_temporaryPath;
    std::size_t m_wholeLines = 0;
    std::size_t m_read = 0;
    std::size_t m_written = 0;
    std::size_t m_dropped = 0;
    std::string m_error;
};

// Brings a finished day back as its plain file, to go on writing that day:
// "<plain>.tmp" is written, made durable and renamed into place; the gzip
// file stays until the day is finished again. False with error set.
bool ExpandDayFile(const std::string& finishedPath, const std::string& plainPath, std::string& error);

// Makes the folder's entries (a rename, a new file, a removal) durable.
int SyncFolder(const std::string& folder);

// Length of the whole lines at the start of an open file: up to and with
// its last line end (0 when it has none).
bool WholeLinesLength(int fd, std::size_t size, std::size_t& length);

#endif
