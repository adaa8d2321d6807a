#pragma once
// CRC-32 of IEEE 802.3 (zlib's, reflected, polynomial 0xEDB88320), as PAR 2.0
// checks its slices with.
#include <cstddef>
#include <cstdint>

namespace engine {

// The CRC of crc's message followed by n bytes of data; start with 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t n);
// The same for n zero bytes.
uint32_t Crc32Zeros(uint32_t crc, uint64_t n);

}  // namespace engine
