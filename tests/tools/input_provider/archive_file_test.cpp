/*
 * Checks that CArchiveFile splits a text into the same lines as SplitLines, both when the text is
 * given to fromText and when the same bytes are read back from disk. Each line comes from nextLine
 * as a pointer and a length, with a NUL right after the line. Once nextLine has said false, it
 * keeps saying false.
 */
#include "tools/input_provider/archive_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::vector<std::string> ArchiveFileLines(CArchiveFile& file)
{
    std::vector<std::string> lines;
    char* line = nullptr;
    std::size_t length = 0;
    while (file.nextLine(line, length)) {
        EXPECT_EQ('\0', line[length]) << "a cut line ends in a NUL";
        // The explicit length keeps NUL bytes that sit inside a line.
        lines.emplace_back(line, length);
    }
    EXPECT_FALSE(file.nextLine(line, length)) << "the end stays the end";
    return lines;
}

// Texts far beyond one read block (1 MiB): lines across block ends, a line
// longer than two blocks, NUL bytes and carriage returns inside lines.
std::string LargeText(bool finalLineFeed)
{
    // sizeof - 1 drops only the literal's closing NUL, so the embedded \0 and the x after it are
    // still drawn.
    static const char kCharacters[] = "20JEA10CG101;-0.5e3\r\0x";
    std::mt19937_64 random(11);
    std::string text;
    bool longLine = false;
    while (text.size() < (std::size_t{3} << 20)) {
        const std::size_t length = random() % 40 == 0 ? random() % 5000 : random() % 30;
        for (std::size_t i = 0; i < length; ++i) {
            text += kCharacters[random() % (sizeof(kCharacters) - 1)];
        }
        text += '\n';
        // Just before the first 1 MiB boundary, a line of 5 << 19 = 2.5 MiB is added. That line
        // alone takes the text past the 3 MiB bound and ends the loop.
        if (!longLine && text.size() > (std::size_t{1} << 20) - 50) {
            text += std::string(std::size_t{5} << 19, 'L') + '\n';
            longLine = true;
        }
    }
    if (!finalLineFeed) {
        text += "last line";
    }
    return text;
}

TEST(ArchiveFile, LinesAreThoseOfGetline)
{
    const std::vector<std::string> texts = {
        "",
        "\n",
        "\n\n",
        "a",
        "a\n",
        "a\nb",
        "0\n\n20JEA10CG101;1\r\n",
        std::string("x\0y\nz\0", 6),
        LargeText(true),
        LargeText(false),
    };
    TempDir dir;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::vector<std::string> expected = SplitLines(texts[i]);
        CArchiveFile inMemory = CArchiveFile::fromText(texts[i]);
        EXPECT_EQ(expected, ArchiveFileLines(inMemory)) << "text " << i << " in memory";

        const std::string path = dir.file("qrm2_" + std::to_string(i));
        WriteFile(path, texts[i]);
        // The file is named like an archive file and holds the very same bytes.
        CArchiveFile onDisk(path);
        EXPECT_EQ(expected, ArchiveFileLines(onDisk)) << "text " << i << " on disk";
    }
}

TEST(ArchiveFile, MissingFileHasNoLine)
{
    CArchiveFile file("/nonexistent/qrm2_2012_03_05");
    char* line = nullptr;
    std::size_t length = 0;
    EXPECT_FALSE(file.nextLine(line, length));
}

}  // namespace
