/*
 * Keys a day's page to the state of its files. Each file contributes its name, size, modification
 * time to the nanosecond and a checksum of its last 4096 bytes. These are joined with a context
 * string and hashed to 16 hex digits. PageKeyLine writes the key as an HTML comment and StoredKey
 * reads it back from a page's first 256 bytes, so a caller can compare it with a fresh key. An
 * empty key means some file could not be read.
 */
#include "tools/steamgen_review/page_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

constexpr off_t kTailBytes = 4096;
const char* const kKeyStart = "<!-- steamgen_review day key ";
const char* const kKeyEnd = " -->";

// FNV-1a: a checksum to tell a changed tail, not a defence against forgery
// (whoever can write the service's files can write the pages too).
std::uint64_t Checksum(const char* bytes, std::size_t size)
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
    }
    return hash;
}

// Appends to identity and fails on a symlink, a non-regular file or a failed read. A file shorter
// than 4096 bytes is checksummed whole.
bool FileIdentity(const std::string& path, std::string& identity)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::vector<char> tail(static_cast<std::size_t>(kTailBytes));
    ssize_t got = 0;
    if (ok) {
        const off_t from = info.st_size > kTailBytes ? info.st_size - kTailBytes : 0;
        got = ::pread(fd, tail.data(), tail.size(), from);
        ok = got >= 0;
    }
    ::close(fd);
    if (!ok) {
        return false;
    }
    const std::size_t slash = path.find_last_of('/');
    char text[160];
    std::snprintf(text, sizeof(text), " %jd %jd.%09ld %016" PRIx64, static_cast<intmax_t>(info.st_size),
                  static_cast<intmax_t>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec),
                  Checksum(tail.data(), static_cast<std::size_t>(got)));
    // Only the file name enters the key, so moving the whole folder keeps the key unchanged.
    identity += (slash == std::string::npos ? path : path.substr(slash + 1)) + text + ";";
    return true;
}

}  // namespace

// Runs and files are taken in a fixed order, so the same files always give the same text. The
// first unreadable file returns an empty key at once.
std::string DayKey(const DayFiles& files, const std::string& context)
{
    std::string identity;
    for (const RunFiles& run : files.runs) {
        for (const std::string* path : {&run.plot, &run.report, &run.data}) {
            if (!path->empty() && !FileIdentity(*path, identity)) {
                return "";
            }
        }
    }
    if (!files.runLog.empty() && !FileIdentity(files.runLog, identity)) {
        return "";
    }
    identity += context;
    char key[24];
    // Sixteen hex digits and the terminator fit in 24 bytes.
    std::snprintf(key, sizeof(key), "%016" PRIx64, Checksum(identity.data(), identity.size()));
    return key;
}

// The key's start and end must both lie in the first 256 bytes. A missing page or a missing marker
// gives an empty key.
std::string StoredKey(const std::string& pagePath)
{
    std::FILE* file = std::fopen(pagePath.c_str(), "rb");
    if (file == nullptr) {
        return "";
    }
    char head[256];
    const std::size_t got = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    const std::string text(head, got);
    const std::size_t start = text.find(kKeyStart);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t from = start + std::string(kKeyStart).size();
    const std::size_t end = text.find(kKeyEnd, from);
    return end == std::string::npos ? "" : text.substr(from, end - from);
}

// Builds the line StoredKey looks for, ending in a newline.
std::string PageKeyLine(const std::string& key)
{
    return std::string(kKeyStart) + key + kKeyEnd + "\n";
}
