#pragma once
// A command of parvex-cli, one file each (SplitCommand.cpp, JoinCommand.cpp,
// Md5Command.cpp, RecoveryCommands.cpp): its name, its help, the options it
// takes and their rules, and the run of it.
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace cli {

struct Arguments;

// An option as the command line names it: "--size", and "-s" unless letter
// is '\0'.
struct Option {
  char letter;
  const char* name;
  bool takesValue;
};

// The options that more than one command takes, alike for each.
inline constexpr Option kQuiet{'q', "--quiet", false};
inline constexpr Option kTo{'t', "--to", true};

struct Command {
  const char* name;
  const char* operands;  // the synopsis after the name
  const char* about;     // what the command does, and its options, for --help
  std::vector<Option> options;  // those it takes beside --help and --version
  // Reads its options, runs it and returns the exit status; wrong usage
  // throws UsageError, a failure that ends it another exception.
  int (*run)(const Arguments& args);
  // What the user can do about a failure of the command, as a line after
  // it; empty for nothing. May be null.
  std::string (*advice)(const plat::FileError& failure) = nullptr;
};

extern const Command kSplitCommand;
extern const Command kJoinCommand;
extern const Command kMd5Command;
extern const Command kVerifyCommand;
extern const Command kRepairCommand;

}  // namespace cli
