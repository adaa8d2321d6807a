// Reading a set's recovery files, whatever their state, and checking the
// set against them.
#include "engine/recovery/Verify.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/digest/FileDigests.h"
#include "engine/recovery/Gf16.h"
#include "engine/recovery/Names.h"
#include "engine/recovery/SliceIo.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace engine::par2 {

namespace fs = std::filesystem;

namespace {

// The longest packet body other than a recovery slice that is read: far
// more than the checksums of a set's most slices take.
constexpr uint64_t kMaxKeptBody = uint64_t(16) << 20;

}  // namespace

uint64_t SetReport::BadSlices() const
{
  uint64_t bad = 0;
  for (const VolumeReport& v : volumes) bad += v.badSlices.size();
  return bad;
}

// Each lost slice takes one recovery slice to solve, so 5 bad slices with 3 recovery slices are 2
// short. The answer can grow after CheckRecoverySlices, which drops damaged recovery slices from
// the list.
uint64_t SetReport::SlicesShort() const
{
  const uint64_t bad = BadSlices();
  return bad > recovery.size() ? bad - recovery.size() : 0;
}

// The pointer leads into volumes and holds only while that vector is not changed; null when no
// volume bears exactly this name.
const VolumeReport* SetReport::Described(const std::string& name) const
{
  for (const VolumeReport& v : volumes)
    if (v.name == name) return &v;
  return nullptr;
}

namespace {

// The packets of one recovery set, gathered from its files.
struct SetPackets {
  std::optional<MainPacket> main;
  // Both maps are keyed by the file ID that the main packet lists, which is how ReadRecoveryFiles
  // joins a description to its checksums.
  std::map<Md5Digest, FileDescription> descriptions;
  std::map<Md5Digest, SliceChecksums> checksums;
  // Keyed by exponent, so a slice stored twice counts once and the report lists the slices in
  // rising order of exponent.
  std::map<uint32_t, RecoverySliceAt> recovery;
  // Kept until all files are scanned, because a recovery slice can come before the main packet
  // that tells the slice size.
  std::map<uint32_t, uint64_t> recoveryLength;  // of each slice's data
  std::vector<fs::path> files;
  size_t packets = 0;
};

// The offset of the next magic at or after from, or none.
std::optional<uint64_t> FindMagic(plat::FileStream& stream, uint64_t from, uint64_t size)
{
  std::vector<uint8_t> buf(kReadChunk);
  for (uint64_t at = from; at + kMagic.size() <= size;) {
    const size_t n = size_t(std::min<uint64_t>(buf.size(), size - at));
    stream.Seek(int64_t(at));
    stream.ReadFully(buf.data(), n);
    const auto hit = std::search(buf.begin(), buf.begin() + ptrdiff_t(n), kMagic.begin(), kMagic.end());
    if (hit != buf.begin() + ptrdiff_t(n)) return at + uint64_t(hit - buf.begin());
    if (at + n == size) break;
    // Steps back by one byte less than the magic, so one that straddles two chunks is found whole
    // in the second, and none is found twice.
    at += n - (kMagic.size() - 1);  // a magic across the boundary
  }
  return std::nullopt;
}

// Whether the packet at `at`, its header's bytes read and parsed, is whole:
// its MD5 over what follows the set ID. Its body, when kept, goes into body.
bool PacketIsWhole(plat::FileStream& stream, uint64_t at, const uint8_t* header, const PacketHeader& parsed,
                   std::vector<uint8_t>* body, const std::function<void(uint64_t)>& read)
{
  const uint64_t length = parsed.length;
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(kReadChunk, length)));
  Md5 md5;
  // The hash begins at the set ID: the header fields before it, the packet's MD5 among them, are
  // not covered. The caller has this part in memory already, so the stream is read from the body
  // on.
  md5.Update(header + kSetIdAt, kHeaderSize - kSetIdAt);
  stream.Seek(int64_t(at + kHeaderSize));
  for (uint64_t done = kHeaderSize; done < length;) {
    const size_t n = size_t(std::min<uint64_t>(buf.size(), length - done));
    stream.ReadFully(buf.data(), n);
    md5.Update(buf.data(), n);
    if (body) body->insert(body->end(), buf.begin(), buf.begin() + ptrdiff_t(n));
    done += n;
    // Reports the offset in the file that the check has reached, not the size of the piece;
    // CheckRecoverySlices turns it into increments.
    if (read) read(at + done);
  }
  return md5.Final() == parsed.packetMd5;
}

// Reads every packet of file whose packet MD5 holds into sets, by set ID,
// and skips what does not; a recovery slice is only found, its packet
// checked when it is used. False when cancelled.
bool ScanFile(const fs::path& file, std::map<Md5Digest, SetPackets>& sets, std::set<Md5Digest>& seen,
              const CancelCheck& cancelled)
{
  plat::FileStream stream(file, plat::FileAccess::ReadDenyWrite);
  const uint64_t size = uint64_t(stream.Size());
  // Four bytes more than a header, so that a recovery slice's exponent, the first field of its
  // body, comes with the same read.
  uint8_t header[kHeaderSize + 4];
  for (uint64_t at = 0; at + kHeaderSize <= size;) {
    if (CancelRequested(cancelled)) return false;
    stream.Seek(int64_t(at));
    // A packet at the very end of the file may have fewer than four bytes after its header.
    const size_t got = size_t(std::min<uint64_t>(sizeof header, size - at));
    stream.ReadFully(header, got);
    const PacketHeader parsed = ReadHeader(header);
    const uint64_t length = parsed.length;
    bool whole = false;
    // If the header does not frame a packet in the bytes left, whole stays false and the scan goes
    // on to look for the next magic.
    if (parsed.Frames(size - at)) {
      const Md5Digest& setId = parsed.setId;
      const PacketType type = parsed.type;
      if (type == PacketType::RecoverySlice) {
        // Found, not read: most joins and repairs need few or none.
        SetPackets& set = sets[setId];
        const uint32_t e = Get32(header + kHeaderSize);
        // The first slice found with an exponent is kept. Later ones, and exponents out of range,
        // are passed over but still tie the file to the set.
        if (e < gf16::kOrder && !set.recovery.contains(e)) {
          // The data starts behind the header and the four bytes of the exponent. The packet's own
          // offset is kept as well, because CheckRecoverySlices must read the packet again from
          // its header; false marks it as not yet checked.
          set.recovery[e] = {file, at + kHeaderSize + 4, e, at, false};
          set.recoveryLength[e] = length - kHeaderSize - 4;
        }
        // Files are scanned one after another, so comparing with the last entry is enough to list
        // each file once.
        if (set.files.empty() || set.files.back() != file) set.files.push_back(file);
        ++set.packets;
        whole = true;
      } else if (type != PacketType::Unknown && length - kHeaderSize <= kMaxKeptBody) {
        // The critical packets stand in every file: each is read once.
        const Md5Digest& packetMd5 = parsed.packetMd5;
        std::vector<uint8_t> body;
        // A repeat is known by the MD5 in its header alone; its body is neither read nor parsed
        // again.
        if (seen.contains(packetMd5)) {
          whole = true;
          SetPackets& set = sets[setId];
          ++set.packets;
          if (set.files.empty() || set.files.back() != file) set.files.push_back(file);
        } else if (PacketIsWhole(stream, at, header, parsed, &body, {})) {
          seen.insert(packetMd5);
          whole = true;
          SetPackets& set = sets[setId];
          ++set.packets;
          if (set.files.empty() || set.files.back() != file) set.files.push_back(file);
          switch (type) {
          case PacketType::Main:
            if (!set.main)
              if (auto m = ParseMain(body); m && Md5::Hash(body.data(), body.size()) == setId) set.main = std::move(*m);
            break;
          case PacketType::FileDescription:
            // emplace keeps the first description of a file ID and ignores later ones; the
            // checksums below are treated alike.
            if (auto d = ParseFileDescription(body)) set.descriptions.emplace(d->id, std::move(*d));
            break;
          case PacketType::SliceChecksums:
            if (auto c = ParseSliceChecksums(body)) set.checksums.emplace(c->file, std::move(*c));
            break;
          default: break;
          }
        }
      } else {
        whole = true;  // a packet of a kind this reader has no use for
      }
    }
    if (whole) {
      at += length;
      continue;
    }
    // Starting at the same offset would find the same magic again and never get past a damaged
    // packet.
    const std::optional<uint64_t> next = FindMagic(stream, at + 1, size);
    if (!next) break;
    at = *next;
  }
  return true;
}

// why: a translated sentence, %1 for the file and %2 for detail.
[[noreturn]] void Unusable(const fs::path& file, const char* why, const std::string& detail = "")
{
  throw Refusal(file, Refused::CannotRecover, Format(why, {Quoted(file), detail}));
}

}  // namespace

// Gathers the packets of all files by set, chooses one set, and builds its report from the main
// packet, the descriptions and the checksums. Cancelling gives none, while a set that cannot be
// described is a Refusal. The recovery slices it lists have only been located: their contents are
// still unchecked.
std::optional<SetReport> ReadRecoveryFiles(const std::vector<fs::path>& files, const CancelCheck& cancelled)
{
  if (files.empty()) throw std::invalid_argument("no recovery files to read");
  std::map<Md5Digest, SetPackets> sets;
  std::set<Md5Digest> seen;
  std::optional<Md5Digest> chosen;
  std::optional<plat::FileError> unreadable;
  for (const fs::path& f : files) {
    // One file that cannot be read leaves the others to describe the set.
    try {
      if (!ScanFile(f, sets, seen, cancelled)) return std::nullopt;
    } catch (const plat::FileError& failure) {
      // Only the first failure is kept, and it is thrown only if no set can be chosen at all.
      // Packets gathered from the file before it failed stay in sets.
      if (!unreadable) unreadable = failure;
      continue;
    }
    // The set of the first file that holds a main packet.
    if (!chosen)
      for (const auto& [id, set] : sets)
        if (set.main && std::find(set.files.begin(), set.files.end(), f) != set.files.end()) chosen = id;
  }
  const fs::path& named = files.front();
  // Comes before the refusal: that a file could not be read tells the user more than that no
  // description was found.
  if (!chosen && unreadable) throw *unreadable;
  if (!chosen) Unusable(named, Tr("The recovery files of %1 hold no description of a set."));
  const SetPackets& set = sets[*chosen];

  SetReport report;
  report.folder = plat::FolderPart(named);
  report.setId = *chosen;
  report.sliceSize = set.main->sliceSize;
  report.recoveryFiles = set.files;
  // Files that gave no packet to the chosen set, be they another set's or unreadable.
  for (const fs::path& f : files)
    if (std::find(set.files.begin(), set.files.end(), f) == set.files.end()) report.otherFiles.push_back(f);
  // Must come before SlicesOf, which divides by the slice size.
  if (report.sliceSize == 0 || report.sliceSize % 4 != 0)
    Unusable(named, Tr("The recovery files of %1 give a slice size that no set can have."));
  // A slice of another length than the main packet's slice size cannot take part in the
  // computation and is left out.
  for (const auto& [e, at] : set.recovery)
    if (set.recoveryLength.at(e) == report.sliceSize) report.recovery.push_back(at);

  uint64_t slices = 0;
  // The main packet's order becomes the order of report.volumes. Files described but not listed by
  // it are ignored.
  for (const Md5Digest& id : set.main->files) {
    const auto d = set.descriptions.find(id);
    const auto c = set.checksums.find(id);
    if (d == set.descriptions.end() || c == set.checksums.end())
      Unusable(named, Tr("The recovery files of %1 have lost the description of a file of the set."));
    // The name is joined to the folder below, so one with a path in it could lead elsewhere.
    if (!IsBareName(d->second.name))
      Unusable(named, Tr("The recovery files of %1 name a file outside their folder (“%2”)."), d->second.name);
    VolumeReport v;
    v.name = d->second.name;
    v.path = report.folder / PathFromUtf8(v.name);
    v.length = d->second.length;
    v.md5 = d->second.md5;
    // Held at the maximum instead of cut to 32 bits: 2^32 + 3 slices would otherwise become 3 and
    // could agree with a list of three checksums.
    v.slices = uint32_t(std::min<uint64_t>(SlicesOf(v.length, report.sliceSize), UINT32_MAX));
    if (c->second.slices.size() != v.slices)
      Unusable(named, Tr("The recovery files of %1 disagree on the slices of %2."), Quoted(v.path));
    v.checksums = c->second.slices;
    slices += v.slices;
    report.volumes.push_back(std::move(v));
  }
  if (slices > gf16::kMaxInputSlices)
    Unusable(named, Tr("The recovery files of %1 describe more slices than a set can have."));
  return report;
}

// Goes through the list until `wanted` slices have proved whole, erasing the damaged ones. With 5
// slices, 3 wanted and the second damaged, it checks four, leaves the fifth unchecked and keeps 4
// in the list. True does not mean that enough were found: the caller must look at what remains.
bool CheckRecoverySlices(SetReport& report, size_t wanted, const ProgressFn& progress, const CancelCheck& cancelled)
{
  ReadProgress read(progress, 0);
  const uint64_t length = kHeaderSize + 4 + report.sliceSize;
  size_t whole = 0;
  for (size_t r = 0; r < report.recovery.size() && whole < wanted;) {
    RecoverySliceAt& slice = report.recovery[r];
    if (!slice.checked) {
      if (CancelRequested(cancelled)) return false;
      read.AddToTotal(length);
      plat::FileStream stream(slice.file, plat::FileAccess::ReadDenyWrite);
      uint8_t header[kHeaderSize];
      stream.Seek(int64_t(slice.packetAt));
      stream.ReadFully(header, kHeaderSize);
      const PacketHeader parsed = ReadHeader(header);
      uint64_t reached = slice.packetAt;
      // The length is compared first, so that no more than one slice's packet is read whatever the
      // header says. Slices that pass stay marked and are not read again by a later call.
      slice.checked = parsed.length == length &&
                      PacketIsWhole(stream, slice.packetAt, header, parsed, nullptr, [&](uint64_t end) {
                        // The end is an offset in the file, so the bytes since the last one are
                        // counted; the first call includes the header, as reached starts at the
                        // packet.
                        read.Add(end - reached);
                        reached = end;
                      });
      if (!slice.checked) {
        report.recovery.erase(report.recovery.begin() + ptrdiff_t(r));
        // r stays as it is, because erasing has moved the next slice into this place.
        continue;
      }
    }
    ++whole;
    ++r;
  }
  return true;
}

// The volume starts at offset `at` of the stream, and `available` says how many of its bytes are
// there. Bytes past the volume's described length are not looked at. When cancelled, badSlices
// holds only what was found so far.
bool FindBadSlices(VolumeReport& volume, uint64_t sliceSize, plat::FileStream& stream, uint64_t at, uint64_t available,
                   const ProgressFn& progress, const CancelCheck& cancelled)
{
  ReadProgress read(progress, int64_t(std::min(available, volume.length)));
  std::vector<uint8_t> buf(size_t(std::min(sliceSize, uint64_t(kReadChunk))));
  volume.badSlices.clear();
  for (uint32_t s = 0; s < volume.slices; ++s) {
    const uint64_t start = uint64_t(s) * sliceSize;
    const uint64_t end = std::min(start + sliceSize, volume.length);
    // A slice that is not all there is bad without being read: with slices of 100 bytes, a volume
    // of 250 and 220 available, the first two are checked and the third, ending at 250, is not.
    if (end > available) {  // cut short
      volume.badSlices.push_back(s);
      continue;
    }
    Md5 md5;
    stream.Seek(int64_t(at + start));
    for (uint64_t from = start; from < end;) {
      if (CancelRequested(cancelled)) return false;
      const size_t n = size_t(std::min<uint64_t>(buf.size(), end - from));
      stream.ReadFully(buf.data(), n);
      md5.Update(buf.data(), n);
      from += n;
      read.Add(n);
    }
    // Checksums are taken over full slices, the last one padded with zeros: in a volume of 250
    // bytes with slices of 100, the third holds 50 bytes and gets 50 zeros.
    AddZeros(md5, start + sliceSize - end);
    if (md5.Final() != volume.checksums[s].md5) volume.badSlices.push_back(s);
  }
  return true;
}

// Checks the recovery slices first, then sorts the volumes: missing ones lose all their slices,
// those of the right length are hashed whole, and only the damaged ones are read slice by slice.
std::optional<SetReport> VerifySet(const fs::path& par2File, const ProgressFn& progress, const CancelCheck& cancelled)
{
  std::optional<SetReport> report = ReadRecoveryFiles(RecoveryFilesOf(par2File), cancelled);
  if (!report) return std::nullopt;
  // What verifying reads: the recovery slices, then the volumes.
  ReadProgress read(progress, 0);
  read.AddToTotal(report->recovery.size() * report->sliceSize);
  if (!CheckRecoverySlices(*report, report->recovery.size(), {}, cancelled)) return std::nullopt;
  read.Add(report->recovery.size() * report->sliceSize);

  // Whole volumes by their MD5, many at once; the slices of the others.
  std::vector<fs::path> present;
  std::vector<size_t> presentIndex;
  for (size_t i = 0; i < report->volumes.size(); ++i) {
    VolumeReport& v = report->volumes[i];
    const std::optional<plat::FileState> state = plat::StateOf(v.path);
    if (!state || state->kind == plat::FileKind::Missing) {
      v.state = VolumeState::Missing;
      for (uint32_t s = 0; s < v.slices; ++s) v.badSlices.push_back(s);
    } else if (state->kind == plat::FileKind::Regular && uint64_t(state->size) == v.length) {
      present.push_back(v.path);
      // DigestFiles numbers its results by place in present; this leads back to the volume in the
      // report.
      presentIndex.push_back(i);
      read.AddToTotal(v.length);
    } else {
      // A wrong length rules out a match, so the whole-file MD5 is skipped. If only extra bytes
      // follow the described length, the volume stays Damaged with no bad slices.
      v.state = VolumeState::Damaged;
    }
  }
  std::vector<bool> whole(report->volumes.size(), false);
  std::optional<plat::FileError> failure;
  const Outcome outcome = DigestFiles(
      present,
      [&](size_t index, FileDigest result) {
        const size_t i = presentIndex[index];
        if (const auto* digest = std::get_if<Md5Digest>(&result)) {
          whole[i] = *digest == report->volumes[i].md5;
        } else if (!failure) {
          // Only noted here and thrown once DigestFiles has returned; cancelling takes precedence
          // over it.
          failure = std::get<plat::FileError>(result);
        }
      },
      cancelled);
  if (outcome == Outcome::Cancelled) return std::nullopt;
  if (failure) throw *failure;
  for (const size_t i : presentIndex) {
    read.Add(report->volumes[i].length);
    if (!whole[i]) report->volumes[i].state = VolumeState::Damaged;
  }
  for (VolumeReport& v : report->volumes) {
    if (v.state != VolumeState::Damaged) continue;
    plat::FileStream stream(v.path, plat::FileAccess::ReadDenyWrite);
    stream.AdviseSequential();
    // Each volume is a file of its own here, hence offset 0. This second read of a volume adds its
    // bytes to the total through Step.
    if (!FindBadSlices(v, report->sliceSize, stream, 0, uint64_t(stream.Size()), read.Step(), cancelled))
      return std::nullopt;
  }
  return report;
}

}  // namespace engine::par2
