#include "engine/Job.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace engine {

namespace {

class RefusalCategoryImpl : public std::error_category {
public:
  const char* name() const noexcept override { return "parvex refusal"; }
  // Short reasons; the user reads the refusal's own text.
  std::string message(int code) const override
  {
    switch (Refused(code)) {
    case Refused::SourceGone: return "the size of the file cannot be read";
    case Refused::BadSizeNumber: return "the volume size is no whole number greater than 0";
    case Refused::BadPartCount: return "the number of parts is no whole number greater than 0";
    case Refused::TooBig: return "the volume size is larger than the file";
    case Refused::TooManyVolumes: return "the split would need more than 65535 volumes";
    case Refused::NoFolder: return "the destination folder does not exist";
    case Refused::NameLeadsToSource: return "a volume name leads to the file being split";
    case Refused::NotFirstVolume: return "it is not the first volume of its set";
    case Refused::MissingVolume: return "a volume of the set is missing";
    case Refused::InvalidDestination: return "the destination path is invalid";
    case Refused::DestinationIsRead: return "the destination is a file that the join reads";
    case Refused::DestinationIsNextVolume: return "the destination would become the next volume of the set";
    case Refused::BadChecksumFile: return "the checksum file of the set cannot be read as a list of its volumes";
    case Refused::VolumeDiffers: return "a volume differs from what its checksum file lists";
    case Refused::TooLargeForFileSystem: return "the volumes are larger than the destination's file system holds";
    case Refused::CannotRecover: return "the recovery files cannot rebuild the set";
    case Refused::BadRecovery: return "the recovery data asked for cannot be made for this set";
    case Refused::NothingToCheck: return "the set has nothing to be checked against";
    case Refused::SetBusy: return "another run of Parvex is changing the set";
    case Refused::NamesGoOn: return "more volumes follow the set than its names reach";
    }
    return "refused (" + std::to_string(code) + ")";
  }
};

}  // namespace

const std::error_category& RefusalCategory()
{
  static const RefusalCategoryImpl category;
  return category;
}

std::error_code make_error_code(Refused why)
{
  return {int(why), RefusalCategory()};
}

plat::FileError Refusal(const std::filesystem::path& file, Refused why, const std::string& text)
{
  return plat::FileError(file, why, text);
}

std::string Shown(const std::string& name)
{
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  if (std::none_of(name.begin(), name.end(), control)) return name;
  std::string out = "'";
  bool quoted = true;  // inside '...', else inside $'...'
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (control(c) != !quoted) {
      out += quoted ? "'$'" : "''";
      quoted = !quoted;
    }
    if (!control(c)) {
      out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
      continue;
    }
    static const char letters[] = "abtnvfr";  // \a (7) to \r (13)
    char text[8];
    if (c >= 7 && c <= 13) std::snprintf(text, sizeof text, "\\%c", letters[c - 7]);
    else std::snprintf(text, sizeof text, "\\%03o", c);
    out += text;
  }
  return out + "'";
}

std::string Quoted(const std::filesystem::path& path)
{
  return "\u201c" + Shown(plat::DisplayPath(path)) + "\u201d";
}

std::string QuotedList(const std::vector<std::filesystem::path>& paths)
{
  // A list of thousands of names would bury the message.
  constexpr size_t kNamed = 5;
  const size_t named = paths.size() > kNamed + 1 ? kNamed : paths.size();
  std::string text;
  for (size_t i = 0; i < named; ++i)
    text += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + Quoted(paths[i]);
  if (named < paths.size()) text += " and " + std::to_string(paths.size() - named) + " more";
  return text;
}

bool IsRefusal(const plat::FileError& failure)
{
  return failure.Code().category() == RefusalCategory();
}

int64_t WithinShare(const Progress& step, int64_t from, int64_t to, int64_t at)
{
  if (step.bytesTotal <= 0) return at;
  const int64_t mapped = from + int64_t(double(to - from) * double(step.bytesDone) / double(step.bytesTotal));
  return std::clamp(mapped, at, std::max(at, to - (to - from) / 25));
}

void CheckSource(const std::filesystem::path& source)
{
  std::error_code why;
  switch (plat::KindOf(source, why)) {
  case plat::FileKind::Missing: throw plat::FileError("open", source, why);
  case plat::FileKind::Folder: throw plat::FileError("open", source, std::make_error_code(std::errc::is_a_directory));
  case plat::FileKind::Other: throw plat::FileError("open", source, plat::FileErrc::NotRegularFile);
  case plat::FileKind::Regular: break;
  }
  if (plat::FileInUse(source)) throw plat::FileError("open", source, plat::FileErrc::SharingViolation);
}

}  // namespace engine
