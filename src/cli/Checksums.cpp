/*
 * Hashes files through engine::DigestFiles and prints the results in the order given, whatever
 * order they end in: each waits in its slot until those before it are out.
 */
#include "cli/Checksums.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <variant>

#include "cli/Report.h"
#include "engine/ChecksumFile.h"
#include "engine/FileDigests.h"
#include "engine/Job.h"

namespace cli {

int PrintChecksums(const std::vector<std::filesystem::path>& files, const engine::CancelCheck& cancelled)
{
  // The files that ended before one still running wait here for their turn.
  std::vector<std::optional<engine::FileDigest>> ended(files.size());
  size_t printed = 0;
  int status = 0;
  std::error_code writeError;
  const auto print = [&](size_t index, engine::FileDigest result) {
    ended[index] = std::move(result);
    for (; printed < files.size() && ended[printed] && !cancelled(); ++printed) {
      if (const auto* failure = std::get_if<plat::FileError>(&*ended[printed])) {
        status = Fail(*failure);
      } else {
        const std::string line = engine::ChecksumLine(std::get<TDigestStr>(*ended[printed]), plat::DisplayPath(files[printed]));
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (std::fflush(stdout) != 0 && !writeError) writeError = plat::LastError();
      }
      ended[printed].reset();
    }
  };
  // A cancel may come after the last file is hashed but before its line is out, so the count of
  // printed files is tested too.
  if (engine::DigestFiles(files, print, cancelled) == engine::Outcome::Cancelled || printed < files.size())
    return kExitCancelled;
  // Only the first write error is kept; reported last, it replaces the status of a failed file.
  if (writeError) status = Fail("standard output", plat::Reason(writeError));
  return status;
}

}  // namespace cli
