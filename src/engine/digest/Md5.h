#pragma once
// MD5 (RFC 1321): a message fed in pieces, and its digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// A digest: its 16 bytes in the order that RFC 1321 writes them.
using Md5Digest = std::array<uint8_t, 16>;
// A digest as 32 lowercase hex digits and a terminating zero, as md5sum
// writes it.
using Md5Hex = std::array<char, 33>;

Md5Hex HexDigest(const Md5Digest& digest);
// True for a digest as HexDigest writes it: 32 lowercase hex digits.
bool IsDigestText(std::string_view text);

// The words A, B, C, D that the compression carries from block to block.
using Md5State = std::array<uint32_t, 4>;
inline constexpr Md5State kMd5Start{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Runs the compression of count consecutive 64-byte blocks on state, which
// stays in registers from one block to the next.
void Md5Blocks(const uint8_t* blocks, size_t count, Md5State& state);
// The digest of a message whose whole blocks brought state where it is: its
// last n bytes (fewer than 64) and its length in bytes, padded and run
// through.
Md5Digest Md5Final(Md5State state, const uint8_t* tail, size_t n, uint64_t length);

class Md5 {
public:
  void Update(const void* data, size_t n);
  // Ends the message: its digest, and a new message begins.
  Md5Digest Final();
  // The digest of what was fed so far; more may follow in the same message.
  Md5Digest Result() const;

  static Md5Digest Hash(const void* data, size_t n);

private:
  Md5State state_ = kMd5Start;
  uint64_t length_ = 0;  // modulo 2^64, as MD5 counts
  uint8_t tail_[64] = {};  // the bytes since the last whole block
};

}  // namespace engine
