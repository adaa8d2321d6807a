#pragma once
// The command line of parvex-cli: a command, its files and options, in any
// order; "--" ends the options.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Command.h"

namespace cli {

// Wrong usage; what() says what is wrong.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What the command line asks.
enum class Action { Help, Version, Run };

struct Arguments {
  Action action = Action::Help;
  // The command to run; for Help, the command named before --help, whose
  // help alone is shown, or null.
  const Command* command = nullptr;
  // One for split, join, verify and repair, one or more for md5.
  std::vector<std::filesystem::path> files;
  // The options given, each a command's own, by long name: the value as
  // typed, empty for an option that takes none.
  std::map<std::string, std::string, std::less<>> options;

  bool Has(const Option& option) const;
  // The option's value, or none when it was not given.
  std::optional<std::string> Value(const Option& option) const;
  // The value of an option that names a file or folder.
  std::optional<std::filesystem::path> PathValue(const Option& option) const;
};

// The numbers of the command line, read in one place.
// Decimal digits alone: not even a blank or a sign. A number beyond what
// int64_t holds is kept as its largest value, which no count or size
// reaches. None for any other text.
std::optional<int64_t> Digits(std::string_view text);
// SIZE as 'split -b' reads it: digits, then K, M or G in either case, alone
// or with "iB" for powers of 1024, or with "B" for powers of 1000; a bare
// number is refused unless bareIsBytes (as par2 -s takes it). Throws
// UsageError.
int64_t SizeInBytes(const std::string& text, bool bareIsBytes = false);

// True for "-", which names standard input or output, as GNU tools take it
// ("./-" is a file of that name).
bool IsStandardStream(const std::filesystem::path& path);

// A path from its text: UTF-8 on Windows, elsewhere the path's bytes.
std::filesystem::path Utf8Path(const std::string& text);

// Throws UsageError. --help and --version end the reading where they stand.
Arguments ParseArguments(int argc, const char* const* argv);

// The synopsis of every command, for a usage error.
std::string Usage();
// What --help prints: everything, or the one command's synopsis and options.
std::string HelpText(const Command* command);

}  // namespace cli
