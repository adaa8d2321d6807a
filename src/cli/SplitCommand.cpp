// parvex-cli split: a file, or standard input, cut into numbered volumes.
#include <cstdio>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/Arguments.h"
#include "cli/Command.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/StopSignals.h"
#include "engine/set/Split.h"
#include "platform/FileSystem.h"
#include "platform/Language.h"
#include "platform/Signals.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The plan; a volume size above the file's is refused in the window's words,
// followed here by why and the way out.
engine::SplitPlan PlanWithReasons(const fs::path& source, const fs::path& folder, const engine::SplitSettings& settings)
{
  try {
    return engine::PlanSplit(source, folder, settings);
  } catch (const plat::FileError& e) {
    if (e.Code() != engine::Refused::TooBig) throw;
    const int64_t size = plat::FileSize(source);
    const std::string why =
        size == 0 ? plat::Tr("The file is empty, so it needs no splitting.")
                  : plat::Format(plat::Tr("It is larger than the file (%1): the file needs no splitting, or choose a "
                                          "smaller size."),
                                 {engine::SizeText(size)});
    throw engine::Refusal(e.Path(), engine::Refused::TooBig, e.what() + (" " + why));
  }
}

int Split(const Arguments& args)
{
  const engine::CancelCheck cancelled = CancelOnStopSignals();
  const fs::path& source = args.files.front();
  engine::SplitSettings settings = args.split;
  settings.checksums = args.checksums;
  const fs::path folder = args.to.value_or(fs::path());
  engine::Warnings warnings;
  engine::Outcome outcome;
  if (args.name) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    const engine::SplitPlan plan = engine::PlanStreamSplit(*args.name, folder, settings);
    ProgressLine line(!args.quiet, -1);
    // A pipe gives what it has; a volume wants its bytes whole.
    const engine::ReadFn readIn = [&cancelled](char* buffer, size_t size) {
      return plat::ReadStandardInput(buffer, size, cancelled);
    };
    outcome = engine::RunStreamSplit(plan, readIn, [&line](const engine::Progress& p) { line.Update(p); }, cancelled,
                                     &warnings);
  } else {
    engine::CheckSource(source);
    const engine::SplitPlan plan = PlanWithReasons(source, folder, settings);
    ProgressLine line(!args.quiet, plan.sourceSize);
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
    {Option::Size, Option::Parts, Option::To, Option::Name, Option::Recovery, Option::SliceSize, Option::NoChecksums,
     Option::Quiet},
    Split};

}  // namespace cli
