#include "engine/files/Volumes.h"

#include "engine/digest/DigestKind.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace engine {

std::string VolumeExtension(int64_t n)
{
  char text[32];
  std::snprintf(text, sizeof text, ".%05lld", static_cast<long long>(n));
  return text;
}

std::filesystem::path SplitVolumeName(const std::filesystem::path& stem, int64_t n)
{
  return plat::Append(stem, VolumeExtension(n));
}

std::filesystem::path ChecksumFileName(const std::filesystem::path& stem)
{
  return plat::Append(stem, ".volumes" + std::string(kMd5Kind.ending));
}

std::filesystem::path JoinVolumeName(const std::filesystem::path& given, int64_t n)
{
  return plat::ChangeExtension(given, VolumeExtension(n));
}

bool HasVolumeExtension(const std::filesystem::path& path)
{
  const plat::PathString ext = plat::FileExtension(path);
  return ext.size() >= 6 && std::all_of(ext.begin() + 1, ext.end(), [](plat::PathChar c) { return c >= '0' && c <= '9'; });
}

std::optional<int64_t> VolumeNumber(const std::filesystem::path& path)
{
  if (!HasVolumeExtension(path)) return std::nullopt;
  const plat::PathString ext = plat::FileExtension(path);
  if (ext.size() > 19) return std::nullopt;  // beyond any 64-bit number
  int64_t n = 0;
  for (size_t i = 1; i < ext.size(); ++i) n = n * 10 + (ext[i] - '0');
  // Written exactly as volume names are: ".000007" is no volume.
  if (plat::PathString(std::filesystem::path(VolumeExtension(n)).native()) != ext) return std::nullopt;
  return n;
}

bool IsFirstVolume(const std::filesystem::path& path)
{
  return VolumeNumber(path) == 1;
}

namespace {

// The value of text in the run's alphabet; none for a character outside it.
std::optional<int64_t> ValueOf(const plat::PathString& text, int alphabet)
{
  const plat::PathChar zero = alphabet == 10 ? '0' : 'a';
  int64_t value = 0;
  for (const plat::PathChar c : text) {
    if (c < zero || c >= zero + alphabet) return std::nullopt;
    value = value * alphabet + (c - zero);
  }
  return value;
}

// value in the run's alphabet, with leading zeros to width places.
std::string Places(int64_t value, int alphabet, int width)
{
  std::string text(size_t(width), alphabet == 10 ? '0' : 'a');
  for (int i = width - 1; i >= 0; --i, value /= alphabet) text[size_t(i)] = char(text[size_t(i)] + value % alphabet);
  return text;
}

int64_t Power(int64_t base, int exponent)
{
  int64_t result = 1;
  while (exponent-- > 0) result *= base;
  return result;
}

// A widening run's names of k leading last symbols: their count.
int64_t BlockSize(int alphabet, int width, int k)
{
  return (alphabet - 1) * Power(alphabet, width - 1 + k);
}

// Past this many widenings the counts leave 64 bits; no set gets near.
constexpr int kMaxWidenings = 10;

// The text of path less its last n characters.
std::filesystem::path Less(const std::filesystem::path& path, size_t n)
{
  return std::filesystem::path(path.native().substr(0, path.native().size() - n));
}

bool IsDigit(plat::PathChar c)
{
  return c >= '0' && c <= '9';
}

}  // namespace

VolumeRun::VolumeRun(std::filesystem::path given) : prefix_(std::move(given)) {}

VolumeRun::VolumeRun(std::filesystem::path prefix, int alphabet, int width, int start, bool widens)
  : prefix_(std::move(prefix)), alphabet_(alphabet), width_(width), start_(start), widens_(widens)
{
}

std::vector<VolumeRun> VolumeRun::OthersStartingAt(const std::filesystem::path& first)
{
  std::vector<VolumeRun> runs;
  const plat::PathString name = plat::NameOf(first);
  const plat::PathString ext = plat::FileExtension(first);
  const size_t width = ext.empty() ? 0 : ext.size() - 1;
  if (width >= 2 && width <= 6 && name.size() > ext.size()) {
    const std::optional<int64_t> start = ValueOf(ext.substr(1), 10);
    // ".00001" is Parvex's own.
    if (start && *start <= 1 && !(width == 5 && *start == 1))
      runs.push_back(VolumeRun(Less(first, width), 10, int(width), int(*start), width == 2 && *start == 0));
  }
  const plat::PathString aa(2, plat::PathChar('a'));
  if (name.size() > 2 && name.ends_with(aa)) runs.push_back(VolumeRun(Less(first, 2), 26, 2, 0, true));
  return runs;
}

std::vector<VolumeRun> VolumeRun::OthersHolding(const std::filesystem::path& later)
{
  std::vector<VolumeRun> candidates;
  const plat::PathString name = plat::NameOf(later);
  const plat::PathString ext = plat::FileExtension(later);
  if (ext.size() >= 3 && name.size() > ext.size() && std::all_of(ext.begin() + 1, ext.end(), IsDigit))
    for (int width = 2; width <= 6; ++width)
      for (int start = 0; start <= 1; ++start)
        if (width != 5 || start != 1)
          candidates.push_back(VolumeRun(Less(later, ext.size() - 1), 10, width, start, width == 2 && start == 0));
  // Letters: the suffix may have widened, so the prefix may end anywhere in them.
  size_t letters = 0;
  while (letters < name.size() && name[name.size() - 1 - letters] >= 'a' && name[name.size() - 1 - letters] <= 'z')
    ++letters;
  for (size_t n = 2; n <= letters && n < name.size(); ++n) candidates.push_back(VolumeRun(Less(later, n), 26, 2, 0, true));
  std::vector<VolumeRun> runs;
  for (VolumeRun& run : candidates)
    if (run.IndexOf(name).value_or(0) > 0) runs.push_back(std::move(run));
  return runs;
}

std::filesystem::path VolumeRun::Name(int64_t index) const
{
  if (Own()) return index == 0 ? prefix_ : JoinVolumeName(prefix_, index + 1);
  if (!widens_) {
    const int64_t value = index + start_;
    if (value >= Power(alphabet_, width_)) return {};
    return plat::Append(prefix_, Places(value, alphabet_, width_));
  }
  const char last = char((alphabet_ == 10 ? '0' : 'a') + alphabet_ - 1);
  for (int k = 0; k <= kMaxWidenings; ++k) {
    const int64_t block = BlockSize(alphabet_, width_, k);
    if (index < block) return plat::Append(prefix_, std::string(size_t(k), last) + Places(index, alphabet_, width_ + k));
    index -= block;
  }
  return {};
}

std::optional<int64_t> VolumeRun::IndexOf(const plat::PathString& name) const
{
  if (Own()) {
    const plat::PathString stem = plat::NameOf(plat::ChangeExtension(prefix_, ""));
    if (!name.starts_with(stem)) return std::nullopt;
    // The rest of the name must be a volume extension and nothing more.
    const std::filesystem::path rest = name.substr(stem.size());
    if (plat::FileExtension(rest) != rest.native()) return std::nullopt;
    const std::optional<int64_t> n = VolumeNumber(rest);
    if (!n || (*n == 1 && !IsFirstVolume(prefix_))) return std::nullopt;
    return *n - 1;
  }
  const plat::PathString stem = plat::NameOf(prefix_);
  if (!name.starts_with(stem)) return std::nullopt;
  const plat::PathString rest = name.substr(stem.size());
  if (!widens_) {
    const std::optional<int64_t> value = rest.size() == size_t(width_) ? ValueOf(rest, alphabet_) : std::nullopt;
    if (!value || *value < start_) return std::nullopt;
    return *value - start_;
  }
  if (rest.size() < size_t(width_) || (rest.size() - size_t(width_)) % 2 != 0) return std::nullopt;
  const size_t k = (rest.size() - size_t(width_)) / 2;
  const plat::PathChar last = plat::PathChar((alphabet_ == 10 ? '0' : 'a') + alphabet_ - 1);
  if (k > kMaxWidenings || rest.find_first_not_of(last) < k || rest[k] == last) return std::nullopt;
  const std::optional<int64_t> value = ValueOf(rest.substr(k), alphabet_);
  if (!value) return std::nullopt;
  int64_t index = *value;
  for (size_t b = 0; b < k; ++b) index += BlockSize(alphabet_, width_, int(b));
  return index;
}

std::vector<std::filesystem::path> VolumeRun::NamesAbove(int64_t above) const
{
  std::vector<int64_t> indexes;
  for (const plat::PathString& name : plat::ListFolder(plat::FolderPart(Name(0)))) {
    const std::optional<int64_t> k = IndexOf(name);
    if (k && *k > above && plat::FileExists(Name(*k))) indexes.push_back(*k);
  }
  std::sort(indexes.begin(), indexes.end());
  std::vector<std::filesystem::path> names;
  for (const int64_t k : indexes) names.push_back(Name(k));
  return names;
}

std::optional<std::filesystem::path> VolumeRun::Origin() const
{
  if (Own()) {
    if (!IsFirstVolume(prefix_)) return std::nullopt;
    return Less(prefix_, VolumeExtension(1).size());
  }
  const plat::PathString& text = prefix_.native();
  return text.ends_with(plat::PathChar('.')) ? Less(prefix_, 1) : prefix_;
}

std::vector<std::filesystem::path> VolumeRun::FixedWidthAfter(int64_t index) const
{
  std::vector<std::filesystem::path> found;
  if (Own() || !widens_) return found;
  const plat::PathString last = plat::NameOf(Name(index));
  if (plat::NameOf(Name(index + 1)).size() <= last.size()) return found;
  const plat::PathChar zero = alphabet_ == 10 ? '0' : 'a';
  const auto symbol = [&](plat::PathChar c) { return c >= zero && c < zero + alphabet_; };
  // A run of one place more may hold the prefix's last symbol: "xa" of
  // "xaaa" is "x" and the first of three letters.
  size_t stem = plat::NameOf(prefix_).size();
  if (stem >= 2 && symbol(last[stem - 1])) --stem;
  const plat::PathString lastTail = last.substr(stem);
  std::vector<plat::PathString> names;
  for (plat::PathString& name : plat::ListFolder(plat::FolderPart(prefix_)))
    if (name.size() == last.size() && name.compare(0, stem, last, 0, stem) == 0 &&
        std::all_of(name.begin() + std::ptrdiff_t(stem), name.end(), symbol) && name.substr(stem) > lastTail)
      names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  for (const plat::PathString& name : names) found.push_back(plat::FolderPart(prefix_) / name);
  return found;
}

std::vector<std::filesystem::path> OriginsByName(const std::filesystem::path& given)
{
  std::vector<std::filesystem::path> origins;
  if (const std::optional<std::filesystem::path> own = VolumeRun(given).Origin()) origins.push_back(*own);
  for (const VolumeRun& run : VolumeRun::OthersStartingAt(given)) origins.push_back(*run.Origin());
  return origins;
}

VolumeRun RunOf(const std::filesystem::path& given)
{
  return RunOf(given, FirstOfOtherRun(given));
}

VolumeRun RunOf(const std::filesystem::path& given, const std::optional<std::filesystem::path>& firstOfOtherRun)
{
  // ".01" starts a run from 1 but is the second of one from 0 beside ".00".
  if (firstOfOtherRun) return VolumeRun(given);
  // A missing second name leaves the run to the later names: the join then
  // says that it is missing, rather than join the first name alone. A
  // folder that cannot be listed shows none.
  const auto laterNames = [](const VolumeRun& run) {
    try {
      return !run.NamesAbove(1).empty();
    } catch (const plat::FileError&) {
      return false;
    }
  };
  for (VolumeRun& run : VolumeRun::OthersStartingAt(given))
    if (plat::FileExists(run.Name(1)) || laterNames(run)) return std::move(run);
  return VolumeRun(given);
}

std::optional<std::filesystem::path> FirstOfOtherRun(const std::filesystem::path& given)
{
  // The second name may be the very one missing: the given file stands in
  // for it.
  for (const VolumeRun& run : VolumeRun::OthersHolding(given))
    if (plat::FileExists(run.Name(0)) && (plat::FileExists(run.Name(1)) || plat::FileExists(given))) return run.Name(0);
  return std::nullopt;
}

std::optional<std::filesystem::path> FirstVolumeBefore(const std::filesystem::path& given)
{
  const std::optional<std::filesystem::path> firstOfOther = FirstOfOtherRun(given);
  return FirstVolumeBefore(given, RunOf(given, firstOfOther), firstOfOther);
}

std::optional<std::filesystem::path> FirstVolumeBefore(const std::filesystem::path& given, const VolumeRun& run,
                                                       const std::optional<std::filesystem::path>& firstOfOtherRun)
{
  if (!run.Own()) return std::nullopt;
  if (firstOfOtherRun) return firstOfOtherRun;
  if (HasVolumeExtension(given) && !IsFirstVolume(given)) return JoinVolumeName(given, 1);
  return std::nullopt;
}

std::optional<std::filesystem::path> ProposedJoinDestination(const std::filesystem::path& path)
{
  return RunOf(path).Origin();
}

}  // namespace engine
