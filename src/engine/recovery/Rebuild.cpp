// Rebuilding lost slices: the equations solved for them, then their bytes
// computed from what is intact, in one read of it.
#include "engine/recovery/Rebuild.h"

#include <algorithm>
#include <stdexcept>

#include "engine/digest/FileHash.h"
#include "engine/recovery/Gf16.h"
#include "engine/files/Journal.h"
#include "engine/recovery/Par2Format.h"
#include "engine/recovery/Combine.h"
#include "engine/recovery/SliceIo.h"

namespace engine::par2 {

namespace fs = std::filesystem;

namespace {

// The most recovery slices beyond the needed ones that a rebuild tries
// when the first choice leaves its equations dependent.
constexpr size_t kSpareRows = 32;

}  // namespace

namespace {

// The rebuild's equations solved: each lost slice as a sum of products of
// the present input slices and the recovery slices used.
struct Solution {
  // Only rows with a nonzero multiplier for some lost slice, so that a recovery slice that adds
  // nothing is not read.
  std::vector<size_t> rows;                  // indices into SetReport::recovery
  std::vector<std::vector<uint16_t>> input;  // [lost][input slice]: 0 for the lost ones
  std::vector<std::vector<uint16_t>> row;    // [lost][row]
};

// Gaussian elimination on the constants of the lost slices in the recovery
// slices' sums. None when the rows tried are dependent.
std::optional<Solution> Solve(const SetReport& report, const std::vector<uint32_t>& lost, size_t inputs,
                              size_t rowCount)
{
  // Works on two matrices side by side: a, the constants of the lost slices, and aug, which starts
  // as the identity. Each row operation is done to both, so once the top of a is the identity, row
  // k of aug tells which multiples of the recovery slices give lost slice k. With fewer rows than
  // lost slices some column finds no pivot, and the result is none.
  const size_t m = lost.size();
  // Rows of words, so that the multiply-add does the row operations.
  std::vector<std::vector<uint16_t>> a(rowCount, std::vector<uint16_t>(m));
  std::vector<std::vector<uint16_t>> aug(rowCount, std::vector<uint16_t>(rowCount, 0));
  const auto addRow = [](std::vector<uint16_t>& dst, const std::vector<uint16_t>& src, uint16_t f) {
    MultiplyAdd(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), src.size() * 2, f);
  };
  // The multiply-add can only add to its destination, so scaling means adding the multiple to a
  // row of zeros and swapping that in.
  const auto scaleRow = [&](std::vector<uint16_t>& row, uint16_t f) {
    std::vector<uint16_t> scaled(row.size(), 0);
    addRow(scaled, row, f);
    row.swap(scaled);
  };
  for (size_t r = 0; r < rowCount; ++r) {
    const uint32_t e = report.recovery[r].exponent;
    for (size_t k = 0; k < m; ++k) a[r][k] = InputCoefficient(lost[k], e);
    aug[r][r] = 1;
  }
  for (size_t k = 0; k < m; ++k) {
    size_t p = k;
    while (p < rowCount && a[p][k] == 0) ++p;
    // No row left has this lost slice in it independently of the earlier ones. RebuildSlices then
    // tries again with one more recovery slice.
    if (p == rowCount) return std::nullopt;
    std::swap(a[p], a[k]);
    std::swap(aug[p], aug[k]);
    const uint16_t inv = gf16::Inverse(a[k][k]);
    scaleRow(a[k], inv);
    scaleRow(aug[k], inv);
    // Clears the column above the pivot as well as below, so no back substitution is needed. The
    // pivot is 1 by now and addition is XOR, so adding f times row k turns a[r][k] into f ^ f = 0.
    for (size_t r = 0; r < rowCount; ++r) {
      if (r == k || a[r][k] == 0) continue;
      const uint16_t f = a[r][k];
      addRow(a[r], a[k], f);
      addRow(aug[r], aug[k], f);
    }
  }
  Solution s;
  for (size_t r = 0; r < rowCount; ++r) {
    bool used = false;
    // The columns of aug keep the original numbers of the recovery slices even though its rows
    // were swapped, so r indexes report.recovery directly. Rows of aug from m on belong to spare
    // equations and are ignored.
    for (size_t k = 0; k < m && !used; ++k) used = aug[k][r] != 0;
    if (used) s.rows.push_back(r);
  }
  // lost k = sum over rows r of aug[k][r] * (recovery r + sum over present
  // i of c_i^e_r * input i): the inputs' coefficients as rows of words.
  std::vector<bool> isLost(inputs, false);
  for (const uint32_t l : lost) isLost[l] = true;
  s.input.assign(m, std::vector<uint16_t>(inputs, 0));
  s.row.assign(m, std::vector<uint16_t>(s.rows.size()));
  std::vector<uint16_t> powers(inputs);
  for (size_t j = 0; j < s.rows.size(); ++j) {
    // A recovery slice also contains the present inputs, which must be cancelled out. Their
    // constants for this exponent, times the row's multiplier, are added to each lost slice's
    // input coefficients; the lost inputs stay at 0.
    const uint32_t e = report.recovery[s.rows[j]].exponent;
    for (size_t i = 0; i < inputs; ++i)
      powers[i] = isLost[i] ? 0 : InputCoefficient(i, e);
    for (size_t k = 0; k < m; ++k) {
      s.row[k][j] = aug[k][s.rows[j]];
      // Little-endian words on every target, as the multiply-add takes them.
      MultiplyAdd(reinterpret_cast<uint8_t*>(s.input[k].data()), reinterpret_cast<const uint8_t*>(powers.data()),
                  inputs * 2, s.row[k][j]);
    }
  }
  return s;
}

// The volumes that are not whole, in the order of their names.
std::vector<fs::path> NotWhole(const SetReport& report)
{
  std::vector<fs::path> list;
  for (const VolumeReport& v : report.volumes)
    if (!v.badSlices.empty() || v.state != VolumeState::Whole) list.push_back(v.path);
  std::sort(list.begin(), list.end());
  return list;
}

// Names the first recovery file in the refusal, or the folder when the set has none, and lists all
// volumes that are not whole.
[[noreturn]] void TooFew(const SetReport& report, uint64_t more)
{
  const fs::path first = report.recoveryFiles.empty() ? report.folder : report.recoveryFiles.front();
  const std::vector<fs::path> lost = NotWhole(report);
  throw Refusal(first, Refused::CannotRecover,
                Format(TrN("The recovery files cannot rebuild %1: %2 more recovery slice is needed.",
                           "The recovery files cannot rebuild %1: %2 more recovery slices are needed.", more),
                       {QuotedList(lost), std::to_string(more)}));
}

}  // namespace

// Numbers the slices of all volumes in one sequence, solves for the lost ones, then has Combine
// read the intact slices and the chosen recovery slices and hand the results to sink. False means
// that it was cancelled; too few usable recovery slices throw a Refusal. The order of badSlices
// must be ascending, as it is searched by halving.
bool RebuildSlices(SetReport& report, const std::vector<VolumeSource>& sources, const RebuiltSink& sink,
                   const ProgressFn& progress, const CancelCheck& cancelled, uint64_t memoryCap,
                   bool checkRecoveryFirst)
{
  const uint64_t sliceSize = report.sliceSize;
  // Every lost slice is solved for, whichever volumes are written.
  std::vector<uint32_t> lost;
  std::vector<uint32_t> firstSlice;
  uint32_t inputs = 0;
  for (const VolumeReport& v : report.volumes) {
    // The number of the volume's first slice in the whole set: after volumes of 3 and 2 slices the
    // third begins at 5, and slice 1 of the second volume is input 4.
    firstSlice.push_back(inputs);
    for (const uint32_t s : v.badSlices) lost.push_back(inputs + s);
    inputs += v.slices;
  }
  // Nothing is lost, so no recovery slice is needed and sink is not called.
  if (lost.empty()) return true;
  if (report.SlicesShort() > 0) TooFew(report, report.SlicesShort());
  // The recovery slices used are read whole first, when asked: a damaged
  // one is passed over for the next.
  const size_t wanted = std::min(report.recovery.size(), lost.size() + kSpareRows);
  ReadProgress read(progress, 0);
  if (checkRecoveryFirst) {
    const uint64_t packet = kHeaderSize + 4 + sliceSize;
    read.AddToTotal(wanted * packet);
    if (!CheckRecoverySlices(report, wanted, {}, cancelled)) return false;
    read.Add(wanted * packet);
    // Asked a second time because the check may have turned up damaged recovery slices and left
    // too few.
    if (report.SlicesShort() > 0) TooFew(report, report.SlicesShort());
  }
  // Solve takes its rows from the front of report.recovery, so this count serves only while the
  // checked slices stand first there.
  const size_t usable =
      checkRecoveryFirst ? size_t(std::count_if(report.recovery.begin(), report.recovery.end(),
                                                [](const RecoverySliceAt& r) { return r.checked; }))
                         : report.recovery.size();
  std::optional<Solution> solution;
  // Begins with as many equations as unknowns and adds one row after each failure. With 3 lost
  // slices and 5 usable recovery slices it tries 3, 4 and 5 rows.
  for (size_t rows = lost.size(); !solution && rows <= std::min(usable, lost.size() + kSpareRows); ++rows)
    solution = Solve(report, lost, inputs, rows);
  if (!solution) TooFew(report, 1);

  std::vector<fs::path> paths;
  std::vector<plat::FileStream*> open;
  std::vector<SliceSource> inputsRead;
  std::vector<size_t> sourceInput;  // the input slice of each source, or the row past inputs
  for (size_t vi = 0; vi < report.volumes.size(); ++vi) {
    const VolumeReport& v = report.volumes[vi];
    // A volume without an intact slice has nothing to read, and its file may not exist, so it must
    // not get into paths.
    if (v.badSlices.size() == v.slices) continue;
    paths.push_back(sources.at(vi).file);
    open.push_back(sources.at(vi).open);
    for (uint32_t s = 0; s < v.slices; ++s) {
      if (std::binary_search(v.badSlices.begin(), v.badSlices.end(), s)) continue;
      const uint64_t at = uint64_t(s) * sliceSize;
      // A volume's last slice may be short: with a length of 2500 and slices of 1000, slice 2
      // starts at 2000 and has 500 bytes to read. The source's own offset is added because the
      // volume may begin further on in its file.
      inputsRead.push_back({paths.size() - 1, sources[vi].at + at, std::min(sliceSize, v.length - at)});
      sourceInput.push_back(firstSlice[vi] + s);
    }
  }
  for (size_t j = 0; j < solution->rows.size(); ++j) {
    const RecoverySliceAt& r = report.recovery[solution->rows[j]];
    paths.push_back(r.file);
    open.push_back(nullptr);
    inputsRead.push_back({paths.size() - 1, r.offset, sliceSize});
    // Numbers from inputs up stand for recovery slices, which lets the coefficient function tell
    // the two kinds apart.
    sourceInput.push_back(inputs + j);
  }
  // Which volume and slice each lost slice is.
  std::vector<std::pair<size_t, uint32_t>> place;
  // Walks the volumes in the same order as the loop that filled lost, so that place[k] belongs to
  // lost[k].
  for (size_t vi = 0; vi < report.volumes.size(); ++vi)
    for (const uint32_t s : report.volumes[vi].badSlices) place.emplace_back(vi, s);

  const CombinePlan plan = PlanCombine(lost.size(), sliceSize, memoryCap);
  // Counts each source once for every group of the plan, a short last slice as a full one.
  read.AddToTotal(plan.groups * inputsRead.size() * sliceSize);
  SliceReader reader(std::move(paths), std::move(open));
  Combination c;
  c.inputs = std::move(inputsRead);
  c.outputs = lost.size();
  c.sliceSize = sliceSize;
  c.coefficient = [&](size_t k, size_t source) {
    const size_t i = sourceInput[source];
    return i < inputs ? solution->input[k][i] : solution->row[k][i - inputs];
  };
  c.sink = [&](size_t k, uint64_t from, const uint8_t* data, size_t n) {
    const auto [vi, s] = place[k];
    const uint64_t at = uint64_t(s) * sliceSize + from, length = report.volumes[vi].length;
    // The zeros that pad a volume's last slice are computed too but must not reach sink, or the
    // volume would grow. For a length of 2500, a block of 1000 bytes at 2000 is cut to 500.
    if (at < length) sink(vi, at, data, size_t(std::min<uint64_t>(n, length - at)));
  };
  return Combine(reader, c, memoryCap, read, cancelled);
}

// Each row gets a buffer of one slice, which make_unique fills with zeros. Add relies on that,
// since it only adds to the sums.
Syndromes::Syndromes(const SetReport& report, size_t rows) : report_(report), rows_(rows)
{
  uint32_t inputs = 0;
  for (const VolumeReport& v : report.volumes) {
    firstSlice_.push_back(inputs);
    inputs += v.slices;
  }
  for (size_t r = 0; r < rows; ++r) sums_.push_back(std::make_unique<uint8_t[]>(report.sliceSize));
}

// Adds a piece of a volume to every row's sum as it passes by, so that the volumes need not be
// read again. The pieces may come in any order, but each byte only once: the sums are XORs, and a
// byte added twice cancels itself. Pieces must start at even offsets, or the 16-bit words would be
// split.
void Syndromes::Add(size_t volume, uint64_t at, const uint8_t* data, size_t n)
{
  const uint64_t sliceSize = report_.sliceSize;
  const VolumeReport& v = report_.volumes[volume];
  while (n > 0) {
    const uint64_t s = at / sliceSize, within = at % sliceSize;
    // Cuts the data at slice ends, as each slice has its own constants: with slices of 1000, 300
    // bytes at 900 become 100 for slice 0 and 200 for slice 1.
    const size_t length = size_t(std::min<uint64_t>(n, sliceSize - within));
    if (!std::binary_search(v.badSlices.begin(), v.badSlices.end(), uint32_t(s))) {
      const uint32_t input = firstSlice_[volume] + uint32_t(s);
      // Words; only a volume's last byte may stand alone, its pair a zero.
      const size_t even = length & ~size_t(1);
      // A length of 7 is added as 6 bytes and then the pair of the seventh and a zero, which is
      // how the zero-padded slice reads.
      const uint8_t pair[2] = {length > even ? data[even] : uint8_t(0), 0};
      for (size_t r = 0; r < rows_; ++r) {
        const uint32_t e = report_.recovery[r].exponent;
        const GfMultiplier m(InputCoefficient(input, e), ActiveGfIsa());
        m.MultiplyAdd(sums_[r].get() + within, data, even);
        if (length > even) m.MultiplyAdd(sums_[r].get() + within + even, pair, 2);
      }
    }
    at += length;
    data += length;
    n -= length;
  }
}

// Needs every intact slice to have gone through Add first, and works once: it changes the sums in
// place, and a second call would add the stored slices again. False means cancelled, more lost
// slices than rows, or dependent equations, so the caller cannot tell these apart by the result.
bool Syndromes::Rebuild(const SetReport& report, const RebuiltSink& sink, const CancelCheck& cancelled)
{
  const uint64_t sliceSize = report.sliceSize;
  std::vector<uint32_t> lost;
  std::vector<std::pair<size_t, uint32_t>> place;
  for (size_t vi = 0; vi < report.volumes.size(); ++vi)
    for (const uint32_t s : report.volumes[vi].badSlices) {
      lost.push_back(firstSlice_[vi] + s);
      place.emplace_back(vi, s);
    }
  // More unknowns than equations cannot be solved.
  if (lost.size() > rows_) return false;
  // What the stored slices add: the lost slices' share of each.
  std::vector<uint8_t> stored(size_t(std::min<uint64_t>(sliceSize, kReadChunk)));
  for (size_t r = 0; r < rows_; ++r) {
    plat::FileStream file(report.recovery[r].file, plat::FileAccess::ReadDenyWrite);
    file.Seek(int64_t(report.recovery[r].offset));
    for (uint64_t at = 0; at < sliceSize;) {
      if (CancelRequested(cancelled)) return false;
      const size_t n = size_t(std::min<uint64_t>(stored.size(), sliceSize - at));
      file.ReadFully(stored.data(), n);
      uint8_t* sum = sums_[r].get() + at;
      // A stored recovery slice is the sum over all inputs. XOR with the sum over the present ones
      // leaves just the lost slices' part.
      for (size_t i = 0; i < n; ++i) sum[i] ^= stored[i];
      at += n;
    }
  }
  const uint32_t inputs = firstSlice_.empty() ? 0 : firstSlice_.back() + report.volumes.back().slices;
  const std::optional<Solution> solution = Solve(report, lost, inputs, rows_);
  if (!solution) return false;
  std::vector<uint8_t> out(sliceSize);
  for (size_t k = 0; k < lost.size(); ++k) {
    if (CancelRequested(cancelled)) return false;
    // The buffer is reused for each lost slice, and the multiply-add would otherwise add to the
    // one before.
    std::fill(out.begin(), out.end(), uint8_t(0));
    // Only the row multipliers are used; the solution's input coefficients are not needed, since
    // the present slices are already out of the sums.
    for (size_t j = 0; j < solution->rows.size(); ++j)
      GfMultiplier(solution->row[k][j], ActiveGfIsa()).MultiplyAdd(out.data(), sums_[solution->rows[j]].get(), sliceSize);
    const auto [vi, s] = place[k];
    const uint64_t at = uint64_t(s) * sliceSize, length = report.volumes[vi].length;
    if (at < length) sink(vi, at, out.data(), size_t(std::min<uint64_t>(sliceSize, length - at)));
  }
  return true;
}

// Fills one pending output for each target in two passes, first with the intact slices of the old
// volume, then with the rebuilt ones, and checks each against its recorded MD5. None means
// cancelled. The files returned still have their temporary names; putting them in place is left to
// the caller.
std::optional<PendingOutputs> RebuildVolumes(SetReport& report, const std::vector<RebuildTarget>& targets,
                                             const ProgressFn& progress, const CancelCheck& cancelled,
                                             uint64_t memoryCap, Journal* journal)
{
  const uint64_t sliceSize = report.sliceSize;
  if (report.SlicesShort() > 0) TooFew(report, report.SlicesShort());
  // Outputs: the intact slices of a damaged volume copied, the lost ones
  // rebuilt in place.
  PendingOutputs outputs;
  // SIZE_MAX marks a volume that is not a target. Its lost slices are still solved for, but the
  // sink drops their bytes.
  std::vector<size_t> outputOf(report.volumes.size(), SIZE_MAX);
  ReadProgress read(progress, 0);
  for (const RebuildTarget& t : targets) {
    const VolumeReport& v = report.volumes.at(t.volume);
    if (v.state == VolumeState::Whole && v.badSlices.empty()) throw std::invalid_argument("a whole volume needs no rebuild");
    // A bad last slice counts as a full one here, so the product can exceed the length: 3 bad
    // slices of 1000 in a volume of 2500 make 3000, and without the min the subtraction would wrap
    // around.
    if (v.state != VolumeState::Missing) read.AddToTotal(v.length - std::min(v.length, v.badSlices.size() * sliceSize));
  }
  for (const RebuildTarget& t : targets) {
    const VolumeReport& v = report.volumes.at(t.volume);
    outputs.push_back(std::make_unique<PendingOutput>(t.finalName, journal));
    outputOf[t.volume] = outputs.size() - 1;
    PendingOutput& out = *outputs.back();
    if (t.permissions) out.Stream().SetPermissions(*t.permissions);
    // There is no old file to copy from.
    if (v.state == VolumeState::Missing) continue;
    plat::FileStream old(v.path, plat::FileAccess::ReadDenyWrite);
    for (uint32_t s = 0; s < v.slices; ++s) {
      if (std::binary_search(v.badSlices.begin(), v.badSlices.end(), s)) continue;
      if (CancelRequested(cancelled)) return std::nullopt;
      const uint64_t at = uint64_t(s) * sliceSize, n = std::min(sliceSize, v.length - at);
      old.Seek(int64_t(at));
      try {
        // Writes at the slice's own offset and leaves gaps where slices are lost, which the sink
        // fills later.
        out.Stream().Seek(int64_t(at));
        out.Stream().CopyFrom(old, int64_t(n), cancelled);
      } catch (const plat::CopyStopped&) {
        return std::nullopt;
      } catch (const plat::FileError& failure) {
        throw out.NamedForUser(failure);
      }
      read.Add(n);
    }
  }
  std::vector<VolumeSource> sources;
  // One entry for every volume, target or not, because RebuildSlices looks sources up by volume
  // index and reads intact slices from all of them.
  for (const VolumeReport& v : report.volumes) sources.push_back({v.path, nullptr, 0});
  const bool done = RebuildSlices(
      report, sources,
      [&](size_t vi, uint64_t at, const uint8_t* data, size_t n) {
        if (outputOf[vi] != SIZE_MAX) WriteAt(*outputs[outputOf[vi]], at, data, n);
      },
      read.Step(), cancelled, memoryCap);
  if (!done) return std::nullopt;

  // A rebuilt volume that differs from its record would be worse than none.
  for (size_t ti = 0; ti < targets.size(); ++ti) {
    // The outputs were made in the order of targets, so ti serves for both.
    PendingOutput& out = *outputs[ti];
    Complete(out);
    if (CancelRequested(cancelled)) return std::nullopt;
    const VolumeReport& v = report.volumes[targets[ti].volume];
    Md5 md5;
    HashFile(out.TempName(), md5);
    if (md5.Final() != v.md5)
      throw Refusal(out.FinalName(), Refused::CannotRecover,
                    Format(Tr("The recovery files rebuilt %1 wrong: they disagree with it."), {Quoted(out.FinalName())}));
  }
  return outputs;
}

}  // namespace engine::par2
