#pragma once
// parvex-cli (or any program) run as a shell runs it: in a given folder,
// with what it prints captured and how it ended.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

struct Ended {
  int status = -1;  // the exit status; 128 + the signal when one ended it
  std::string out;
  std::string err;
};

// Where the child's standard error goes.
enum class Stderr { Pipe, Terminal };

class Child {
public:
  // Starts program (found on PATH) with args in folder, standard input from
  // /dev/null and the stop signals at their defaults. Standard output goes to a pipe;
  // standard error to a pipe or to a pseudo-terminal in raw mode, which
  // stands for the user's terminal.
  Child(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
        Stderr err = Stderr::Pipe);
  // Kills a child that was not waited for.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Reads all that it prints and waits for its end.
  Ended Wait();

private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// parvex-cli with args, in folder, to its end.
Ended RunCli(const std::vector<std::string>& args, const std::filesystem::path& folder,
             Stderr err = Stderr::Pipe);
