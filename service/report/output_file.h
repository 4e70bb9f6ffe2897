#ifndef STEAMGEN_SERVICE_REPORT_OUTPUT_FILE_H
#define STEAMGEN_SERVICE_REPORT_OUTPUT_FILE_H

#include <fstream>
#include <streambuf>
#include <string>
#include <vector>

#include "service/report/file_system.h"

// Write moments an appended file lost, one entry per run of consecutive
// moments: labels of the first and the last, and how many.
struct CMissedWrites {
    std::string first;
    std::string last;
    int count;
};

// One daily output file of one output folder: the stream a module writes
// into and the file behind it, reached only through the file layer. The
// writers of the system take a std::ofstream, so stream() is one; its own
// file buffer is never opened (is_open() is always false: ask isOpen()).
//
// Two kinds of file:
//  - appended (the plot file): the bytes reach the file at every flush. A
//    module marks its write moments (beginWrite/endWrite, labelled, e.g. by
//    the plot time).
//  - rewritten (the report and the data file): the bytes collect in memory
//    and commit() replaces the file with all of them at once: written to
//    "<path>.tmp", synced and renamed over the file, so a reader never sees
//    half a file and an interrupted commit leaves the previous one whole.
// What a module writes between open and endHeader is the file's header: the
// start of every commit of a rewritten file, the first bytes of an appended
// file when it has to be created anew.
//
// Earlier files: a day's file that already exists when the day's file is
// opened (left by an earlier run of the same day) is kept: renamed to the
// same name followed by ".run" and the first free number (".run1" is the
// earliest). Only an appended file opened to continue existing files is
// appended to instead. A stale "<path>.tmp" of an interrupted commit is
// removed then. No file is ever truncated.
//
// Faults: a failed open, write, sync or rename prints one line (and nothing
// more until the file works again):
//   "Cannot open file <path>, error: <system error text>"
//   "Cannot write file <path>, error: <system error text>"
// and the next write moment tries again: an appended file is cut back to the
// end of its last complete write moment (or created anew with its header
// when it never opened or was removed), a rewritten file is committed whole.
// When that works:
//   "File <path> is written again"  (", <n> writes missing" for an appended
//                                     file that lost write moments)
// Writes meanwhile are discarded; an appended file counts its lost write
// moments (missedWrites), for its trailer. A rewritten file whose last commit
// at close failed keeps its contents and writes them at a later commit; when
// the same day's file was opened again meanwhile, each visit's contents are
// kept (the earlier ones as "<name>.runN"), none written over another.
class COutputFile : private std::streambuf {
public:
    enum class Kind { kAppended, kRewritten };

    // continueExisting: an appended file of the day that exists already is
    // continued (the module base's append mode) instead of kept aside.
    COutputFile(CFileSystem& fileSystem, Kind kind, bool continueExisting);
    // Closes the file (see close).
    ~COutputFile() override;

    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    std::ofstream& stream() { return m_stream; }
    Kind kind() const { return m_kind; }
    // The path of the day's file (also after close).
    const std::string& path() const { return m_path; }

    // Starts the file of a day; the previous one must have been closed. An
    // appended file is created now, a rewritten one at endHeader. ownFolder:
    // the file's folder is one the service made (a month folder); before
    // every file is made in it, it must still be a folder of the service's
    // user and no link (CFileSystem::ownDirectory), else the write fails as
    // an open with that error and is tried again later.
    void open(const std::string& path, bool ownFolder = false);
    // The header is complete: an appended file writes it out, a rewritten one
    // is committed with it.
    void endHeader();
    // Appended: the file was created (and has not lost its name since).
    // Rewritten: a day's file was opened and not closed yet.
    bool isOpen() const;

    // Appended files: a write moment labelled moment begins. Tries a failed
    // file again (or notices a removed one); while the file fails, the
    // stream discards what is written and the moment counts as missed.
    void beginWrite(const std::string& moment);
    // Writes out what the moment wrote (flushes inside a moment wait for
    // it); a write that failed in the moment makes it a missed one.
    void endWrite(const std::string& moment);
    // Before a trailer: an open file that failed (or could not be created)
    // is tried again, so that the trailer can say what is missing. No write
    // moment is counted.
    void retry();
    const std::vector<CMissedWrites>& missedWrites() const { return m_missed; }
    // Appended files: bytes in the file at the end of its last complete
    // write moment (or of its header): what a reader can take as whole.
    std::size_t completeSize() const { return m_good; }
    // Appended files: what is written between the two reaches the file in
    // one write (as a write moment's lines do), however long, but counts as
    // no write moment. A trailer so is in the file whole or not at all.
    void beginTrailer();
    void endTrailer();

    // Rewritten files: replaces the file with the header and what was
    // written since the last commit, then forgets the latter. Also writes
    // the kept contents of earlier days that failed at their close.
    void commit();

    // Appended: flushes and closes. Rewritten: commits what has not been
    // committed yet; when that fails the contents are kept for a later
    // commit. Nothing happens for a file that is not open.
    void close();

private:
    struct CUnwritten {
        std::string path;
        std::string contents;
        bool claimed;
    };

    int overflow(int character) override;
    int sync() override;
    bool drain();
    bool deliver(const char* data, std::size_t size);

    void fail(const char* operation, int error);
    void recovered();
    int ensureDirectory(const std::string& path);
    int create();
    void repair();
    // A file whose name was removed: said once, its moments counted as
    // missed; gapOpen: a moment missed next extends that gap (true when a
    // write moment is beginning) rather than starting one of its own.
    void dropRemovedFile(bool gapOpen);
    void missed(const std::string& moment);
    int writeWhole(const std::string& path, const std::string& contents, bool& claimed, const char*& operation);
    void writeUnwritten();
    // path was just written by an unwritten entry, or by the open file
    // (byOpenFile): every other holder of contents for it must keep that
    // file aside before it writes.
    void wroteOver(const std::string& path, bool byOpenFile);

    CFileSystem& m_fileSystem;
    const Kind m_kind;
    const bool m_continueExisting;
    std::ofstream m_stream;
    char m_buffer[4096];

    std::string m_path;
    bool m_ownFolder = false;
    bool m_open = false;
    bool m_reported = false;  // a fault was reported and the file has not worked since
    bool m_broken = false;    // appended: writes are discarded until a repair
    bool m_inHeader = false;
    std::string m_header;

    // Appended files.
    std::unique_ptr<CWritableFile> m_file;
    bool m_headerWritten = false;
    std::size_t m_good = 0;  // file size at the end of the last complete write moment
    bool m_momentMissed = false;
    bool m_inMoment = false;  // between beginWrite and endWrite: flushes wait for endWrite
    std::string m_held;       // in a moment: what did not fit the buffer, written with the rest at its end
    int m_moments = 0;
    std::string m_firstMoment;
    std::string m_lastMoment;
    bool m_gapOpen = false;  // the last moment was missed: the next missed one extends its entry
    std::vector<CMissedWrites> m_missed;

    // Rewritten files.
    std::string m_body;
    bool m_dirty = false;    // the file on disk is not what the module wrote
    bool m_claimed = false;  // an earlier file of the path was kept aside
    std::vector<CUnwritten> m_unwritten;
};

#endif
