// The check and the repair of a set on disk.
#include "engine/SetCheck.h"

#include <algorithm>

#include "engine/Recovery.h"
#include "engine/Volumes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// The recovery files' index of the set that the given first volume begins.
fs::path RecoveryIndexOf(const fs::path& given)
{
  // The volumes after the first may be the very ones lost, so the name
  // alone says which set it begins.
  std::vector<fs::path> origins;
  // The given file's own origin goes first, so its recovery index is preferred over those of the
  // other runs, and it is the one named in the refusal when no index exists.
  if (const std::optional<fs::path> own = VolumeRun(given).Origin()) origins.push_back(*own);
  for (const VolumeRun& run : VolumeRun::OthersStartingAt(given)) origins.push_back(*run.Origin());
  if (origins.empty())
    throw Refusal(given, Refused::NotFirstVolume, Quoted(given) + " is not the first volume of a set.");
  for (const fs::path& origin : origins)
    if (plat::FileExists(plat::Append(origin, ".par2"))) return plat::Append(origin, ".par2");
  const fs::path index = plat::Append(origins.front(), ".par2");
  throw Refusal(index, Refused::CannotRecover, "The set has no recovery files: " + Quoted(index) + " does not exist.");
}

// Keeps the findings for callers beside the report they were made from, because a repair needs
// both: the report to rebuild from, the findings to hand back.
struct Checked {
  SetCheck check;
  par2::SetReport report;
};

// Verifies the set against its recovery index and translates the report into findings. Without a
// report from VerifySet there is no result, and both callers pass that on as an empty optional.
std::optional<Checked> Check(const fs::path& given, const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::optional<par2::SetReport> report = par2::VerifySet(RecoveryIndexOf(given), progress, cancelled);
  if (!report) return std::nullopt;
  Checked c{{}, std::move(*report)};
  c.check.firstVolume = given;
  c.check.recoveryFiles = c.report.recoveryFiles;
  c.check.recoverySlices = c.report.recovery.size();
  for (const par2::VolumeReport& v : c.report.volumes) {
    VolumeFinding f;
    f.path = v.path;
    // Whatever state is neither whole nor missing counts as damaged.
    f.condition = v.state == par2::VolumeState::Whole     ? VolumeCondition::Whole
                  : v.state == par2::VolumeState::Missing ? VolumeCondition::Missing
                                                          : VolumeCondition::Damaged;
    f.slices = v.slices;
    f.badSlices = v.badSlices;
    f.covered = true;
    c.check.volumes.push_back(std::move(f));
  }
  // Only the findings are sorted by path. The report keeps its own order, so an index into one
  // list must not be used on the other.
  std::sort(c.check.volumes.begin(), c.check.volumes.end(),
            [](const VolumeFinding& a, const VolumeFinding& b) { return a.path < b.path; });
  return c;
}

}  // namespace

// True as well for an empty list of volumes, since no entry contradicts it.
bool SetCheck::Whole() const
{
  return std::all_of(volumes.begin(), volumes.end(),
                     [](const VolumeFinding& v) { return v.condition == VolumeCondition::Whole; });
}

// Adds up the bad slices of covered volumes only; recovery slices cannot help a volume they do not
// cover.
uint64_t SetCheck::SlicesToRebuild() const
{
  uint64_t bad = 0;
  for (const VolumeFinding& v : volumes)
    if (v.covered) bad += v.badSlices.size();
  return bad;
}

std::vector<fs::path> SetCheck::Uncovered() const
{
  std::vector<fs::path> uncovered;
  for (const VolumeFinding& v : volumes)
    if (v.condition != VolumeCondition::Whole && !v.covered) uncovered.push_back(v.path);
  return uncovered;
}

uint64_t SetCheck::SlicesShort() const
{
  const uint64_t bad = SlicesToRebuild();
  // Both counts are unsigned, so the comparison comes before the subtraction: 7 bad slices against
  // 5 recovery slices give 2, while 3 against 5 give 0 instead of wrapping round to a huge number.
  return bad > recoverySlices ? bad - recoverySlices : 0;
}

std::optional<SetCheck> CheckSet(const fs::path& given, const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::optional<Checked> c = Check(given, progress, cancelled);
  if (!c) return std::nullopt;
  return std::move(c->check);
}

std::string ConditionText(const VolumeFinding& v)
{
  switch (v.condition) {
  case VolumeCondition::Whole: return "whole";
  case VolumeCondition::Missing: return "missing";
  case VolumeCondition::Longer: return "longer than described";
  case VolumeCondition::Shorter: return "shorter than described";
  case VolumeCondition::Damaged: break;
  }
  // The plural follows the total, not the bad slices: 1 bad of 8 reads "damaged (1 of 8 slices)".
  return "damaged (" + std::to_string(v.badSlices.size()) + " of " + std::to_string(v.slices) +
         (v.slices == 1 ? " slice)" : " slices)");
}

std::string CheckSummary(const SetCheck& check)
{
  if (check.Whole()) return "The set is whole.";
  // Volumes of the wrong length are counted with the damaged ones. As the set is not whole here,
  // at least one of the two counts is above zero.
  size_t missing = 0, damaged = 0;
  for (const VolumeFinding& v : check.volumes)
    if (v.condition == VolumeCondition::Missing) ++missing;
    else if (v.condition != VolumeCondition::Whole) ++damaged;
  const auto count = [](size_t n, const char* what) {
    return std::to_string(n) + (n == 1 ? " volume is " : " volumes are ") + what;
  };
  // With 1 missing and 2 damaged this gives "1 volume is missing and 2 damaged"; the verb agrees
  // with the first count alone.
  std::string text = missing && damaged ? count(missing, "missing") + " and " + std::to_string(damaged) + " damaged"
                     : missing          ? count(missing, "missing")
                                        : count(damaged, "damaged");
  const bool one = missing + damaged == 1;
  if (check.Repairable()) return text + "; the recovery files can rebuild " + (one ? "it." : "them.");
  // Volumes without cover are reported before any shortage, because more recovery slices would not
  // bring them back.
  if (!check.Uncovered().empty())
    return text + "; the recovery files cannot rebuild " + QuotedList(check.Uncovered()) + ": they do not cover " +
           (check.Uncovered().size() == 1 ? "it." : "them.");
  const uint64_t shortBy = check.SlicesShort();
  return text + "; the recovery files cannot rebuild " + (one ? "it" : "them") + ": " + std::to_string(shortBy) +
         (shortBy == 1 ? " more recovery slice is needed." : " more recovery slices are needed.");
}

// Checks the set afresh, rebuilds what is not whole under pending outputs, and publishes them only
// once RebuildVolumes has returned them. The result holds the state found before the repair and
// the paths mended.
std::optional<RepairResult> RepairSet(const fs::path& given, const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::optional<Checked> c = Check(given, progress, cancelled);
  if (!c) return std::nullopt;
  // Only the findings are moved out; the report inside c stays intact and is used below.
  RepairResult result{std::move(c->check), {}};
  // A whole set ends here with nothing mended and no file written.
  if (result.before.Whole()) return result;
  par2::SetReport& report = c->report;
  // A rebuilt volume is readable by whoever may read the others.
  std::optional<plat::Permissions> permissions;
  // The first whole volume serves as the model. When none is whole, permissions stays empty and
  // the targets carry none.
  for (const auto& v : report.volumes)
    if (v.state == par2::VolumeState::Whole) {
      permissions = plat::FileStream(v.path, plat::FileAccess::ReadDenyNone).GetPermissions();
      break;
    }
  std::vector<par2::RebuildTarget> targets;
  // Each target names its volume by its index in the report, so this loop must run over the report
  // and not over the sorted findings.
  for (size_t v = 0; v < report.volumes.size(); ++v)
    if (report.volumes[v].state != par2::VolumeState::Whole) targets.push_back({v, report.volumes[v].path, permissions});
  std::optional<par2::PendingOutputs> rebuilt = par2::RebuildVolumes(report, targets, progress, cancelled);
  // Nothing has been published yet, so leaving here puts no rebuilt volume under its final name.
  if (!rebuilt) return std::nullopt;
  // Each is whole and checked against its digest before it takes its name.
  for (auto& volume : *rebuilt) volume->Publish();
  (void)plat::SyncFolder(plat::FolderPart(report.volumes.front().path));
  for (const VolumeFinding& v : result.before.volumes)
    if (v.condition != VolumeCondition::Whole) result.mended.push_back(v.path);
  return result;
}

}  // namespace engine
