// The recovery files' names: made for a create, parsed to find a set's
// files from any one of them.
#include "engine/recovery/Names.h"

#include <algorithm>

#include "platform/FileSystem.h"

namespace engine::par2 {

namespace fs = std::filesystem;

namespace {

plat::PathString Ascii(std::string_view text)
{
  return plat::PathString(text.begin(), text.end());
}

bool EndsWith(const plat::PathString& text, const plat::PathString& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The set's NAME in a recovery file's name: without .par2, and without
// .volFIRST+COUNT (the digits, the plus, the digits) when it has one.
plat::PathString SetNameIn(const plat::PathString& fileName)
{
  plat::PathString base = fileName;
  if (EndsWith(base, Ascii(".par2"))) base.resize(base.size() - 5);
  const size_t vol = base.rfind(Ascii(".vol"));
  if (vol != plat::PathString::npos) {
    const plat::PathString tail = base.substr(vol + 4);
    const size_t plus = tail.find(plat::PathChar('+'));
    const auto digits = [](const plat::PathString& t) {
      return !t.empty() && std::all_of(t.begin(), t.end(), [](plat::PathChar ch) { return ch >= '0' && ch <= '9'; });
    };
    if (plus != plat::PathString::npos && digits(tail.substr(0, plus)) && digits(tail.substr(plus + 1)))
      base.resize(vol);
  }
  return base;
}

// The recovery files in folder of the set named base: base.par2 and every
// base.vol*.par2, by name.
std::vector<fs::path> RecoveryFilesNamed(const fs::path& folder, const plat::PathString& base)
{
  const plat::PathString index = base + Ascii(".par2"), volumes = base + Ascii(".vol");
  std::vector<fs::path> found;
  for (const plat::PathString& n : plat::ListFolder(folder.empty() ? fs::path(".") : folder))
    if (n == index || (n.starts_with(volumes) && EndsWith(n, Ascii(".par2")))) found.push_back(folder / n);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

fs::path IndexFileName(const fs::path& base)
{
  return plat::Append(base, ".par2");
}

std::vector<RecoveryFilePlan> PlanRecoveryFiles(const fs::path& base, uint32_t recoverySlices)
{
  std::vector<RecoveryFilePlan> plans;
  uint32_t files = 0;
  for (uint32_t n = recoverySlices; n > 0; n >>= 1) ++files;
  uint32_t exponent = 0, count = 1;
  for (uint32_t f = 0; f < files; ++f, count <<= 1) {
    const uint32_t take = std::min(count, recoverySlices - exponent);
    plans.push_back({{}, exponent, take});
    exponent += take;
  }
  // Both numbers as wide as the largest of their kind, the index file's
  // first exponent (the count of all) among them.
  uint32_t widestCount = 0;
  for (const RecoveryFilePlan& p : plans) widestCount = std::max(widestCount, p.count);
  const int firstDigits = int(std::to_string(recoverySlices).size());
  const int countDigits = int(std::to_string(widestCount).size());
  for (RecoveryFilePlan& p : plans) {
    std::string first = std::to_string(p.firstExponent), count = std::to_string(p.count);
    first.insert(0, size_t(firstDigits) - first.size(), '0');
    count.insert(0, size_t(countDigits) - count.size(), '0');
    p.name = plat::Append(base, ".vol" + first + "+" + count + ".par2");
  }
  plans.push_back({IndexFileName(base), recoverySlices, 0});
  return plans;
}

bool IsRecoveryFileName(const plat::PathString& name, const plat::PathString& stem)
{
  return name == stem + Ascii(".par2") || (EndsWith(name, Ascii(".par2")) && SetNameIn(name) == stem);
}

std::vector<fs::path> RecoveryFilesOf(const fs::path& par2File)
{
  const plat::PathString name = plat::NameOf(par2File);
  std::vector<fs::path> found = RecoveryFilesNamed(plat::FolderPart(par2File), SetNameIn(name));
  // The file named first.
  const auto given = std::find_if(found.begin(), found.end(), [&](const fs::path& p) { return plat::NameOf(p) == name; });
  if (given != found.end()) std::rotate(found.begin(), given, given + 1);
  else found.insert(found.begin(), par2File);
  return found;
}

std::vector<fs::path> RecoveryFilesBeside(const fs::path& origin)
{
  std::vector<fs::path> found = RecoveryFilesNamed(plat::FolderPart(origin), plat::NameOf(origin));
  // The index first: it holds the description once, without slices.
  const auto index = std::find(found.begin(), found.end(), IndexFileName(origin));
  if (index != found.end()) std::rotate(found.begin(), index, index + 1);
  return found;
}

fs::path PathFromUtf8(const std::string& name)
{
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

bool IsBareName(const std::string& name)
{
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return false;
  const fs::path path = PathFromUtf8(name);
  return plat::LastSeparator(path.native()) == plat::PathString::npos && !plat::IsInvalidComponent(path.native());
}

}  // namespace engine::par2
