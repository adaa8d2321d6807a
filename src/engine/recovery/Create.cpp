// Creating a set's recovery files: the set laid out as its packets describe
// it, the recovery slices computed (from the bytes as they pass, or by
// reading the files), then the files written as par2cmdline lays them out.
#include "engine/recovery/Create.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/digest/Crc32.h"
#include "engine/digest/FileDigests.h"
#include "engine/recovery/Combine.h"
#include "engine/recovery/Names.h"
#include "engine/recovery/SliceIo.h"
#include "platform/FileSystem.h"

namespace engine::par2 {

namespace fs = std::filesystem;

namespace {

std::string CreatorText(const CreateOptions& options)
{
  return options.creator.empty() ? "Created by Parvex version " PARVEX_VERSION "." : options.creator;
}

// Why a set of files of these names and lengths cannot have recovery data
// of these options, or empty.
std::string CheckShape(const std::vector<std::string>& names, const std::vector<uint64_t>& lengths,
                       const CreateOptions& options)
{
  if (options.sliceSize == 0 || options.sliceSize % 4 != 0) return "the slice size is not a multiple of 4 above 0";
  if (options.recoverySlices > gf16::kOrder) return "a set can have at most 65535 recovery slices";
  for (const std::string& name : names)
    if (!IsBareName(name)) return "“" + name + "” is not the bare name of a file";
  if (names.empty()) return "a set needs at least one file";
  uint64_t slices = 0;
  for (const uint64_t length : lengths) slices += SlicesOf(length, options.sliceSize);
  if (slices > gf16::kMaxInputSlices) return "a set can have at most 32768 slices: the slices are too small";
  return {};
}

// The set as its packets describe it: the files in the order of their IDs,
// empty ones outside the recovery set, and where each file's slices stand
// among the inputs.
struct SetLayout {
  std::vector<FileDescription> described;  // by file, as given
  std::vector<size_t> order;               // the files by ID
  std::vector<uint32_t> firstSlice;        // by file
  size_t inputs = 0;
  uint64_t sliceSize = 0;
  std::vector<uint8_t> mainBody;
  Md5Digest setId{};
};

// described: each file's name, length and first bytes' digest; the whole
// file's digest may come later.
SetLayout LayOut(std::vector<FileDescription> described, uint64_t sliceSize)
{
  SetLayout layout;
  for (FileDescription& d : described) d.id = FileId(d.md5First, d.length, d.name);
  layout.described = std::move(described);
  layout.sliceSize = sliceSize;
  layout.order.resize(layout.described.size());
  for (size_t i = 0; i < layout.order.size(); ++i) layout.order[i] = i;
  std::sort(layout.order.begin(), layout.order.end(),
            [&](size_t a, size_t b) { return IdLess(layout.described[a].id, layout.described[b].id); });
  MainPacket main;
  main.sliceSize = sliceSize;
  layout.firstSlice.resize(layout.described.size());
  for (const size_t i : layout.order) {
    const uint64_t length = layout.described[i].length;
    (length > 0 ? main.files : main.otherFiles).push_back(layout.described[i].id);
    layout.firstSlice[i] = uint32_t(layout.inputs);
    layout.inputs += SlicesOf(length, sliceSize);
  }
  layout.mainBody = MainBody(main);
  layout.setId = Md5::Hash(layout.mainBody.data(), layout.mainBody.size());
  return layout;
}

// The recovery files, as par2cmdline lays them out: without recovery
// slices, the critical packets once; with them, each slice followed by a
// share of as many copies of the critical packets as its count has bits.
// Then the creator packet. The critical packets, main, then the
// descriptions, then the checksums, each by file ID, are known by their
// sizes before the digests are.
class RecoveryFilesWriter {
public:
  RecoveryFilesWriter(const SetLayout& layout, const fs::path& base, const CreateOptions& options)
      : setId_(layout.setId), sliceSize_(layout.sliceSize), md5_(options.recoverySlices),
        headers_(options.recoverySlices), slots_(options.recoverySlices)
  {
    std::vector<uint64_t> sizes{kHeaderSize + layout.mainBody.size()};
    for (const size_t i : layout.order) sizes.push_back(kHeaderSize + FileDescriptionBody(layout.described[i]).size());
    for (const size_t i : layout.order)
      if (layout.described[i].length > 0)
        sizes.push_back(kHeaderSize + 16 + 20 * SlicesOf(layout.described[i].length, sliceSize_));
    criticalAt_.resize(sizes.size());
    const std::vector<uint8_t> creator = Packet(setId_, PacketType::Creator, CreatorBody(CreatorText(options)));
    const uint64_t recoveryPacket = kHeaderSize + 4 + sliceSize_;
    for (const RecoveryFilePlan& p : PlanRecoveryFiles(base, options.recoverySlices)) {
      outputs_.push_back(std::make_unique<PendingOutput>(p.name));
      if (options.permissions) outputs_.back()->Stream().SetPermissions(*options.permissions);
      const size_t output = outputs_.size() - 1;
      uint64_t at = 0;
      const auto place = [&](size_t packet) {
        criticalAt_[packet].push_back({output, at});
        at += sizes[packet];
      };
      if (p.count == 0) {
        for (size_t k = 0; k < sizes.size(); ++k) place(k);
      } else {
        uint32_t copies = 0;
        for (uint32_t t = p.count; t > 0; t >>= 1) ++copies;
        uint64_t owed = 0;
        size_t next = 0;
        for (uint32_t e = p.firstExponent; e < p.firstExponent + p.count; ++e) {
          slots_[e] = {output, at};
          at += recoveryPacket;
          for (owed += uint64_t(copies) * sizes.size(); owed >= p.count; owed -= p.count) {
            place(next);
            next = (next + 1) % sizes.size();
          }
        }
      }
      WriteAt(*outputs_.back(), at, creator.data(), creator.size());
    }
  }

  // Takes the bytes of recovery slice e from offset from on, in order.
  void Slice(size_t e, uint64_t from, const uint8_t* data, size_t n)
  {
    PendingOutput& out = *outputs_[slots_[e].output];
    if (from == 0) {
      headers_[e] = RecoverySliceHeader(setId_, uint32_t(e), sliceSize_);
      md5_[e].Update(headers_[e].data() + kSetIdAt, headers_[e].size() - kSetIdAt);
    }
    md5_[e].Update(data, n);
    WriteAt(out, slots_[e].at + headers_[e].size() + from, data, n);
    if (from + n == sliceSize_) {
      SetPacketMd5(headers_[e], md5_[e].Final());
      WriteAt(out, slots_[e].at, headers_[e].data(), headers_[e].size());
      headers_[e] = {};
    }
  }

  // Writes whole recovery slices from exponent `first` on, one for each of
  // data, as many at once as the lanes take: their packets' MD5s in the
  // lanes, each message's first block the header's end and the slice's
  // first bytes.
  void WholeSlices(uint32_t first, std::span<const uint8_t* const> data)
  {
    Md5Lanes lanes;
    const size_t head = kHeaderSize + 4 - kSetIdAt;
    if (sliceSize_ < 64 - head || data.size() > lanes.Width()) {
      for (size_t k = 0; k < data.size(); ++k) Slice(first + k, 0, data[k], sliceSize_);
      return;
    }
    uint8_t blocks[kMaxLanes][64];
    LaneBytes bytes[kMaxLanes];
    Md5Digest digests[kMaxLanes];
    for (size_t k = 0; k < data.size(); ++k) {
      headers_[first + k] = RecoverySliceHeader(setId_, uint32_t(first + k), sliceSize_);
      std::memcpy(blocks[k], headers_[first + k].data() + kSetIdAt, head);
      std::memcpy(blocks[k] + head, data[k], 64 - head);
      bytes[k] = {blocks[k], 64, false};
    }
    lanes.Update({bytes, data.size()}, {digests, data.size()});
    for (size_t k = 0; k < data.size(); ++k) bytes[k] = {data[k] + (64 - head), size_t(sliceSize_) - (64 - head), true};
    lanes.Update({bytes, data.size()}, {digests, data.size()});
    for (size_t k = 0; k < data.size(); ++k) {
      const size_t e = first + k;
      SetPacketMd5(headers_[e], digests[k]);
      PendingOutput& out = *outputs_[slots_[e].output];
      WriteAt(out, slots_[e].at, headers_[e].data(), headers_[e].size());
      WriteAt(out, slots_[e].at + headers_[e].size(), data[k], size_t(sliceSize_));
      headers_[e] = {};
    }
  }

  // Writes the critical packets, the files' digests and the slices'
  // checksums now known, and completes every file.
  std::optional<PendingOutputs> Finish(const SetLayout& layout, const std::vector<SliceChecksum>& checksums,
                                       const CancelCheck& cancelled)
  {
    std::vector<std::vector<uint8_t>> critical{Packet(setId_, PacketType::Main, layout.mainBody)};
    for (const size_t i : layout.order)
      critical.push_back(Packet(setId_, PacketType::FileDescription, FileDescriptionBody(layout.described[i])));
    for (const size_t i : layout.order) {
      const FileDescription& d = layout.described[i];
      if (d.length == 0) continue;
      SliceChecksums sums{d.id, {}};
      const auto first = checksums.begin() + layout.firstSlice[i];
      sums.slices.assign(first, first + ptrdiff_t(SlicesOf(d.length, sliceSize_)));
      critical.push_back(Packet(setId_, PacketType::SliceChecksums, SliceChecksumsBody(sums)));
    }
    for (size_t k = 0; k < critical.size(); ++k)
      for (const Slot& at : criticalAt_[k]) WriteAt(*outputs_[at.output], at.at, critical[k].data(), critical[k].size());
    for (const auto& out : outputs_) {
      if (CancelRequested(cancelled)) return std::nullopt;
      Complete(*out);
    }
    return std::move(outputs_);
  }

private:
  struct Slot {
    size_t output;
    uint64_t at;  // of the packet
  };
  Md5Digest setId_;
  uint64_t sliceSize_;
  PendingOutputs outputs_;
  std::vector<Md5> md5_;                        // of each recovery slice's packet
  std::vector<std::vector<uint8_t>> headers_;  // of the recovery slices being written
  std::vector<Slot> slots_;                     // of each recovery slice
  std::vector<std::vector<Slot>> criticalAt_;   // of each critical packet's copies
};

// Each file's digests: the whole file's many files at once unless given,
// then its first bytes'. None when cancelled.
std::optional<std::vector<FileDescription>> DescribeFiles(const std::vector<SetFile>& files,
                                                          const CancelCheck& cancelled)
{
  std::vector<FileDescription> described(files.size());
  std::vector<fs::path> unknown;
  std::vector<size_t> unknownIndex;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].md5) {
      described[i].md5 = *files[i].md5;
    } else {
      unknown.push_back(files[i].read);
      unknownIndex.push_back(i);
    }
  }
  std::optional<plat::FileError> failure;
  const Outcome outcome = DigestFiles(
      unknown,
      [&](size_t k, FileDigest result) {
        if (const auto* digest = std::get_if<Md5Digest>(&result))
          described[unknownIndex[k]].md5 = *digest;
        else if (!failure)
          failure = std::get<plat::FileError>(result);
      },
      cancelled);
  if (outcome == Outcome::Cancelled) return std::nullopt;
  if (failure) throw *failure;
  for (size_t i = 0; i < files.size(); ++i) {
    plat::FileStream stream(files[i].read, plat::FileAccess::ReadDenyWrite);
    FileDescription& d = described[i];
    d.length = uint64_t(stream.Size());
    std::vector<uint8_t> first(size_t(std::min(d.length, kFirstBytes)));
    stream.ReadFully(first.data(), first.size());
    d.md5First = Md5::Hash(first.data(), first.size());
    d.name = files[i].name;
  }
  return described;
}

}  // namespace

std::string CheckCreateOptions(const std::vector<SetFile>& files, const CreateOptions& options)
{
  std::vector<std::string> names;
  std::vector<uint64_t> lengths;
  for (const SetFile& f : files) {
    names.push_back(f.name);
    // A file that cannot be measured fails when it is read.
    if (const std::optional<plat::FileState> state = plat::StateOf(f.read)) lengths.push_back(uint64_t(state->size));
  }
  return CheckShape(names, lengths, options);
}

std::optional<PendingOutputs> CreateRecoveryFiles(const std::vector<SetFile>& files, const fs::path& base,
                                                  const CreateOptions& options, const ProgressFn& progress,
                                                  const CancelCheck& cancelled)
{
  if (const std::string why = CheckCreateOptions(files, options); !why.empty()) throw std::invalid_argument(why);
  std::optional<std::vector<FileDescription>> described = DescribeFiles(files, cancelled);
  if (!described) return std::nullopt;
  const SetLayout layout = LayOut(std::move(*described), options.sliceSize);
  std::vector<fs::path> paths;
  for (const SetFile& f : files) paths.push_back(f.read);
  std::vector<SliceSource> inputs;
  int64_t inputBytes = 0;
  for (const size_t i : layout.order) {
    const uint64_t length = layout.described[i].length;
    for (uint64_t at = 0; at < length; at += layout.sliceSize)
      inputs.push_back({i, at, std::min(layout.sliceSize, length - at)});
    inputBytes += int64_t(length);
  }
  RecoveryFilesWriter writer(layout, base, options);

  // The recovery slices and the input slices' checksums in one read of the
  // inputs when the slices fit under the cap; else the checksums first.
  const uint32_t recovery = options.recoverySlices;
  std::vector<SliceChecksum> checksums(inputs.size());
  const CombinePlan plan = PlanCombine(recovery, layout.sliceSize, options.memoryCap);
  ReadProgress read(progress, inputBytes * int64_t(plan.whole ? 1 : 1 + plan.groups));
  SliceReader reader(paths);
  SliceHasher hasher(checksums, layout.sliceSize);
  Combination c;
  c.inputs = std::move(inputs);
  c.sliceSize = layout.sliceSize;
  c.tap = [&](Tasks& tasks, size_t first, size_t count, uint64_t from, size_t n, const uint8_t* in, size_t stride) {
    hasher.AddTasks(tasks, first, count, from, n, in, stride);
  };
  if (!plan.whole && !Combine(reader, c, options.memoryCap, read, cancelled)) return std::nullopt;
  if (recovery > 0 || plan.whole) {
    if (!plan.whole) c.tap = {};
    c.outputs = recovery;
    c.coefficient = [](size_t o, size_t i) { return InputCoefficient(i, uint32_t(o)); };
    c.sink = [&](size_t o, uint64_t from, const uint8_t* data, size_t n) { writer.Slice(o, from, data, n); };
    if (!Combine(reader, c, options.memoryCap, read, cancelled)) return std::nullopt;
  }
  return writer.Finish(layout, checksums, cancelled);
}

namespace {

// The files as their descriptions begin: their IDs' parts, and the whole
// files' digests once they are known (md5s, in order, when not empty).
std::vector<FileDescription> Described(const std::vector<FileToCome>& files, const std::vector<Md5Digest>& md5s)
{
  std::vector<FileDescription> described;
  for (size_t i = 0; i < files.size(); ++i) {
    FileDescription d;
    d.name = files[i].name;
    d.length = files[i].length;
    d.md5First = files[i].md5First;
    if (!md5s.empty()) d.md5 = md5s.at(i);
    described.push_back(std::move(d));
  }
  return described;
}

}  // namespace

// What passes together and belongs to one input slice.
struct OnePassRecovery::Segment {
  uint32_t input;
  uint64_t within;  // from the slice's start
  const uint8_t* data;
  size_t n;
  bool ends;  // the slice's bytes end with these
  bool full;  // the slice is a whole slice size long
};

bool OnePassRecovery::Fits(const CreateOptions& options)
{
  return uint64_t(options.recoverySlices) * options.sliceSize <= options.memoryCap;
}

OnePassRecovery::OnePassRecovery(std::vector<FileToCome> files, const CreateOptions& options)
    : files_(std::move(files)), options_(options), isa_(ActiveGfIsa())
{
  std::vector<std::string> names;
  std::vector<uint64_t> lengths;
  for (const FileToCome& f : files_) {
    names.push_back(f.name);
    lengths.push_back(f.length);
  }
  if (const std::string why = CheckShape(names, lengths, options); !why.empty()) throw std::invalid_argument(why);
  const SetLayout layout = LayOut(Described(files_, {}), options.sliceSize);
  firstSlice_ = layout.firstSlice;
  inputs_ = layout.inputs;
  recovery_ = std::make_unique<plat::ZeroedMemory>(size_t(BytesToWrite()));
  checksums_.resize(inputs_);
  crcs_.resize(inputs_);
  single_.resize(inputs_);
  laneOf_.assign(inputs_, -1);
  laneFree_.assign(lanes_.Width(), true);
  multipliers_.resize(std::min<size_t>(options.recoverySlices, kOutputsAtOnce) * kBatch);
}

OnePassRecovery::~OnePassRecovery() = default;

uint64_t OnePassRecovery::BytesToWrite() const
{
  return uint64_t(options_.recoverySlices) * options_.sliceSize;
}

void OnePassRecovery::Add(std::span<const PassingBytes> bytes)
{
  const uint64_t sliceSize = options_.sliceSize;
  std::vector<Segment> segments;
  for (const PassingBytes& b : bytes) {
    const uint64_t length = files_[b.piece].length;
    for (uint64_t at = uint64_t(b.at), end = uint64_t(b.at) + b.n; at < end;) {
      const uint64_t s = at / sliceSize, within = at % sliceSize;
      const uint64_t sliceEnd = std::min((s + 1) * sliceSize, length);
      const size_t n = size_t(std::min(end, sliceEnd) - at);
      segments.push_back({uint32_t(firstSlice_[b.piece] + s), within, b.data + (at - uint64_t(b.at)), n, at + n == sliceEnd,
                          sliceEnd - s * sliceSize == sliceSize});
      at += n;
    }
  }
  // Segments at the same place of their slices go into the outputs
  // together, a batch at a time.
  std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
    return a.within != b.within ? a.within < b.within : a.n < b.n;
  });
  for (size_t g = 0; g < segments.size();) {
    size_t end = g + 1;
    while (end < segments.size() && end - g < kBatch && segments[end].within == segments[g].within &&
           segments[end].n == segments[g].n)
      ++end;
    AddGroup(std::span(segments).subspan(g, end - g));
    g = end;
  }
}

void OnePassRecovery::AddGroup(std::span<const Segment> group)
{
  const uint64_t sliceSize = options_.sliceSize;
  const size_t outputs = options_.recoverySlices;
  const bool ownLayout = HasOwnLayout(isa_);
  // The inputs go in as words over a stretch that the layout's blocks tile
  // as they tile the whole slice, padded with zeros, which add nothing.
  const uint64_t align = ownLayout ? 128 : 2;
  const uint64_t begin = group[0].within / align * align;
  const uint64_t end = std::min((group[0].within + group[0].n + align - 1) / align * align, sliceSize);
  const size_t span = size_t(end - begin);
  const bool padded = begin != group[0].within || end != group[0].within + group[0].n;
  const uint8_t* in[kBatch];
  if (ownLayout || padded) {
    laid_.resize(std::max(laid_.size(), kBatch * span));
    if (padded && ownLayout) pad_.resize(std::max(pad_.size(), span));
    for (size_t b = 0; b < group.size(); ++b) {
      uint8_t* to = laid_.data() + b * span;
      const uint8_t* from = group[b].data;
      if (padded) {
        uint8_t* p = ownLayout ? pad_.data() : to;
        std::memset(p, 0, span);
        std::memcpy(p + (group[b].within - begin), group[b].data, group[b].n);
        from = p;
      }
      if (ownLayout) ToOwnLayout(isa_, from, to, span);
      in[b] = to;
    }
  } else {
    for (size_t b = 0; b < group.size(); ++b) in[b] = group[b].data;
  }
  // A block of outputs at a time, so that their multipliers' tables stay
  // few however many recovery slices there are. The slices' checksums go
  // first, each a task that runs long, so that the products' short parts
  // fill in around them.
  for (size_t o0 = 0; o0 == 0 || o0 < outputs; o0 += kOutputsAtOnce) {
    const size_t block = std::min(kOutputsAtOnce, outputs - o0);
    for (size_t o = 0; o < block; ++o)
      for (size_t b = 0; b < group.size(); ++b)
        multipliers_[o * kBatch + b] = GfMultiplier(InputCoefficient(group[b].input, uint32_t(o0 + o)), isa_);
    Tasks tasks;
    if (o0 == 0) {
      tasks.push_back([this, group] { HashSlices(group); });
      tasks.push_back([this, group] {
        for (const Segment& s : group) crcs_[s.input] = Crc32(crcs_[s.input], s.data, s.n);
      });
    }
    std::vector<uint8_t*> out(block);
    for (size_t o = 0; o < block; ++o) out[o] = Slice(o0 + o) + begin;
    AddBatchTasks(tasks, std::move(out), {in, group.size()}, multipliers_, span);
    workers_.Start(std::move(tasks));
    workers_.Wait();
  }
  EndSlices(group);
}

void OnePassRecovery::HashSlices(std::span<const Segment> group)
{
  // Lanes take whole blocks but at a message's end.
  const bool blocks = options_.sliceSize % 64 == 0;
  LaneBytes bytes[kMaxLanes];
  bool laned = false;
  for (const Segment& s : group) {
    int& lane = laneOf_[s.input];
    if (s.within == 0 && s.full && blocks) {
      const auto free = std::find(laneFree_.begin(), laneFree_.end(), true);
      if (free != laneFree_.end()) {
        lane = int(free - laneFree_.begin());
        *free = false;
        lanes_.Start(size_t(lane));
      }
    }
    if (lane >= 0) {
      bytes[lane] = {s.data, s.n, s.ends};
      laned = true;
    } else {
      if (!single_[s.input]) single_[s.input] = std::make_unique<Md5>();
      single_[s.input]->Update(s.data, s.n);
    }
  }
  if (laned) lanes_.Update({bytes, lanes_.Width()}, {laneDigests_, lanes_.Width()});
}

void OnePassRecovery::EndSlices(std::span<const Segment> group)
{
  const uint64_t sliceSize = options_.sliceSize;
  for (const Segment& s : group) {
    if (!s.ends) continue;
    // A short slice is checked as if padded with zeros to the slice size.
    const uint64_t pad = sliceSize - (s.within + s.n);
    SliceChecksum& sum = checksums_[s.input];
    sum.crc = pad > 0 ? Crc32Zeros(crcs_[s.input], pad) : crcs_[s.input];
    if (int& lane = laneOf_[s.input]; lane >= 0) {
      sum.md5 = laneDigests_[lane];
      laneFree_[size_t(lane)] = true;
      lane = -1;
    } else {
      AddZeros(*single_[s.input], pad);
      sum.md5 = single_[s.input]->Final();
      single_[s.input].reset();
    }
  }
}

std::optional<PendingOutputs> OnePassRecovery::Write(const std::vector<Md5Digest>& md5s, const fs::path& base,
                                                     const ProgressFn& progress, const CancelCheck& cancelled)
{
  const uint64_t sliceSize = options_.sliceSize;
  const SetLayout layout = LayOut(Described(files_, md5s), sliceSize);
  RecoveryFilesWriter writer(layout, base, options_);
  ReadProgress written(progress, int64_t(BytesToWrite()));
  const size_t width = Md5Lanes().Width();
  const size_t slices = options_.recoverySlices;
  for (size_t e0 = 0; e0 < slices; e0 += width) {
    if (CancelRequested(cancelled)) return std::nullopt;
    const size_t count = std::min(width, slices - e0);
    Tasks tasks;
    const uint8_t* data[kMaxLanes];
    for (size_t k = 0; k < count; ++k) {
      uint8_t* slice = Slice(e0 + k);
      data[k] = slice;
      tasks.push_back([this, slice, sliceSize] { FromOwnLayout(isa_, slice, size_t(sliceSize)); });
    }
    workers_.Start(std::move(tasks));
    workers_.Wait();
    writer.WholeSlices(uint32_t(e0), {data, count});
    written.Add(count * sliceSize);
  }
  recovery_.reset();
  return writer.Finish(layout, checksums_, cancelled);
}

}  // namespace engine::par2
