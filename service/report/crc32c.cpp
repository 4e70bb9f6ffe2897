#include "service/report/crc32c.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;

// Slicing by eight: table k gives the checksum of a byte followed by k zero
// bytes, so that eight bytes are folded in with eight independent lookups
// instead of a chain of eight (a record of the log costs a few hundred
// nanoseconds instead of some microseconds).
using CTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CTables MakeTables()
{
    CTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            const uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr CTables kTables = MakeTables();

// Four bytes as the checksum reads them (the first is the lowest).
uint32_t Word(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

#if defined(__x86_64__)
// The instruction folds in eight bytes at a time, first byte lowest, with
// the same reflected polynomial.
__attribute__((target("sse4.2"))) uint32_t ByInstruction(const unsigned char* bytes, std::size_t size, uint32_t crc)
{
    uint64_t wide = ~crc;
    for (; size >= 8; size -= 8, bytes += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes, sizeof word);
        wide = __builtin_ia32_crc32di(wide, word);
    }
    uint32_t narrow = static_cast<uint32_t>(wide);
    for (; size > 0; --size, ++bytes) {
        narrow = __builtin_ia32_crc32qi(narrow, *bytes);
    }
    return ~narrow;
}
#endif

}  // namespace

uint32_t Crc32c(const void* data, std::size_t size, uint32_t crc)
{
#if defined(__x86_64__)
    static const bool instruction = __builtin_cpu_supports("sse4.2");
    if (instruction) {
        return ByInstruction(static_cast<const unsigned char*>(data), size, crc);
    }
#endif
    return Crc32cByTables(data, size, crc);
}

uint32_t Crc32cByTables(const void* data, std::size_t size, uint32_t crc)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; size -= 8, bytes += 8) {
        const uint32_t low = Word(bytes) ^ crc;
        const uint32_t high = Word(bytes + 4);
        crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^ kTables[5][(low >> 16) & 0xFFu] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFFu] ^ kTables[2][(high >> 8) & 0xFFu] ^
              kTables[1][(high >> 16) & 0xFFu] ^ kTables[0][high >> 24];
    }
    for (; size > 0; --size, ++bytes) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *bytes) & 0xFFu];
    }
    return ~crc;
}
