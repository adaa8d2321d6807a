#pragma once
// What every job of the engine shares: how it reports progress, how it is
// cancelled, how it ends, and how it refuses input it cannot honour.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/FileStream.h"

namespace engine {

using plat::CancelCheck;

struct Progress {
  int64_t file = 0;   // files done: volumes written, or files joined
  int64_t files = 0;  // what file counts up to (see each job)
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
};

// Called on the job's thread after each file; it may block.
using ProgressFn = std::function<void(const Progress&)>;

enum class Outcome { Done, Cancelled };

// Input that the job cannot honour; what() is the text for the user and
// File() the file it concerns. Nothing has been written when it is thrown.
class Refusal : public std::runtime_error {
public:
  Refusal(const std::filesystem::path& file, const std::string& text) : std::runtime_error(text), file_(file) {}
  const std::filesystem::path& File() const { return file_; }

private:
  std::filesystem::path file_;
};

// The checks of a job's source before the job starts: it names a file that
// exists (a folder does not count), a regular one, that no other holder has
// open. Throws plat::FileError: the system's reason when it names nothing,
// FileErrc::NotRegularFile, or FileErrc::SharingViolation.
void CheckSource(const std::filesystem::path& source);

// Every other failure is a plat::FileError naming the file and the reason;
// the job has removed what it wrote by then.

}  // namespace engine
