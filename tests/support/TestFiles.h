#pragma once
// What every family of tests does with files, without Qt: a scratch folder
// removed after the test, files written and read whole, pattern data, sparse
// files, md5sum's digest, and faults for the platform's seam.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Faults.h"

namespace support {

namespace fs = std::filesystem;

class Scratch {
public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& Dir() const { return dir_; }
  fs::path Path(const std::string& name) const { return dir_ / name; }
  // Writes bytes to name and returns its full path.
  fs::path Write(const std::string& name, const std::string& bytes) const;

private:
  fs::path dir_;
};

// The whole file; empty when it cannot be read.
std::string ReadAll(const fs::path& path);
// n bytes of a pattern that differs from block to block.
std::string Pattern(int64_t n, int seed = 0);
// The names in a folder, sorted.
std::string Listing(const fs::path& folder);
// A sparse file of size bytes (none of them on the disk) whose last byte is
// marker; returns path.
fs::path SparseFile(const fs::path& path, int64_t size, char marker = '\0');
// A path as the program's messages quote it.
std::string Quoted(const fs::path& path);
// text as one word for a POSIX shell: quoted, its own quotes spelt out.
std::string ShellWord(const std::string& text);
// The 32 hex digits that md5sum prints for the file; empty when it fails.
std::string Md5sum(const fs::path& path);
// Whether par2cmdline is installed (never on Windows).
bool HavePar2();
// Runs par2 with the arguments (shell words) in folder, quietly: its exit
// status, -1 when it did not exit.
int Par2(const fs::path& folder, const std::string& arguments);

// A fault for the seam, spelled out (aggregate initialisation of it inside
// tables trips a false warning of GCC 12).
plat::faults::Fault FaultOn(plat::faults::Op op, std::string pathPart, int64_t afterBytes, std::error_code code);

}  // namespace support
