#pragma once
// The command line of parvex-cli: a command, its files and options, in any
// order; "--" ends the options.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/Split.h"

namespace cli {

// Wrong usage; what() says what is wrong.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class Command { Help, Version, Split, Join, Md5 };

struct Arguments {
  Command command = Command::Help;
  // One for split and join, one or more for md5.
  std::vector<std::filesystem::path> files;
  // From --size or --parts; 100 MB volumes when neither is given.
  engine::SplitSettings split{false, "100", "MB", ""};
  // --to: the folder of the volumes, or the joined file.
  std::optional<std::filesystem::path> to;
  bool quiet = false;
};

// Throws UsageError. --help and --version end the reading where they stand.
Arguments ParseArguments(int argc, const char* const* argv);

// The synopsis, for a usage error and for --help.
extern const char kUsage[];
// What --help tells after the synopsis: each command and option.
extern const char kHelp[];

}  // namespace cli
