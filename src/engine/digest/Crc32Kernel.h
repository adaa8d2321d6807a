#pragma once
// The CRC-32 of long runs of bytes by carry-less multiplication, in a file of
// its own compiled with its own flags and run only where the processor has
// them.
#include <cstddef>
#include <cstdint>

namespace engine::crc32 {

// The register after the bytes (at least 64; the last bytes % 16 are left
// to the caller), from state: the register as the table method keeps it,
// inverted. Returns the new state of the same kind.
uint32_t FoldClmul(uint32_t state, const uint8_t* data, size_t bytes);

}  // namespace engine::crc32
