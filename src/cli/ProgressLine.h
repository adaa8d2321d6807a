#pragma once
// A one-line progress bar on standard error, redrawn in place: the percent
// done, the bytes done of the total and the speed.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "engine/Job.h"

namespace cli {

class ProgressLine {
public:
  // Draws only when enabled and standard error is a terminal; then at once,
  // at 0 of total bytes.
  ProgressLine(bool enabled, int64_t total);
  // Draws the last state and ends the line, so that what follows on the
  // terminal starts on a line of its own.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // At most about ten redraws a second; the last state is always drawn.
  void Update(const engine::Progress& progress);

private:
  using Clock = std::chrono::steady_clock;

  void Draw();

  bool on_;
  Clock::time_point start_;
  Clock::time_point drawn_;
  engine::Progress state_;
  bool pending_ = false;  // state_ has news that is not on the screen
  size_t width_ = 0;  // of the line on screen
};

}  // namespace cli
