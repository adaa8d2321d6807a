#include "engine/digest/ChecksumFile.h"

#include "engine/digest/DigestKind.h"

#include <optional>
#include <utility>

namespace engine {

namespace {

constexpr size_t kHexDigits = kMd5Kind.HexDigits();
// What the reader asks of its stream at once.
constexpr size_t kReadSize = 65536;

bool IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

int HexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// md5sum keeps a line in a C string: an unescaped name ends at a NUL.
std::string_view UpToNul(std::string_view text)
{
  return text.substr(0, text.find('\0'));
}

// The name with md5sum's escapes undone; none when one is not \\, \n or \r,
// when a lone backslash ends it, or when it holds a NUL.
std::optional<std::string> Unescaped(std::string_view text)
{
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return std::nullopt;
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
    case '\\': name += '\\'; break;
    case 'n': name += '\n'; break;
    case 'r': name += '\r'; break;
    default: return std::nullopt;
    }
  }
  return name;
}

std::optional<std::string> NameOf(std::string_view text, bool escaped)
{
  if (escaped) return Unescaped(text);
  return std::string(UpToNul(text));
}

// Whether the lines read so far took "<hex> name" (BSD's 'md5 -r') or md5sum's
// own "<hex>  name": the first line of either form decides for the rest.
enum class Reversed : int { Undecided, No, Yes };

// "(name) = <hex>" of "MD5 (name) = <hex>", the kind's tag first.
std::optional<ChecksumEntry> BsdLine(std::string_view rest, bool escaped)
{
  const size_t close = rest.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::optional<std::string> name = NameOf(rest.substr(0, close), escaped);
  if (!name) return std::nullopt;
  size_t i = close + 1;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  if (i == rest.size() || rest[i] != '=') return std::nullopt;
  ++i;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  const std::optional<Md5Digest> digest = DigestFromHex(UpToNul(rest.substr(i)));
  if (!digest) return std::nullopt;
  return ChecksumEntry{std::move(*name), *digest};
}

std::optional<ChecksumEntry> ParseLine(std::string_view line, Reversed& reversed)
{
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  const bool escaped = i < line.size() && line[i] == '\\';
  if (escaped) ++i;
  if (line.substr(i).starts_with(kMd5Kind.tag)) {
    i += kMd5Kind.tag.size();
    if (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size() || line[i] != '(') return std::nullopt;
    return BsdLine(line.substr(i + 1), escaped);
  }
  // The digest, one blank or tab, and a name of at least one character.
  if (line.size() - i < kHexDigits + 2 || !IsBlank(line[i + kHexDigits])) return std::nullopt;
  const std::optional<Md5Digest> digest = DigestFromHex(line.substr(i, kHexDigits));
  if (!digest) return std::nullopt;
  i += kHexDigits + 1;
  if (line.size() - i == 1 || (line[i] != ' ' && line[i] != '*')) {
    if (reversed == Reversed::No) return std::nullopt;
    reversed = Reversed::Yes;
  } else if (reversed != Reversed::Yes) {
    reversed = Reversed::No;
    ++i;  // the mark of text or binary mode, which means nothing here
  }
  std::optional<std::string> name = NameOf(line.substr(i), escaped);
  if (!name) return std::nullopt;
  return ChecksumEntry{std::move(*name), *digest};
}

}  // namespace

std::optional<Md5Digest> DigestFromHex(std::string_view hex)
{
  if (hex.size() != kHexDigits) return std::nullopt;
  Md5Digest digest;
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = uint8_t(high << 4 | low);
  }
  return digest;
}

std::string EscapedName(const std::string& name)
{
  std::string escaped;
  for (const char c : name) {
    switch (c) {
    case '\\': escaped += "\\\\"; break;
    case '\n': escaped += "\\n"; break;
    case '\r': escaped += "\\r"; break;
    default: escaped += c;
    }
  }
  return escaped;
}

std::string ChecksumLine(const Md5Hex& digest, const std::string& name)
{
  const std::string hex(digest.data(), digest.size() - 1);
#ifdef _WIN32
  return hex + "  " + name + "\n";
#else
  const std::string escaped = EscapedName(name);
  return (escaped != name ? "\\" : "") + hex + "  " + escaped + "\n";
#endif
}

ChecksumReader::ChecksumReader(ReadFn read, OnBadLine onBadLine)
    : read_(std::move(read)), onBadLine_(onBadLine), buffer_(new char[kReadSize])
{
}

bool ChecksumReader::NextLine(std::string& line)
{
  line.clear();
  for (;;) {
    const std::string_view rest(buffer_.get() + begin_, end_ - begin_);
    const size_t feed = rest.find('\n');
    line.append(rest.substr(0, feed));
    if (feed != std::string_view::npos) {
      begin_ += feed + 1;
      return true;
    }
    begin_ = end_ = 0;
    if (!ended_) end_ = read_(buffer_.get(), kReadSize);
    if (end_ == 0) {
      ended_ = true;
      // A last line without a line feed is a line too.
      return !line.empty();
    }
  }
}

std::optional<ChecksumEntry> ChecksumReader::Next()
{
  if (onBadLine_ == OnBadLine::Stop && badLines_ > 0) return std::nullopt;
  std::string text;
  while (NextLine(text)) {
    ++number_;
    std::string_view line = text;
    if (line.starts_with('#')) continue;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    Reversed reversed = Reversed(reversed_);
    std::optional<ChecksumEntry> entry = ParseLine(line, reversed);
    reversed_ = int(reversed);
    if (entry) return entry;
    if (++badLines_ == 1) firstBadLine_ = number_;
    if (onBadLine_ == OnBadLine::Stop) break;
  }
  return std::nullopt;
}

}  // namespace engine
