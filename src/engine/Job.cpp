/*
 * Turns the engine's refusal codes into standard error codes, builds the names and lists that its
 * messages quote, and holds two helpers that jobs share: one scales a step's progress into the
 * job's, the other vets a source file. A code reaches its category through make_error_code, and
 * IsRefusal later tells refusals from other failures by that same category. Text runs from Shown
 * through Quoted to QuotedList, so control characters in a path are escaped before it lands in a
 * message.
 */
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
    // No default case: a number that matches no enumerator, such as 0, drops out of the switch to
    // the numbered text below.
    switch (Refused(code)) {
    case Refused::SourceGone: return Tr("the size of the file cannot be read");
    case Refused::BadSizeNumber: return Tr("the volume size is no whole number greater than 0");
    case Refused::BadPartCount: return Tr("the number of parts is no whole number greater than 0");
    case Refused::TooBig: return Tr("the volume size is larger than the file");
    case Refused::TooManyVolumes: return Tr("the split would need more than 65535 volumes");
    case Refused::NoFolder: return Tr("the destination folder does not exist");
    case Refused::NameLeadsToSource: return Tr("a volume name leads to the file being split");
    case Refused::NotFirstVolume: return Tr("it is not the first volume of its set");
    case Refused::MissingVolume: return Tr("a volume of the set is missing");
    case Refused::InvalidDestination: return Tr("the destination path is invalid");
    case Refused::DestinationIsRead: return Tr("the destination is a file that the join reads");
    case Refused::DestinationIsNextVolume: return Tr("the destination would become the next volume of the set");
    case Refused::BadChecksumFile: return Tr("the checksum file of the set cannot be read as a list of its volumes");
    case Refused::VolumeDiffers: return Tr("a volume differs from what its checksum file lists");
    case Refused::TooLargeForFileSystem: return Tr("the volumes are larger than the destination's file system holds");
    case Refused::CannotRecover: return Tr("the recovery files cannot rebuild the set");
    case Refused::BadRecovery: return Tr("the recovery data asked for cannot be made for this set");
    case Refused::NothingToCheck: return Tr("the set has nothing to be checked against");
    case Refused::SetBusy: return Tr("another run of Parvex is changing the set");
    case Refused::NamesGoOn: return Tr("more volumes follow the set than its names reach");
    }
    return Format(Tr("refused (%1)"), {std::to_string(code)});
  }
};

}  // namespace

const std::error_category& RefusalCategory()
{
  // Error categories compare by address, so there must be just this one object, or IsRefusal would
  // miss refusals. As a local static it exists from the first call on.
  static const RefusalCategoryImpl category;
  return category;
}

// Together with the is_error_code_enum specialization in the header, this lets a Refused be
// compared directly with an error code, as RunJoin does with VolumeDiffers.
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
  // Bytes from 0x80 up do not count as control characters, so UTF-8 names pass through.
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  if (std::none_of(name.begin(), name.end(), control)) return name;
  std::string out = "'";
  bool quoted = true;  // inside '...', else inside $'...'
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (control(c) != !quoted) {
      // Closes the current quoting and opens the other kind. For a, newline, b the output grows
      // from 'a to 'a'$'\n and then to 'a'$'\n''b, which the last line closes.
      out += quoted ? "'$'" : "''";
      quoted = !quoted;
    }
    if (!control(c)) {
      // A plain character is always inside '...' here, where a shell has no escapes: a quote must
      // close the string, stand escaped, and reopen it.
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
  // The quotation marks of the user's language.
  return Format(Tr("“%1”"), {Shown(plat::DisplayPath(path))});
}

std::string ListOf(const std::vector<std::string>& items)
{
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text = i == 0 ? items[i] : i + 1 == items.size() ? Format(Tr("%1 and %2"), {text, items[i]}) : text + ", " + items[i];
  return text;
}

std::string QuotedList(const std::vector<std::filesystem::path>& paths)
{
  // A list of thousands of names would bury the message.
  constexpr size_t kNamed = 5;
  // Six paths are still all named; seven become five and "2 more", so the count left over is never
  // 1.
  const size_t named = paths.size() > kNamed + 1 ? kNamed : paths.size();
  std::vector<std::string> items;
  for (size_t i = 0; i < named; ++i) items.push_back(Quoted(paths[i]));
  if (named == paths.size()) return ListOf(items);
  // “a”, “b”, … and 7 more: the "and" goes before the count.
  std::string first = items.front();
  for (size_t i = 1; i < named; ++i) first += ", " + items[i];
  const size_t more = paths.size() - named;
  return Format(TrN("%1 and %2 more", "%1 and %2 more", more), {first, std::to_string(more)});
}

bool IsRefusal(const plat::FileError& failure)
{
  return failure.Code().category() == RefusalCategory();
}

int64_t WithinShare(const Progress& step, int64_t from, int64_t to, int64_t at)
{
  // Without a known total there is nothing to scale by, and zero would divide by zero: the job
  // stays where it is.
  if (step.bytesTotal <= 0) return at;
  const int64_t mapped = from + int64_t(double(to - from) * double(step.bytesDone) / double(step.bytesTotal));
  // The last 25th of the share is held back: from 1000 to 2000, a finished step maps to 2000 but
  // shows 1960. The max keeps the upper bound from falling below at, which clamp requires.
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
  // Asked last, once the source is known to be a regular file.
  if (plat::FileInUse(source)) throw plat::FileError("open", source, plat::FileErrc::SharingViolation);
}

}  // namespace engine
