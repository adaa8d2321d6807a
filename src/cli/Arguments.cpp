#include "cli/Arguments.h"

#include <string>
#include <string_view>

namespace cli {

const char kUsage[] =
    "Usage: parvex-cli split FILE [--size N{K|M|G} | --parts N] [--to FOLDER] [--quiet]\n"
    "       parvex-cli join FIRST_VOLUME [--to FILE] [--quiet]\n"
    "       parvex-cli md5 FILE...\n"
    "       parvex-cli --help | --version\n";

const char kHelp[] =
    "\n"
    "split  Cuts FILE into numbered volumes FILE.00001, FILE.00002, ...\n"
    "         --size N{K|M|G}  volumes of N KB, MB or GB (1K = 1024 bytes); the\n"
    "                          unit is required; the default is 100M\n"
    "         --parts N        N volumes of equal size instead\n"
    "         --to FOLDER      the folder for the volumes (default: beside FILE)\n"
    "join   Joins the set that FIRST_VOLUME begins back into one file; a file\n"
    "       of that name is replaced.\n"
    "         --to FILE        the joined file (default: FIRST_VOLUME less its\n"
    "                          \".00001\"; required for any other name)\n"
    "md5    Prints the MD5 digest of each FILE, in the order given, as lines\n"
    "       that 'md5sum -c' checks.\n"
    "\n"
    "Options and files may come in any order; \"--\" ends the options, so that a\n"
    "file name after it may begin with a dash. --size=N and --size N are alike.\n"
    "  --quiet    no progress line (one is drawn on standard error only when it\n"
    "             is a terminal)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "split and join print nothing when they succeed. Ctrl-C, SIGTERM or SIGHUP\n"
    "cancels a split or join and removes what it wrote.\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage, 130 cancelled.\n";

namespace {

// The arguments are UTF-8 on Windows; elsewhere a path is its bytes, and so
// is a char8_t string.
std::filesystem::path PathOf(const std::string& arg)
{
  return std::u8string(arg.begin(), arg.end());
}

// The size argument as the split's settings: a number and K, M or G, with or
// without a B, in either case. A bare number is refused rather than guessed.
void ReadSize(const std::string& text, engine::SplitSettings& settings)
{
  std::string_view number = text;
  if (number.size() >= 2 && (number.back() == 'B' || number.back() == 'b')) number.remove_suffix(1);
  const char unit = number.empty() ? '\0' : number.back();
  switch (unit) {
  case 'K': case 'k': settings.unit = "KB"; break;
  case 'M': case 'm': settings.unit = "MB"; break;
  case 'G': case 'g': settings.unit = "GB"; break;
  default:
    throw UsageError("invalid size '" + text + "': give a number and a unit, K, M or G (as in --size 100M)");
  }
  number.remove_suffix(1);
  // Whether the number is one is the split's to judge, as in the window.
  settings.equalParts = false;
  settings.sizeNumber = std::string(number);
}

Command CommandNamed(const std::string& name)
{
  if (name == "split") return Command::Split;
  if (name == "join") return Command::Join;
  if (name == "md5") return Command::Md5;
  throw UsageError("unknown command '" + name + "'");
}

}  // namespace

Arguments ParseArguments(int argc, const char* const* argv)
{
  Arguments args;
  std::vector<std::string> operands;
  std::optional<std::string> size, parts;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (name == "--help" || name == "--version" || name == "--quiet") {
      if (equals != std::string::npos) throw UsageError("option '" + name + "' takes no value");
      if (name == "--quiet") {
        args.quiet = true;
        continue;
      }
      args.command = name == "--help" ? Command::Help : Command::Version;
      return args;
    }
    std::optional<std::string>* slot = nullptr;
    if (name == "--size") slot = &size;
    else if (name == "--parts") slot = &parts;
    else if (name != "--to") throw UsageError("unknown option '" + name + "'");
    std::string value;
    if (equals != std::string::npos) value = arg.substr(equals + 1);
    else if (i + 1 < argc) value = argv[++i];
    else throw UsageError("option '" + name + "' needs a value");
    if (slot ? slot->has_value() : args.to.has_value()) throw UsageError("option '" + name + "' given twice");
    if (slot) *slot = value;
    else args.to = PathOf(value);
  }

  if (operands.empty()) throw UsageError("missing command");
  const std::string command = operands.front();
  args.command = CommandNamed(command);
  operands.erase(operands.begin());
  if (operands.empty()) throw UsageError("missing file operand of " + command);
  if (args.command != Command::Md5 && operands.size() > 1) throw UsageError("extra operand '" + operands[1] + "'");
  for (const std::string& operand : operands) args.files.push_back(PathOf(operand));

  if (args.command != Command::Split && (size || parts))
    throw UsageError(std::string("option '") + (size ? "--size" : "--parts") + "' is for split only");
  if (args.command == Command::Md5 && args.to) throw UsageError("option '--to' is for split and join only");
  if (size && parts) throw UsageError("options '--size' and '--parts' exclude each other");
  if (size) ReadSize(*size, args.split);
  if (parts) {
    args.split.equalParts = true;
    args.split.partCount = *parts;
  }
  return args;
}

}  // namespace cli
