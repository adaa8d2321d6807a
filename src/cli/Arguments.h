#pragma once
// The command line of parvex-cli: a command, its files and options, in any
// order; "--" ends the options.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "engine/set/Split.h"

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
  // One for split and join, one or more for md5.
  std::vector<std::filesystem::path> files;
  // From --size or --parts; volumes of 100 MiB when neither is given.
  engine::SplitSettings split{false, "", "", "", engine::kDefaultVolumeBytes};
  // --to: the folder of the volumes, or the joined file.
  std::optional<std::filesystem::path> to;
  // split -: the name of the volumes (--name), which a stream has not.
  std::optional<std::filesystem::path> name;
  bool quiet = false;
  // md5 --check: the files are lists of digests, and the files that they
  // name are checked.
  bool checkLists = false;
  // split: FILE.volumes.md5 beside the volumes; --no-checksums: none.
  bool checksums = true;
  // join: the volumes checked against NAME.volumes.md5 when it stands beside
  // the first; --no-check: not.
  bool check = true;
};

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
