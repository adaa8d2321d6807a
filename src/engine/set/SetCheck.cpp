// The check and the repair of a set on disk, planned from every witness as
// the join plans (see FindJoinSet).
#include "engine/set/SetCheck.h"

#include <algorithm>

#include "engine/set/Join.h"
#include "engine/files/Journal.h"
#include "engine/files/Output.h"
#include "engine/recovery/Names.h"
#include "engine/recovery/Rebuild.h"
#include "engine/files/Volumes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// The first volume of the set that a recovery file (NAME.par2, any
// NAME.volX+Y.par2) protects: the first of the names it describes that
// begins a run the join takes.
fs::path FirstVolumeOf(const fs::path& par2File)
{
  const std::optional<par2::SetReport> report = par2::ReadRecoveryFiles(par2::RecoveryFilesOf(par2File));
  std::vector<fs::path> names;
  for (const par2::VolumeReport& v : report->volumes) names.push_back(v.path);
  std::sort(names.begin(), names.end());
  for (const fs::path& name : names)
    if (IsFirstVolume(name) || !VolumeRun::OthersStartingAt(name).empty()) return name;
  throw Refusal(par2File, Refused::CannotRecover,
                Format(Tr("The recovery files of %1 describe no first volume of a set."), {Quoted(par2File)}));
}

bool IsRecoveryFile(const fs::path& path)
{
  const std::string name = plat::DisplayPath(plat::NameOf(path));
  return name.size() > 5 && name.ends_with(".par2");
}

struct Checked {
  JoinSet set;
  SetCheck check;
  std::optional<par2::SetReport> report;  // the recovery files' view, when there are any
  Progress progress;                      // as the check left it
};

// Checks the set; a repair's check takes the first half of its progress,
// the rebuild the second.
std::optional<Checked> Check(const fs::path& given, const ProgressFn& progress, const CancelCheck& cancelled,
                             bool halfOfTheJob = false)
{
  const fs::path first = IsRecoveryFile(given) ? FirstVolumeOf(given) : given;
  Checked c{FindJoinSet(first, JoinCheck::Survey), {}, std::nullopt, {}};
  const JoinSet& set = c.set;
  if (!set.Checked() && !set.recovery)
    throw Refusal(first, Refused::NothingToCheck,
                  Format(Tr("The set of %1 has neither a checksum file nor recovery files beside it: there is nothing "
                            "to check it against."),
                         {Quoted(first)}));
  SetCheck& check = c.check;
  check.firstVolume = first;
  check.checksumFile = set.checksumFile;
  check.notes = set.notes;

  // Every volume of its length read once, many at once; the others are
  // damaged whatever their bytes.
  Progress state;
  state.stage = Stage::Checking;
  state.files = int64_t(set.files.size());
  for (size_t k = 0; k < set.files.size(); ++k)
    if (!set.Missing(k) && set.states[k].size == set.Length(k)) state.bytesTotal += set.Length(k);
  if (halfOfTheJob) state.bytesTotal *= 2;
  std::optional<std::vector<std::optional<Md5Digest>>> found = DigestVolumes(
      set,
      [&](size_t k) {
        ++state.file;
        state.bytesDone += set.Length(k);
        if (progress) progress(state);
      },
      cancelled);
  if (!found) return std::nullopt;
  const std::vector<std::optional<Md5Digest>>& digests = *found;

  for (size_t k = 0; k < set.files.size(); ++k) {
    VolumeFinding v;
    v.path = set.files[k];
    v.covered = set.described[k].has_value();
    v.unchecked = !set.Checked() && !v.covered;
    v.otherVersion =
        !v.covered && set.recovery && set.recovery->Described(plat::DisplayPath(plat::NameOf(v.path)));
    if (set.Missing(k)) v.condition = VolumeCondition::Missing;
    else if (set.states[k].size > set.Length(k)) v.condition = VolumeCondition::Longer;
    else if (set.states[k].size < set.Length(k)) v.condition = VolumeCondition::Shorter;
    else if (!MatchesWitnesses(set, k, *digests[k], set.Length(k))) v.condition = VolumeCondition::Damaged;
    check.volumes.push_back(std::move(v));
  }
  if (set.recovery) {
    c.report = LostSlices(set, digests, cancelled);
    if (!c.report) return std::nullopt;
    if (!par2::CheckRecoverySlices(*c.report, c.report->recovery.size(), {}, cancelled)) return std::nullopt;
    check.recoveryFiles = c.report->recoveryFiles;
    check.recoverySlices = c.report->recovery.size();
    check.lostSlices = c.report->BadSlices();
    for (size_t k = 0; k < set.files.size(); ++k)
      if (set.described[k]) {
        const par2::VolumeReport& described = c.report->volumes[*set.described[k]];
        check.volumes[k].slices = described.slices;
        check.volumes[k].badSlices = described.badSlices;
      }
  }
  // The end once: the last volume read may have reached it.
  if (!halfOfTheJob && (state.bytesDone != state.bytesTotal || state.bytesTotal == 0)) {
    state.bytesDone = state.bytesTotal;
    if (progress) progress(state);
  }
  c.progress = state;
  return c;
}

}  // namespace

bool SetCheck::Whole() const
{
  return std::all_of(volumes.begin(), volumes.end(),
                     [](const VolumeFinding& v) { return v.condition == VolumeCondition::Whole; });
}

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
  const uint64_t needed = std::max(lostSlices, SlicesToRebuild());
  return needed > recoverySlices ? needed - recoverySlices : 0;
}

std::optional<SetCheck> CheckSet(const fs::path& given, const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::optional<Checked> c = Check(given, progress, cancelled);
  if (!c) return std::nullopt;
  return std::move(c->check);
}

std::string ConditionText(const VolumeFinding& v)
{
  const std::string slices =
      v.covered && !v.badSlices.empty()
          ? " (" +
                Format(TrN("%1 of %2 slice", "%1 of %2 slices", v.slices),
                       {std::to_string(v.badSlices.size()), std::to_string(v.slices)}) +
                ")"
          : "";
  switch (v.condition) {
  case VolumeCondition::Whole: return v.unchecked ? Tr("not checked: nothing describes it") : Tr("whole");
  case VolumeCondition::Missing: return Tr("missing");
  case VolumeCondition::Longer: return Tr("longer than described") + slices;
  case VolumeCondition::Shorter: return Tr("cut short") + slices;
  case VolumeCondition::Damaged: break;
  }
  return Tr("damaged") + slices;
}

std::string RepairText(const VolumeFinding& before)
{
  const bool cut = before.condition == VolumeCondition::Longer && before.badSlices.empty();
  return Format(cut ? Tr("cut back: it was %1") : Tr("rebuilt: it was %1"), {ConditionText(before)});
}

std::string CheckSummary(const SetCheck& check)
{
  if (check.Whole()) return Tr("The set is whole.");
  size_t missing = 0, damaged = 0;
  for (const VolumeFinding& v : check.volumes)
    if (v.condition == VolumeCondition::Missing) ++missing;
    else if (v.condition != VolumeCondition::Whole) ++damaged;
  const std::string missingText =
      Format(TrN("%1 volume is missing", "%1 volumes are missing", missing), {std::to_string(missing)});
  const std::string text =
      missing && damaged ? Format(Tr("%1 and %2"), {missingText, Format(TrN("%1 damaged", "%1 damaged", damaged),
                                                                        {std::to_string(damaged)})})
      : missing          ? missingText
                         : Format(TrN("%1 volume is damaged", "%1 volumes are damaged", damaged), {std::to_string(damaged)});
  const size_t n = missing + damaged;
  if (check.Repairable())
    return Format(TrN("%1; the recovery files can rebuild it.", "%1; the recovery files can rebuild them.", n), {text});
  const std::vector<fs::path> uncovered = check.Uncovered();
  if (check.recoveryFiles.empty())
    return Format(TrN("%1; there are no recovery files to rebuild it: put it back from the source.",
                      "%1; there are no recovery files to rebuild them: put them back from the source.", n),
                  {text});
  if (!uncovered.empty()) {
    // Saying they do not describe a volume that they describe otherwise
    // would send the user looking for other recovery files, not the source.
    std::vector<fs::path> other;
    for (const VolumeFinding& v : check.volumes)
      if (v.condition != VolumeCondition::Whole && v.otherVersion) other.push_back(v.path);
    const char* sentence =
        other.empty() ? TrN("%1; the recovery files cannot rebuild %2: they do not describe it.",
                            "%1; the recovery files cannot rebuild %2: they do not describe them.", uncovered.size())
        : other.size() == uncovered.size()
            ? TrN("%1; the recovery files cannot rebuild %2: they describe another version of it than the checksum "
                  "file lists.",
                  "%1; the recovery files cannot rebuild %2: they describe another version of them than the checksum "
                  "file lists.",
                  uncovered.size())
            : Tr("%1; the recovery files cannot rebuild %2: they describe another version of %3 than the checksum "
                 "file lists, and do not describe the rest.");
    return Format(sentence, {text, QuotedList(uncovered), QuotedList(other)});
  }
  const uint64_t shortBy = check.SlicesShort();
  return Format(TrN("%1; the recovery files cannot rebuild it: %2", "%1; the recovery files cannot rebuild them: %2", n),
                {text, Format(TrN("%1 more recovery slice is needed.", "%1 more recovery slices are needed.", shortBy),
                              {std::to_string(shortBy)})});
}

std::optional<RepairResult> RepairSet(const fs::path& given, const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::optional<Checked> c = Check(given, progress, cancelled, true);
  if (!c) return std::nullopt;
  RepairResult result{std::move(c->check), {}};
  const SetCheck& check = result.before;
  Progress state = c->progress;
  const int64_t from = state.bytesDone;
  // The end once: the rebuild's last step may have reached it.
  const auto finish = [&] {
    if (state.bytesDone == state.bytesTotal && state.bytesTotal > 0) return;
    state.bytesDone = state.bytesTotal;
    if (progress) progress(state);
  };
  if (check.Whole()) {
    finish();
    return result;
  }
  if (!check.Repairable()) {
    // What the check put right or found on the way is told with the refusal.
    std::string text = CheckSummary(check) + " " + Tr("Nothing was changed.");
    for (const std::string& note : check.notes) text += " " + note;
    throw Refusal(check.firstVolume, Refused::CannotRecover, text);
  }
  const JoinSet& set = c->set;
  par2::SetReport& report = *c->report;
  // A rebuilt volume is readable by whoever may read the others.
  std::optional<plat::Permissions> permissions;
  for (size_t k = 0; k < set.files.size() && !permissions; ++k)
    if (check.volumes[k].condition == VolumeCondition::Whole)
      permissions = plat::FileStream(set.files[k], plat::FileAccess::ReadDenyNone).GetPermissions();
  std::vector<par2::RebuildTarget> targets;
  for (size_t k = 0; k < set.files.size(); ++k) {
    if (check.volumes[k].condition == VolumeCondition::Whole) continue;
    par2::VolumeReport& v = report.volumes[*set.described[k]];
    // One only too long is mended by cutting it back: its slices are whole.
    if (v.state == par2::VolumeState::Whole) v.state = par2::VolumeState::Damaged;
    targets.push_back({*set.described[k], set.files[k], permissions});
  }
  // The record of its files comes first, so that a kill at any step
  // leaves nothing that the next run does not put right.
  Journal journal(set.origin, &result.before.notes);
  const ProgressFn rebuilding = [&](const Progress& p) {
    state.stage = Stage::Rebuilding;
    state.bytesDone = WithinShare(p, from, state.bytesTotal, state.bytesDone);
    if (progress) progress(state);
  };
  // What was read to rebuild them must be what was checked: a volume that
  // changed meanwhile is named, not the recovery files blamed for it.
  const auto expectUnchanged = [&] {
    for (size_t k = 0; k < set.files.size(); ++k)
      if (!set.Missing(k) && plat::StateOf(set.files[k]) != set.states[k])
        throw plat::FileError("read", set.files[k], plat::FileErrc::Changed);
  };
  std::optional<PendingOutputs> rebuilt;
  try {
    rebuilt = par2::RebuildVolumes(report, targets, rebuilding, cancelled, par2::kDefaultMemoryCap, &journal);
  } catch (const plat::FileError&) {
    expectUnchanged();
    throw;
  }
  if (!rebuilt) return std::nullopt;
  expectUnchanged();
  result.mended = PublishRepaired(journal, *rebuilt, &result.before.notes);
  finish();
  return result;
}

}  // namespace engine
