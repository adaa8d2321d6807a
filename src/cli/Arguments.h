#pragma once
// The command line of parvex-cli: a command, its files and options, in any
// order; "--" ends the options.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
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
  // For Help: the command named before --help, whose help alone is shown.
  std::optional<Command> helpOn;
  // One for split and join, one or more for md5.
  std::vector<std::filesystem::path> files;
  // From --size or --parts; volumes of 100 MiB when neither is given.
  engine::SplitSettings split{false, "", "", "", engine::kDefaultVolumeBytes};
  // --to: the folder of the volumes, or the joined file.
  std::optional<std::filesystem::path> to;
  bool quiet = false;
};

// Throws UsageError. --help and --version end the reading where they stand.
Arguments ParseArguments(int argc, const char* const* argv);

// The synopsis of every command, for a usage error.
std::string Usage();
// What --help prints: everything, or the one command's synopsis and options.
std::string HelpText(std::optional<Command> command);

}  // namespace cli
