// parvex-cli join: a set of volumes back into one file, or onto standard
// output.
#include <filesystem>
#include <optional>
#include <string>

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/StopSignals.h"
#include "engine/set/Join.h"
#include "engine/files/Volumes.h"
#include "platform/Language.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr Option kNoCheck{'\0', "--no-check", false};

// The joined bytes on standard output, for `-t -`.
void PutOut(const char* data, size_t size)
{
  if (!StandardOutput().Put({data, size})) throw StandardOutput().Failure();
}

int Join(const Arguments& args)
{
  const engine::CancelCheck cancelled = CancelOnStopSignals();
  const fs::path& given = args.files.front();
  // "-t -" is standard output; a file named "-" is "-t ./-".
  const std::optional<fs::path> to = args.PathValue(kTo);
  const bool toStandardOutput = to && IsStandardStream(*to);
  const bool quiet = args.Has(kQuiet);
  std::optional<fs::path> dest = to;
  if (!dest) dest = engine::ProposedJoinDestination(given);
  if (!dest) {
    // A later volume gets the answer that it gets with --to, and no advice
    // to give --to.
    const std::optional<fs::path> first = engine::FirstVolumeBefore(given);
    if (!first)
      throw UsageError(plat::Format(plat::Tr("%1 is no first volume of a set, so give the joined file with --to FILE"),
                                    {engine::Shown(plat::DisplayPath(given))}));
    engine::CheckSource(given);
    throw engine::LaterVolumeRefusal(given, *first);
  }
  if (toStandardOutput) {
    engine::CheckJoinSource(given);
  } else {
    engine::CheckJoinInput(given, *dest);
  }
  const engine::JoinSet set =
      engine::FindJoinSet(given, !args.Has(kNoCheck) ? engine::JoinCheck::IfListed : engine::JoinCheck::Never);
  engine::Outcome outcome;
  engine::Warnings warnings;
  size_t rebuilt = 0;
  {
    ProgressLine line(!quiet, set.TotalBytes());
    const auto progress = [&line](const engine::Progress& p) { line.Update(p); };
    outcome = toStandardOutput ? engine::StreamJoin(set, PutOut, progress, cancelled, &warnings, &rebuilt)
                               : engine::RunJoin(set, *dest, progress, cancelled, &warnings, &rebuilt);
  }
  // What the check found is the news of a checked join; standard output
  // carries the bytes when they go there.
  if (const std::string note = engine::JoinNote(set, rebuilt);
      outcome == engine::Outcome::Done && !note.empty() && !quiet && !toStandardOutput)
    StandardOutput().Put(note + "\n");
  // Warnings go out whether or not -q: something was left out or changed.
  Warn(warnings);
  return StandardOutput().Finish(ExitStatus(outcome));
}

// Here the way to join a set without its checksum file is an option.
std::string Advice(const plat::FileError& failure)
{
  if (failure.Code() != engine::Refused::VolumeDiffers && failure.Code() != engine::Refused::BadChecksumFile) return "";
  return plat::Tr("--no-check joins the volumes without checking them");
}

}  // namespace

const Command kJoinCommand{
    "join", "FIRST_VOLUME [-t FILE] [--no-check] [-q]",
     plat::TrNoop("join   Joins the set that FIRST_VOLUME begins back into one file; a file\n"
     "       of that name is replaced. Other tools' sets join too (.001, .00,\n"
     "       xaa). When NAME.volumes.md5 stands beside FIRST_VOLUME (NAME:\n"
     "       FIRST_VOLUME less its \".00001\" or other suffix), the volumes are\n"
     "       checked against it.\n"
     "  -t, --to=FILE    the joined file (default: NAME; required for a file\n"
     "                   that begins no set)\n"
     "      --no-check   no check against NAME.volumes.md5\n"
     "  -q, --quiet      no progress line, and no line of what the check found\n"),
    {kTo, kNoCheck, kQuiet},
    Join,
    Advice};

}  // namespace cli
