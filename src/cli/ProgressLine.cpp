#include "cli/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/Language.h"

namespace cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;
// No estimate before this: the first moments of a job (opening, the first
// reads into the page cache) say little of its rate.
constexpr double kWarmUpSeconds = 2;
// How far back the rate looks: a sample this old weighs 1/e of a new one.
constexpr double kSmoothingSeconds = 5;
constexpr double kLongestEstimate = 100 * 3600;

// bytes in binary units, as "512 B", "1.5 KiB", "2.3 GiB".
std::string HumanBytes(double bytes)
{
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t u = 0;
  while (bytes >= 1024 && u + 1 < std::size(units)) {
    bytes /= 1024;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
  return text;
}

std::string StageName(engine::Stage stage)
{
  switch (stage) {
  case engine::Stage::Copying: break;
  case engine::Stage::Recovery: return plat::Tr("recovery data") + std::string(" ");
  case engine::Stage::Checking: return plat::Tr("checking") + std::string(" ");
  case engine::Stage::Rebuilding: return plat::Tr("rebuilding") + std::string(" ");
  }
  return "";
}

}  // namespace

std::string ProgressText(const engine::Progress& progress, double& reached)
{
  std::string text = StageName(progress.stage);
  if (progress.bytesTotal < 0) {
    // A stream: how much has passed is all there is to tell.
    return text.append(HumanBytes(double(progress.bytesDone)));
  }
  // A total of 0 is not known yet.
  if (progress.bytesTotal > 0)
    reached = std::max(reached, std::clamp(double(progress.bytesDone) / double(progress.bytesTotal), 0.0, 1.0));
  const int filled = int(reached * kBarWidth);
  text.append("[").append(size_t(filled), '#').append(size_t(kBarWidth - filled), ' ').append("] ");
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", int(reached * 100));
  return text.append(percent)
      .append("  ")
      .append(HumanBytes(double(progress.bytesDone)))
      .append(" / ")
      .append(HumanBytes(double(progress.bytesTotal)));
}

void TimeLeft::Note(double seconds, int64_t done)
{
  const double elapsed = seconds - seconds_;
  if (elapsed <= 0) return;
  if (rate_ > 0) {
    // An exponential mean over time, whatever the spacing of the notes.
    const double sample = double(done - done_) / elapsed;
    rate_ += (1 - std::exp(-elapsed / kSmoothingSeconds)) * (sample - rate_);
  } else if (seconds >= kWarmUpSeconds && done > 0) {
    rate_ = double(done) / seconds;  // the mean so far starts the smoothing
  }
  seconds_ = seconds;
  done_ = done;
}

std::optional<double> TimeLeft::Seconds(int64_t total) const
{
  if (rate_ <= 0 || total <= 0 || done_ >= total) return std::nullopt;
  const double left = double(total - done_) / rate_;
  if (left > kLongestEstimate) return std::nullopt;
  return left;
}

std::string TimeLeftText(double seconds)
{
  // Within the longest estimate, so that the numbers fit an int.
  const int whole = int(std::ceil(std::min(seconds, kLongestEstimate)));
  const int hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
  char clock[32];
  if (hours > 0)
    std::snprintf(clock, sizeof clock, "%d:%02d:%02d", hours, minutes, rest);
  else
    std::snprintf(clock, sizeof clock, "%d:%02d", minutes, rest);
  return plat::Format(plat::Tr("%1 left"), {clock});
}

ProgressLine::ProgressLine(bool enabled, int64_t total)
  : on_(enabled && isatty(STDERR_FILENO)), start_(Clock::now()), state_{0, 0, 0, total}
{
  if (on_) Draw();
}

ProgressLine::~ProgressLine()
{
  if (!on_) return;
  if (pending_) Draw();
  std::fputc('\n', stderr);
}

void ProgressLine::Update(const engine::Progress& progress)
{
  if (!on_) return;
  state_ = progress;
  pending_ = true;
  if (Clock::now() - drawn_ >= kRedrawInterval || (progress.bytesTotal >= 0 && progress.bytesDone >= progress.bytesTotal))
    Draw();
}

void ProgressLine::Draw()
{
  drawn_ = Clock::now();
  pending_ = false;
  std::string line = "\r";
  line += ProgressText(state_, reached_);
  const double seconds = std::chrono::duration<double>(drawn_ - start_).count();
  if (state_.bytesDone > 0 && seconds > 0) line += "  " + HumanBytes(double(state_.bytesDone) / seconds) + "/s";
  timeLeft_.Note(seconds, state_.bytesDone);
  if (const auto left = timeLeft_.Seconds(state_.bytesTotal)) line += "  " + TimeLeftText(*left);
  // Blanks over what a longer line before left on the screen.
  const size_t width = line.size() - 1;
  if (width < width_) line.append(width_ - width, ' ');
  width_ = width;
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace cli
