#pragma once
// What every job of the engine shares: how it reports progress, how it is
// cancelled, how it ends, and how it refuses input it cannot honour.
#include <cstdint>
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

// Input that the job cannot honour; what() is the text for the user. Nothing
// has been written when it is thrown.
class Refusal : public std::runtime_error {
public:
  explicit Refusal(const std::string& text) : std::runtime_error(text) {}
};

// Every other failure is a plat::FileError naming the file and the reason;
// the job has removed what it wrote by then.

}  // namespace engine
