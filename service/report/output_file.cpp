#include "service/report/output_file.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

std::string DirectoryOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TemporaryPath(const std::string& path)
{
    return path + ".tmp";
}

// Makes the name free for this run's file without losing what an earlier run
// left under it: the earlier file becomes "<path>.runN" with the first free N.
// (A temporary file of an interrupted commit is replaced by the next commit.)
int KeepAside(CFileSystem& fileSystem, const std::string& path)
{
    if (!fileSystem.exists(path)) {
        return 0;
    }
    for (int run = 1;; ++run) {
        const std::string aside = path + ".run" + std::to_string(run);
        if (!fileSystem.exists(aside)) {
            return fileSystem.renameFile(path, aside);
        }
    }
}

}  // namespace

COutputFile::COutputFile(CFileSystem& fileSystem, Kind kind, bool continueExisting)
    : m_fileSystem(fileSystem), m_kind(kind), m_continueExisting(continueExisting && kind == Kind::kAppended)
{
    setp(m_buffer, m_buffer + sizeof m_buffer);
    m_stream.std::ios::rdbuf(this);
}

COutputFile::~COutputFile()
{
    close();
}

// --- Stream buffer ---------------------------------------------------------

int COutputFile::overflow(int character)
{
    if (m_inMoment) {
        // A moment is written whole at its end: a full buffer is only kept.
        m_held.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(m_buffer, m_buffer + sizeof m_buffer);
    } else if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(character);
        pbump(1);
    }
    return traits_type::not_eof(character);
}

int COutputFile::sync()
{
    // Inside a write moment the lines collect and go out together at its
    // end: one write per plot moment, and a reader never sees half a block.
    if (m_inMoment) {
        return 0;
    }
    return drain() ? 0 : -1;
}

bool COutputFile::drain()
{
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(m_buffer, m_buffer + sizeof m_buffer);
    if (!m_held.empty()) {
        std::string bytes;
        bytes.swap(m_held);
        bytes.append(m_buffer, size);
        return deliver(bytes.data(), bytes.size());
    }
    return size == 0 || deliver(m_buffer, size);
}

bool COutputFile::deliver(const char* data, std::size_t size)
{
    if (!m_open) {
        return false;
    }
    if (m_inHeader) {
        m_header.append(data, size);
    }
    if (m_kind == Kind::kRewritten) {
        if (!m_inHeader) {
            m_body.append(data, size);
        }
        m_dirty = true;
        return true;
    }
    // A header is kept whatever the file does: it is written again when the
    // file has to be created anew.
    if (m_file == nullptr || m_broken) {
        return m_inHeader;
    }
    const int error = m_file->append(data, size);
    if (error != 0) {
        fail("write", error);
        return m_inHeader;
    }
    return true;
}

// --- Faults ----------------------------------------------------------------

void COutputFile::fail(const char* operation, int error)
{
    if (!m_reported) {
        std::cout << "Cannot " << operation << " file " << m_path << ", error: " << std::strerror(error) << std::endl;
    }
    m_reported = true;
    m_broken = true;
}

void COutputFile::recovered()
{
    if (!m_reported) {
        return;
    }
    m_reported = false;
    int missing = 0;
    for (const CMissedWrites& entry : m_missed) {
        missing += entry.count;
    }
    std::cout << "File " << m_path << " is written again";
    if (missing > 0) {
        std::cout << ", " << missing << " writes missing";
    }
    std::cout << std::endl;
}

// --- Day's file ------------------------------------------------------------

void COutputFile::open(const std::string& path, bool ownFolder)
{
    m_path = path;
    m_ownFolder = ownFolder;
    m_held.clear();
    m_open = true;
    m_reported = false;
    m_broken = false;
    m_inHeader = true;
    m_header.clear();
    m_stream.clear();
    setp(m_buffer, m_buffer + sizeof m_buffer);

    m_file.reset();
    m_headerWritten = false;
    m_good = 0;
    m_momentMissed = false;
    m_inMoment = false;
    m_moments = 0;
    m_firstMoment.clear();
    m_lastMoment.clear();
    m_gapOpen = false;
    m_missed.clear();

    m_body.clear();
    m_dirty = true;
    m_claimed = false;

    if (m_kind == Kind::kAppended) {
        create();
    }
}

void COutputFile::endHeader()
{
    drain();
    m_inHeader = false;
    if (m_kind == Kind::kRewritten) {
        commit();
        return;
    }
    if (m_file != nullptr && !m_broken) {
        m_headerWritten = true;
        m_good = m_file->size();
    } else {
        m_stream.setstate(std::ios::badbit);
    }
}

bool COutputFile::isOpen() const
{
    return m_open && (m_kind == Kind::kRewritten || m_file != nullptr);
}

// The file's folder may have been removed since the day began: made again.
// A folder of the service's own is looked at before every file is made in
// it: one replaced meanwhile by a link or by somebody else's folder would
// send the file elsewhere.
int COutputFile::ensureDirectory(const std::string& path)
{
    const std::string directory = DirectoryOf(path);
    if (m_ownFolder) {
        const int trust = m_fileSystem.ownDirectory(directory);
        return trust == ENOENT ? CreateDirectories(m_fileSystem, directory) : trust;
    }
    return m_fileSystem.isDirectory(directory) ? 0 : CreateDirectories(m_fileSystem, directory);
}

int COutputFile::create()
{
    m_file.reset();
    int error = ensureDirectory(m_path);
    if (error == 0 && !m_continueExisting) {
        error = KeepAside(m_fileSystem, m_path);
    }
    if (error == 0) {
        error = m_fileSystem.openFile(
            m_path, m_continueExisting ? CFileSystem::OpenMode::kContinue : CFileSystem::OpenMode::kNew, m_file);
    }
    if (error != 0) {
        m_file.reset();
        fail("open", error);
        return error;
    }
    m_headerWritten = false;
    m_good = m_file->size();
    return 0;
}

// Brings a failed appended file back: cuts off what a failed write moment
// left of itself, or creates the file anew; then makes sure the header is in.
// Whether it works again shows at the next write.
void COutputFile::repair()
{
    if (m_file != nullptr) {
        if (m_file->truncate(m_good) != 0) {
            return;
        }
    } else if (create() != 0) {
        return;
    }
    if (!m_headerWritten) {
        if (m_file->append(m_header.data(), m_header.size()) != 0) {
            return;
        }
        m_headerWritten = true;
        m_good = m_file->size();
    }
    m_broken = false;
}

void COutputFile::missed(const std::string& moment)
{
    if (m_gapOpen) {
        m_missed.back().last = moment;
        ++m_missed.back().count;
    } else {
        m_missed.push_back({moment, moment, 1});
        m_gapOpen = true;
    }
}

void COutputFile::dropRemovedFile(bool gapOpen)
{
    if (m_file == nullptr || !m_file->isRemoved()) {
        return;
    }
    // Everything the file held went with its name: every moment so far is
    // missing, and the file is created anew at the next try.
    fail("write", ENOENT);
    m_file.reset();
    if (m_moments > 0) {
        m_missed.assign(1, {m_firstMoment, m_lastMoment, m_moments});
        m_gapOpen = gapOpen;
    }
}

void COutputFile::beginWrite(const std::string& moment)
{
    if (!m_open || m_kind != Kind::kAppended) {
        return;
    }
    dropRemovedFile(true);
    if (m_moments++ == 0) {
        m_firstMoment = moment;
    }
    m_lastMoment = moment;
    if (m_broken) {
        repair();
    }
    m_momentMissed = m_broken;
    if (m_broken) {
        missed(moment);
        m_stream.setstate(std::ios::badbit);
    } else {
        m_stream.clear();
        m_inMoment = true;
    }
}

void COutputFile::endWrite(const std::string& moment)
{
    m_inMoment = false;
    if (!m_open || m_kind != Kind::kAppended || m_momentMissed) {
        return;
    }
    drain();
    if (m_broken) {
        missed(moment);
        m_stream.setstate(std::ios::badbit);
        return;
    }
    m_good = m_file->size();
    m_gapOpen = false;
    recovered();
}

void COutputFile::beginTrailer()
{
    m_inMoment = m_open && m_kind == Kind::kAppended;
}

void COutputFile::endTrailer()
{
    if (!m_inMoment) {
        return;
    }
    m_inMoment = false;
    drain();
}

void COutputFile::retry()
{
    // A file that could not even be created is tried, too: the day's last
    // chance to have a file whose trailer says what it lost.
    if (!m_open || m_kind != Kind::kAppended) {
        return;
    }
    dropRemovedFile(false);
    if (m_broken) {
        repair();
    }
    if (m_broken) {
        m_stream.setstate(std::ios::badbit);
    } else {
        m_stream.clear();
    }
}

// --- Rewritten files -------------------------------------------------------

int COutputFile::writeWhole(const std::string& path, const std::string& contents, bool& claimed,
                            const char*& operation)
{
    operation = "open";
    int error = ensureDirectory(path);
    if (error == 0 && !claimed) {
        error = KeepAside(m_fileSystem, path);
        claimed = error == 0;
    }
    std::unique_ptr<CWritableFile> file;
    if (error == 0) {
        error = m_fileSystem.openFile(TemporaryPath(path), CFileSystem::OpenMode::kReplace, file);
    }
    if (error != 0) {
        return error;
    }
    operation = "write";
    error = file->append(contents.data(), contents.size());
    if (error == 0) {
        error = file->sync();
    }
    file.reset();
    if (error == 0) {
        error = m_fileSystem.renameFile(TemporaryPath(path), path);
    }
    if (error != 0) {
        m_fileSystem.removeFile(TemporaryPath(path));
    }
    return error;
}

void COutputFile::writeUnwritten()
{
    for (auto entry = m_unwritten.begin(); entry != m_unwritten.end();) {
        const char* operation = nullptr;
        if (writeWhole(entry->path, entry->contents, entry->claimed, operation) != 0) {
            ++entry;
            continue;
        }
        std::cout << "File " << entry->path << " is written again" << std::endl;
        const std::string path = entry->path;
        entry = m_unwritten.erase(entry);
        wroteOver(path, false);
    }
}

// Another visit of the same day (the files moved away and back) may hold
// contents for the path, too: once one of them is on disk, any other that
// writes the path next keeps that file aside instead of writing over it.
void COutputFile::wroteOver(const std::string& path, bool byOpenFile)
{
    for (CUnwritten& entry : m_unwritten) {
        if (entry.path == path) {
            entry.claimed = false;
        }
    }
    if (!byOpenFile && m_open && m_path == path) {
        m_claimed = false;
    }
}

void COutputFile::commit()
{
    if (!m_open || m_kind != Kind::kRewritten) {
        return;
    }
    drain();
    writeUnwritten();
    const char* operation = nullptr;
    const int error = writeWhole(m_path, m_header + m_body, m_claimed, operation);
    m_body.clear();
    if (error != 0) {
        fail(operation, error);
        return;
    }
    wroteOver(m_path, true);
    m_dirty = false;
    recovered();
}

void COutputFile::close()
{
    if (!m_open) {
        return;
    }
    drain();
    if (m_kind == Kind::kAppended) {
        if (m_file != nullptr && !m_broken) {
            recovered();
        }
        m_file.reset();
    } else {
        writeUnwritten();
        if (m_dirty) {
            const std::string contents = m_header + m_body;
            const char* operation = nullptr;
            const int error = writeWhole(m_path, contents, m_claimed, operation);
            if (error != 0) {
                fail(operation, error);
                m_unwritten.push_back({m_path, contents, m_claimed});
            } else {
                wroteOver(m_path, true);
                recovered();
            }
        }
        m_body.clear();
        m_dirty = false;
    }
    m_inHeader = false;
    m_open = false;
    m_stream.clear();
}
