#pragma once
// A seam for tests: makes the file operations on chosen paths fail, or wait,
// so that every error path and every moment of a job can be reached without
// a broken disk or a race. Nothing is armed unless a test arms it, and then
// only a relaxed atomic load is spent per operation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace plat::faults {

enum class Op {
  Open,
  Read,
  Write,
  Sync,
  Rename,
  Remove,
  // The listing of a folder, which then fails as a whole.
  List,
  // The system calls of a copy where the system has them (Linux): the call
  // fails with the fault's code as if the system had answered so, and a code
  // by which the system refuses the call makes the copy do without it.
  CopyRange,  // copy_file_range, on the source or the destination
  Splice,     // splice, out of the source or into the destination
  WriteBack,  // sync_file_range of the write-behind, on the destination
  // The steps that ready a file just opened (Linux: fstat, fcntl): the open
  // itself has succeeded, and a new file exists already.
  OpenSetUp,
  // The question of which file system holds a folder: an armed fault makes
  // it answer FAT, as a memory stick's would. Its code is not used.
  FileSystemKind,
};

struct Fault {
  Op op = Op::Read;
  // The fault applies to paths whose text contains this.
  std::string pathPart;
  // Read and Write: the bytes that pass before the failure, counted per open
  // stream. Other operations fail at once. (Sync covers a folder's sync
  // too.)
  int64_t afterBytes = 0;
  std::error_code code = std::make_error_code(std::errc::io_error);
  // Instead of failing, the operation waits until Release.
  bool hold = false;
  // Other operations: how many of those that it applies to go on before it
  // strikes, so that a test can reach each step of a sequence in turn.
  int afterOps = 0;
  // Strikes once and is then disarmed, as a passing fault of the disk.
  bool once = false;
  // Instead of failing, the process ends there and then with kKilledStatus,
  // as after a kill -9: nothing of it runs on (a test arms it in a child
  // process).
  bool kill = false;
};

// The exit status of a process that a kill fault ended.
inline constexpr int kKilledStatus = 137;

void Arm(const Fault& fault);
// Disarms every fault and lets every held operation go on.
void Clear();
// Lets held operations go on (and disarms the holds).
void Release();
// How many operations are waiting on a hold now.
int Held();

// Used by the platform's implementation.
bool Armed();
// The fault armed for op on path, or on other for an operation on two paths,
// if any; a hold waits here and then answers none.
std::optional<Fault> Find(Op op, const std::filesystem::path& path, const std::filesystem::path& other = {});
// Read and Write on a stream that has moved `passed` bytes that way so far:
// how many of the n bytes wanted may go on (n when no fault applies). Throws
// the fault's FileError ("read" or "write", path) once none may.
size_t Limit(Op op, const std::filesystem::path& path, int64_t passed, size_t n);

}  // namespace plat::faults
