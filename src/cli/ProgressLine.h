#pragma once
// A one-line progress bar on standard error, redrawn in place: the percent
// done, the bytes done of the total, the speed and the time left.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Job.h"

namespace cli {

// The time left of a job from its rate, smoothed over the last seconds so
// that a burst or a pause moves the estimate only a little. The rate is
// unknown until the job has run a couple of seconds and moved some bytes.
class TimeLeft {
public:
  // done bytes, seconds after the job's start.
  void Note(double seconds, int64_t done);
  // Seconds left until total bytes are done; none while the rate is
  // unknown, for an unknown total (0), once done, and when the job stalls
  // so long that the estimate says nothing (beyond 100 hours).
  std::optional<double> Seconds(int64_t total) const;

private:
  double seconds_ = 0;
  int64_t done_ = 0;
  double rate_ = 0;  // bytes a second; 0 while unknown
};

// seconds left as "0:42 left" or "1:02:03 left", rounded up: a job under
// way never reads 0:00.
std::string TimeLeftText(double seconds);

// The line's bar, percent and bytes for progress, after the stage's name
// when the job has several ("recovery data", "checking", "rebuilding"). The
// bar never runs back: reached is the highest fraction shown so far, which
// it raises.
std::string ProgressText(const engine::Progress& progress, double& reached);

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
  double reached_ = 0;
  TimeLeft timeLeft_;
  bool pending_ = false;  // state_ has news that is not on the screen
  size_t width_ = 0;  // of the line on screen
};

}  // namespace cli
