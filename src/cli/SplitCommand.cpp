// parvex-cli split: a file, or standard input, cut into numbered volumes.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/StopSignals.h"
#include "engine/set/Split.h"
#include "engine/files/Volumes.h"
#include "platform/Language.h"
#include "platform/Paths.h"
#include "platform/Signals.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr Option kSize{'s', "--size", true};
constexpr Option kParts{'p', "--parts", true};
constexpr Option kName{'\0', "--name", true};
constexpr Option kRecovery{'r', "--recovery", true};
constexpr Option kSliceSize{'\0', "--slice-size", true};
constexpr Option kNoChecksums{'\0', "--no-checksums", false};

// --name NAME for standard input ("-"), checked: a name, not a path, as the
// volumes go into --to's folder.
std::optional<fs::path> StreamName(const Arguments& args)
{
  const bool stream = IsStandardStream(args.files.front());
  const std::optional<std::string> name = args.Value(kName);
  if (stream && !name) throw UsageError(plat::Tr("a split of standard input needs --name NAME for its volumes"));
  if (name && !stream) throw UsageError(plat::Tr("option '--name' is for a split of standard input ('-') only"));
  if (stream && args.Has(kParts))
    throw UsageError(
        plat::Tr("equal parts need the size of the whole, which standard input tells only at its end: give --size"));
  if (name && (name->empty() || Utf8Path(*name).native() != plat::NameOf(Utf8Path(*name)) || *name == "." || *name == ".."))
    throw UsageError(plat::Format(plat::Tr("invalid name '%1': give a file name, without a folder"), {*name}));
  return name ? std::optional(Utf8Path(*name)) : std::nullopt;
}

// -r N volumes, or N% of the set's slices as par2 -rN counts them; with
// --slice-size in bytes, as par2 -s takes it, or with a unit.
void ReadRecovery(const Arguments& args, engine::SplitSettings& settings)
{
  const std::optional<std::string> recovery = args.Value(kRecovery);
  const std::optional<std::string> sliceSize = args.Value(kSliceSize);
  if (sliceSize && !recovery) throw UsageError(plat::Tr("option '--slice-size' goes with '--recovery'"));
  if (!recovery) return;
  settings.recoveryPercent = recovery->ends_with('%');
  const std::optional<int64_t> count =
      Digits(std::string_view(*recovery).substr(0, recovery->size() - (settings.recoveryPercent ? 1 : 0)));
  if (!count || *count < 1 || *count > 999999999)
    throw UsageError(plat::Format(
        plat::Tr("invalid recovery '%1': give a number of volumes (2) or a share of the set (10%)"), {*recovery}));
  settings.recovery = *count;
  if (sliceSize) settings.sliceSize = SizeInBytes(*sliceSize, true);
}

// What the options ask, in the order that their rules are told.
engine::SplitSettings SettingsOf(const Arguments& args)
{
  engine::SplitSettings settings;
  settings.checksums = !args.Has(kNoChecksums);
  ReadRecovery(args, settings);
  const std::optional<std::string> size = args.Value(kSize), parts = args.Value(kParts);
  if (size && parts) throw UsageError(plat::Tr("options '--size' and '--parts' exclude each other"));
  if (size) settings.volumeBytes = SizeInBytes(*size);
  if (parts) {
    settings.partCount = Digits(*parts);
    // More parts than a set's names can number is wrong usage; any other
    // text is refused as the window refuses it.
    if (settings.partCount > engine::kMaxVolumes)
      throw UsageError(plat::Format(plat::Tr("invalid number of parts '%1': too large (the limit is 65,535)"), {*parts}));
    if (!settings.partCount) throw engine::BadPartCount(args.files.front());
  }
  return settings;
}

// The plan; a volume size above the file's is refused in the engine's words,
// followed here by why and the way out.
engine::SplitPlan PlanWithReasons(const fs::path& source, const fs::path& folder, const engine::SplitSettings& settings)
{
  try {
    return engine::PlanSplit(source, folder, settings);
  } catch (const engine::SizeRefusal& e) {
    if (e.Code() != engine::Refused::TooBig) throw;
    const std::string why =
        e.limit == 0 ? plat::Tr("The file is empty, so it needs no splitting.")
                     : plat::Format(plat::Tr("It is larger than the file (%1): the file needs no splitting, or choose "
                                             "a smaller size."),
                                    {engine::SizeText(e.limit)});
    throw engine::Refusal(e.Path(), engine::Refused::TooBig, e.what() + (" " + why));
  }
}

int Split(const Arguments& args)
{
  const std::optional<fs::path> name = StreamName(args);
  const engine::SplitSettings settings = SettingsOf(args);
  const bool quiet = args.Has(kQuiet);
  const engine::CancelCheck cancelled = CancelOnStopSignals();
  const fs::path& source = args.files.front();
  const fs::path folder = args.PathValue(kTo).value_or(fs::path());
  engine::Warnings warnings;
  engine::Outcome outcome;
  if (name) {
    const engine::SplitPlan plan = engine::PlanStreamSplit(*name, folder, settings);
    ProgressLine line(!quiet, -1);
    // A pipe gives what it has; a volume wants its bytes whole.
    const engine::ReadFn readIn = [&cancelled](char* buffer, size_t size) {
      return plat::ReadStandardInput(buffer, size, cancelled);
    };
    outcome = engine::RunStreamSplit(plan, readIn, [&line](const engine::Progress& p) { line.Update(p); }, cancelled,
                                     &warnings);
  } else {
    engine::CheckSource(source);
    const engine::SplitPlan plan = PlanWithReasons(source, folder, settings);
    ProgressLine line(!quiet, plan.sourceSize);
    outcome = engine::RunSplit(plan, [&line](const engine::Progress& p) { line.Update(p); }, cancelled, &warnings);
  }
  // A file left behind is news even with -q, which quiets only the progress.
  Warn(warnings);
  return ExitStatus(outcome);
}

}  // namespace

const Command kSplitCommand{
    "split", "FILE [-s SIZE | -p N] [-t FOLDER] [-r N|N%] [--slice-size SIZE] [--no-checksums] [-q]\n"
     "       parvex-cli split - --name NAME [-s SIZE] [-t FOLDER] [-r N|N%] [--slice-size SIZE] [--no-checksums] [-q]",
     plat::TrNoop("split  Cuts FILE into numbered volumes FILE.00001, FILE.00002, ...\n"
     "       and writes FILE.volumes.md5 beside them: their MD5 digests, as\n"
     "       lines that 'md5sum -c' checks. \"-\" reads standard input to its\n"
     "       end into NAME.00001, ... (--name NAME, a file name).\n"
     "  -s, --size=SIZE  volumes of SIZE bytes (default 100M); SIZE is a whole\n"
     "                   number and a unit, as 'split -b' reads it:\n"
     "                     K, M, G or KiB, MiB, GiB  powers of 1024 (1K = 1024)\n"
     "                     KB, MB, GB                powers of 1000 (1KB = 1000)\n"
     "                   a number without a unit is refused\n"
     "  -p, --parts=N    N volumes of equal size instead (at most 65535)\n"
     "  -t, --to=FOLDER  the folder for the volumes (default: beside FILE; for\n"
     "                   standard input, the current folder)\n"
     "      --name=NAME  the name of the volumes of standard input\n"
     "  -r, --recovery=N recovery data in PAR 2.0 files beside the volumes\n"
     "                   (NAME.par2, NAME.volX+Y.par2), so that any N volumes\n"
     "                   may be lost or damaged and the file still comes back;\n"
     "                   N% for a share of the set's slices, as par2 -rN\n"
     "      --slice-size=SIZE\n"
     "                   the recovery data's slice size (a multiple of 4 that\n"
     "                   divides the volume size; default a quarter volume)\n"
     "      --no-checksums\n"
     "                   no FILE.volumes.md5\n"
     "  -q, --quiet      no progress line\n"),
    {kSize, kParts, kTo, kName, kRecovery, kSliceSize, kNoChecksums, kQuiet},
    Split};

}  // namespace cli
