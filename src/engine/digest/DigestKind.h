#pragma once
// The kinds of digest that checksum files hold, a row each: what their lists
// and names say of them. A second kind is a new row and a new kernel.
#include <cstddef>
#include <string_view>

namespace engine {

struct DigestKind {
  std::string_view tag;     // its name as BSD's lines tag it: "MD5 (name) = <hex>"
  int bits;                 // of a digest
  std::string_view ending;  // of its checksum files
  std::string_view tool;    // the tool of coreutils that writes and checks its lists

  constexpr size_t HexDigits() const { return size_t(bits) / 4; }
};

inline constexpr DigestKind kDigestKinds[] = {
    {"MD5", 128, ".md5", "md5sum"},
};

inline constexpr const DigestKind& kMd5Kind = kDigestKinds[0];

}  // namespace engine
