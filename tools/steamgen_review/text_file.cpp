/*
 * Reads and writes whole files in binary mode, so bytes pass through with no newline translation;
 * failure shows only in the returned bool and, when writing, in error.
 */
#include "tools/steamgen_review/text_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

bool WriteWholeFile(const std::string& path, const std::string& contents, std::string& error)
{
    // Cleared so an errno left by earlier calls is not reported; EIO is used when the failed
    // stream set none.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
