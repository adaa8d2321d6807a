#include "cli/Checksums.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/Report.h"
#include "platform/Errors.h"

namespace cli {

std::string ChecksumLine(const TDigestStr& digest, const std::string& name)
{
  std::string escaped;
  bool marked = false;
  for (const char c : name) {
    switch (c) {
    case '\\': escaped += "\\\\"; break;
    case '\n': escaped += "\\n"; break;
    case '\r': escaped += "\\r"; break;
    default: escaped += c; continue;
    }
    marked = true;
  }
  return (marked ? "\\" : "") + std::string(digest.data(), digest.size() - 1) + "  " + escaped + "\n";
}

namespace {

// What became of one file: its line, or the file and reason to report.
struct Outcome {
  bool ok = false;
  std::string line;
  std::filesystem::path name;
  std::string reason;
};

Outcome Hash(const std::filesystem::path& file)
{
  try {
    return {true, ChecksumLine(FileDigestStr(file), plat::DisplayPath(file)), {}, {}};
  } catch (const plat::FileError& e) {
    return {false, {}, e.Path(), plat::Reason(e.Code())};
  } catch (const std::exception& e) {
    return {false, {}, file, e.what()};
  }
}

}  // namespace

int PrintChecksums(const std::vector<std::filesystem::path>& files)
{
  std::vector<std::optional<Outcome>> outcomes(files.size());
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      Outcome outcome = Hash(files[i]);
      {
        const std::lock_guard lock(mutex);
        outcomes[i] = std::move(outcome);
      }
      finished.notify_all();
    }
  };
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, files.size());
  std::vector<std::jthread> workers;
  for (size_t t = 0; t < threads; ++t) workers.emplace_back(work);

  int status = 0;
  std::error_code writeError;
  for (size_t i = 0; i < files.size(); ++i) {
    Outcome outcome;
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return outcomes[i].has_value(); });
      outcome = std::move(*outcomes[i]);
    }
    if (!outcome.ok) {
      status = Fail(outcome.name, outcome.reason);
      continue;
    }
    std::fwrite(outcome.line.data(), 1, outcome.line.size(), stdout);
    if (std::fflush(stdout) != 0 && !writeError) writeError = plat::LastError();
  }
  if (writeError) status = Fail("standard output", plat::Reason(writeError));
  return status;
}

}  // namespace cli
