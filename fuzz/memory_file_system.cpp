/*
 * Keeps files and folders in maps so a fuzzer can drive the service's file layer without a disk,
 * answering each call with the POSIX error a real system gives and aborting through BrokenPromise
 * when a call on a day's file breaks a rule the daily files keep. Each file is a shared Node: a
 * path in m_files names it and every open File holds it, so removing, replacing or renaming over a
 * path unlinks the old Node while open handles keep writing into it. Every call that can fail
 * first passes through faulty, which numbers it and decides whether the configured Fault strikes.
 */
#include "fuzz/memory_file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Suffix of the temporary name a day's file may be written under; such names may be replaced,
// removed and renamed onto "<name>", unlike the day's file itself.
const std::string kTemporary = ".tmp";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsTemporary(const std::string& path)
{
    return EndsWith(path, kTemporary);
}

// "<name>.run<digits>"
bool IsRunOf(const std::string& aside, const std::string& name)
{
    // For name "a", "a.run3" and "a.run12" match; "a.run" alone fails the size test and "a.runx"
    // the digit test.
    const std::string prefix = name + ".run";
    if (aside.size() <= prefix.size() || aside.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return aside.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// The daily files and theirs ("<name>.tmp", "<name>.runN"); the service's
// state in its working directory keeps promises of its own.
bool IsDayFile(const std::string& path)
{
    // Only the last path component is tested, so a folder whose name begins with qrm2 does not
    // make its contents day files.
    const std::string::size_type slash = path.rfind('/');
    return path.compare(slash == std::string::npos ? 0 : slash + 1, 4, "qrm2") == 0;
}

std::string ParentOf(const std::string& path)
{
    // For "out/qrm2x" the parent is "out"; for "qrm2x" it is "." and for "/x" it is "/".
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void BrokenPromise(const std::string& what, const std::string& path)
{
    std::fprintf(stderr, "daily files: %s: %s\n", what.c_str(), path.c_str());
    // Abort ends the process even where the caller would catch an exception, so the broken promise
    // cannot be swallowed.
    std::abort();
}

// A handle on one Node: writes reach the Node under whatever name it now has, and each call first
// asks the owner's faulty, so handle calls share the file system's call numbering and fault
// window.
class MemoryFileSystem::File : public CWritableFile {
public:
    File(MemoryFileSystem& owner, const std::string& path, std::shared_ptr<Node> node)
        : m_owner(owner), m_path(path), m_node(std::move(node))
    {
        // A later open of the same Node overwrites this size, so truncate measures against the
        // latest open.
        m_node->sizeAtOpen = m_node->bytes.size();
        ++m_node->openCount;
    }
    ~File() override { --m_node->openCount; }

    int append(const char* data, std::size_t size) override
    {
        int error = 0;
        // Under a fault an append writes what is left of bytesBefore, a budget shared by every
        // file because m_bytesLetThrough is never reset, then fails: with bytesBefore 200 and 150
        // already through, an 80-byte append keeps 50 bytes and returns the error. An append that
        // fits the budget succeeds though the fault counted a hit.
        if (m_owner.faulty(kAppend, m_path, error)) {
            std::size_t& through = m_owner.m_bytesLetThrough;
            const std::size_t allowed = m_owner.m_fault.bytesBefore > through ? m_owner.m_fault.bytesBefore - through : 0;
            const std::size_t written = size < allowed ? size : allowed;
            m_node->bytes.append(data, written);
            through += written;
            if (written == size) {
                return 0;
            }
            m_node->failedWrite = true;
            return error;
        }
        m_node->bytes.append(data, size);
        return 0;
    }

    int sync() override
    {
        int error = 0;
        return m_owner.faulty(kSync, m_path, error) ? error : 0;
    }

    int truncate(std::size_t size) override
    {
        int error = 0;
        if (m_owner.faulty(kTruncate, m_path, error)) {
            return error;
        }
        // Only shrinking a day's file is checked; growing pads with zero bytes. Clearing
        // failedWrite afterwards means each cut-back needs a failed write of its own.
        if (size < m_node->bytes.size() && IsDayFile(m_path)) {
            if (!m_node->failedWrite) {
                BrokenPromise("a file is cut back without a failed write", m_path);
            }
            if (size < m_node->sizeAtOpen) {
                BrokenPromise("a file is cut back below what it held when opened", m_path);
            }
        }
        m_node->bytes.resize(size);
        m_node->failedWrite = false;
        return 0;
    }

    std::size_t size() override { return m_node->bytes.size(); }

    bool isRemoved() override { return !m_node->linked; }

private:
    MemoryFileSystem& m_owner;
    std::string m_path;
    std::shared_ptr<Node> m_node;
};

MemoryFileSystem::MemoryFileSystem()
{
    // The constructor creates these so parentError accepts a bare name or a name directly under
    // the root.
    m_directories.insert(".");
    m_directories.insert("/");
}

void MemoryFileSystem::addFile(const std::string& path, const std::string& bytes)
{
    // The path's folder is neither checked nor created here.
    auto node = std::make_shared<Node>();
    node->bytes = bytes;
    m_files[path] = node;
}

void MemoryFileSystem::addDirectory(const std::string& path)
{
    m_directories.insert(path);
}

std::map<std::string, std::string> MemoryFileSystem::files() const
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : m_files) {
        contents[entry.first] = entry.second->bytes;
    }
    return contents;
}

bool MemoryFileSystem::faulty(unsigned operation, const std::string& path, int& error)
{
    // Every fallible call takes the next number whether it fails or not, so firstCall and calls
    // count such calls in order; exists and isDirectory take no number.
    const long call = m_calls++;
    // The folder is removed once, at exactly call number firstCall, whatever the operation or
    // path, and the removal counts as a hit.
    if (!m_fault.removedFolder.empty() && call == m_fault.firstCall) {
        removeTree(m_fault.removedFolder);
        ++m_faultsHit;
    }
    // An empty part matches every path, since find of an empty string returns 0.
    if ((m_fault.operations & operation) == 0 || call < m_fault.firstCall || call >= m_fault.firstCall + m_fault.calls ||
        path.find(m_fault.part) == std::string::npos) {
        return false;
    }
    ++m_faultsHit;
    error = m_fault.error;
    return true;
}

void MemoryFileSystem::removeTree(const std::string& folder)
{
    const std::string inside = folder + "/";
    // Open handles keep their Nodes through their shared pointers, so a file still open in the
    // removed folder reports isRemoved and takes writes no name can reach.
    for (auto entry = m_files.begin(); entry != m_files.end();) {
        if (entry->first.compare(0, inside.size(), inside) == 0) {
            entry->second->linked = false;
            entry = m_files.erase(entry);
        } else {
            ++entry;
        }
    }
    for (auto entry = m_directories.begin(); entry != m_directories.end();) {
        if (*entry == folder || entry->compare(0, inside.size(), inside) == 0) {
            entry = m_directories.erase(entry);
        } else {
            ++entry;
        }
    }
}

int MemoryFileSystem::parentError(const std::string& path) const
{
    const std::string parent = ParentOf(path);
    if (m_directories.count(parent) != 0) {
        return 0;
    }
    return m_files.count(parent) != 0 ? ENOTDIR : ENOENT;
}

int MemoryFileSystem::openFile(const std::string& path, OpenMode mode, std::unique_ptr<CWritableFile>& file)
{
    int error = 0;
    // The fault check comes first, so the call is numbered and can fail even when the path would
    // be refused anyway.
    if (faulty(kOpen, path, error)) {
        return error;
    }
    if (mode == OpenMode::kReplace && !IsTemporary(path) && IsDayFile(path)) {
        BrokenPromise("a day's file is opened for replacement", path);
    }
    if (m_directories.count(path) != 0) {
        return mode == OpenMode::kNew ? EEXIST : EISDIR;
    }
    if (int parent = parentError(path)) {
        return parent;
    }
    auto found = m_files.find(path);
    if (found != m_files.end()) {
        if (mode == OpenMode::kNew) {
            return EEXIST;
        }
        // Replacing unlinks the old Node and gives the path a fresh empty one, so a handle still
        // open on the old file writes on unseen by files(); a mode other than kNew or kReplace
        // reuses the Node and its bytes.
        if (mode == OpenMode::kReplace) {
            found->second->linked = false;
            found->second = std::make_shared<Node>();
        }
    } else {
        found = m_files.emplace(path, std::make_shared<Node>()).first;
    }
    file.reset(new File(*this, path, found->second));
    return 0;
}

int MemoryFileSystem::renameFile(const std::string& from, const std::string& to)
{
    int error = 0;
    // The source is checked before the target, and the target only when the source passes, so a
    // rename takes one or two call numbers.
    if (faulty(kRename, from, error) || faulty(kRename, to, error)) {
        return error;
    }
    const auto source = m_files.find(from);
    if (source == m_files.end()) {
        return m_directories.count(from) != 0 ? EISDIR : ENOENT;
    }
    if (m_directories.count(to) != 0) {
        return EISDIR;
    }
    if (int parent = parentError(to)) {
        return parent;
    }
    if (!IsDayFile(from) && !IsDayFile(to)) {
        // The service's own state files.
    } else if (IsTemporary(from)) {
        // For "qrm2a.tmp" only "qrm2a" is allowed as the target; an existing target is unlinked
        // below.
        if (to + kTemporary != from) {
            BrokenPromise("a temporary file is renamed to another name than its own", from + " -> " + to);
        }
    } else {
        if (!IsRunOf(to, from)) {
            BrokenPromise("a day's file is renamed to other than <name>.runN", from + " -> " + to);
        }
        if (m_files.count(to) != 0) {
            BrokenPromise("a day's file is renamed over an earlier one", from + " -> " + to);
        }
        // A day started again (a restart, or the producer's clock set back
        // and confirmed) keeps its earlier files aside, this run's too, but
        // never one still being written.
        if (source->second->openCount > 0) {
            BrokenPromise("an open file is put aside", from);
        }
    }
    // The moved Node keeps its bytes and open handles; a replaced target's Node is unlinked so its
    // open handles see isRemoved.
    const std::shared_ptr<Node> node = source->second;
    m_files.erase(source);
    auto target = m_files.find(to);
    if (target != m_files.end()) {
        target->second->linked = false;
        target->second = node;
    } else {
        m_files.emplace(to, node);
    }
    return 0;
}

int MemoryFileSystem::removeFile(const std::string& path)
{
    int error = 0;
    if (faulty(kRemove, path, error)) {
        return error;
    }
    // The check precedes the lookup, so removing a missing day's file still aborts.
    if (!IsTemporary(path) && IsDayFile(path)) {
        BrokenPromise("a day's file is removed", path);
    }
    const auto found = m_files.find(path);
    if (found == m_files.end()) {
        return m_directories.count(path) != 0 ? EISDIR : ENOENT;
    }
    found->second->linked = false;
    m_files.erase(found);
    return 0;
}

int MemoryFileSystem::makeDirectory(const std::string& path)
{
    int error = 0;
    if (faulty(kMakeDirectory, path, error)) {
        return error;
    }
    if (m_directories.count(path) != 0 || m_files.count(path) != 0) {
        return EEXIST;
    }
    if (int parent = parentError(path)) {
        return parent;
    }
    m_directories.insert(path);
    return 0;
}

bool MemoryFileSystem::exists(const std::string& path)
{
    // Questions are counted apart from m_calls, so they never move the fault window, though
    // calls() includes them.
    ++m_questions;
    return m_files.count(path) != 0 || m_directories.count(path) != 0;
}

bool MemoryFileSystem::isDirectory(const std::string& path)
{
    ++m_questions;
    return m_directories.count(path) != 0;
}

int MemoryFileSystem::readFile(const std::string& path, std::size_t maxSize, std::string& contents)
{
    // Cleared first, so every failure leaves contents empty.
    contents.clear();
    int error = 0;
    if (faulty(kRead, path, error)) {
        return error;
    }
    if (m_directories.count(path) != 0) {
        return EINVAL;
    }
    const auto found = m_files.find(path);
    if (found == m_files.end()) {
        return ENOENT;
    }
    // A file longer than maxSize comes back cut, without an error.
    contents = found->second->bytes.substr(0, maxSize);
    return 0;
}

int MemoryFileSystem::syncDirectory(const std::string& path)
{
    int error = 0;
    // Shares the kSync bit with File::sync, so one mask faults both kinds of sync.
    if (faulty(kSync, path, error)) {
        return error;
    }
    // A path that is a file gives ENOENT here, not ENOTDIR.
    return m_directories.count(path) != 0 ? 0 : ENOENT;
}

int MemoryFileSystem::ownDirectory(const std::string& path)
{
    // Every folder of the memory layer is the service's own.
    if (isDirectory(path)) {
        return 0;
    }
    return exists(path) ? ENOTDIR : ENOENT;
}
