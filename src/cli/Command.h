#pragma once
// A command of parvex-cli, one file each (SplitCommand.cpp, JoinCommand.cpp,
// Md5Command.cpp, RecoveryCommands.cpp): its name, its help, the options it
// takes, and the run of it.
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace cli {

struct Arguments;

enum class Option { Size, Parts, To, Name, Recovery, SliceSize, Quiet, Check, NoChecksums, NoCheck };

struct Command {
  const char* name;
  const char* operands;  // the synopsis after the name
  const char* about;     // what the command does, and its options, for --help
  std::vector<Option> options;  // those it takes beside --help and --version
  // Runs it and returns the exit status; a failure that ends it is thrown.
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
