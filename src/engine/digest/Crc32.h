#pragma once
// CRC-32 of IEEE 802.3 (zlib's, reflected, polynomial 0xEDB88320), as PAR 2.0
// checks its slices with, with the fastest method that the processor has,
// chosen at run time.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace engine {

// Table is slice-by-8, on every processor; Clmul folds long runs by
// carry-less multiplication.
enum class Crc32Isa { Table, Clmul };

// Whether this build has the set and the processor runs it.
bool Supported(Crc32Isa isa);
// The set that Crc32 takes unless told: the fastest supported one, or the one
// that ForceCrc32Isa chose.
Crc32Isa ActiveCrc32Isa();
// For tests and benchmarks: makes ActiveCrc32Isa answer isa (which must be
// supported) until it is called with none.
void ForceCrc32Isa(std::optional<Crc32Isa> isa);

// The CRC of crc's message followed by n bytes of data; start with 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t n, Crc32Isa isa = ActiveCrc32Isa());
// The same for n zero bytes: a short slice's padding.
uint32_t Crc32Zeros(uint32_t crc, uint64_t n);

}  // namespace engine
