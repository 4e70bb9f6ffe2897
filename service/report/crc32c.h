#ifndef STEAMGEN_SERVICE_REPORT_CRC32C_H
#define STEAMGEN_SERVICE_REPORT_CRC32C_H

#include <cstddef>
#include <cstdint>

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, initial and final
// value all ones), the checksum of iSCSI, ext4 and leveldb: it tells a file
// that was cut short or changed from the one that was written. The check
// value of "123456789" is 0xE3069283.
//
// Continues crc over more bytes: Crc32c(b, n, Crc32c(a, m)) is the checksum
// of a followed by b.
//
// Computed by the processor's own instruction where it has one (SSE 4.2 on
// x86-64: a record of the log in some tens of nanoseconds), else by tables.
uint32_t Crc32c(const void* data, std::size_t size, uint32_t crc = 0);
// The same by tables alone, on every processor.
uint32_t Crc32cByTables(const void* data, std::size_t size, uint32_t crc = 0);

#endif
