#include "engine/Output.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace engine {

namespace {

constexpr char kTempTag[] = ".parvex-";
constexpr char kTempEnd[] = ".tmp";

std::string RandomHex()
{
  thread_local std::mt19937 random{std::random_device{}()};
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
  return text;
}

bool Exists(std::error_code code)
{
  return code == std::errc::file_exists;
}

}  // namespace

PendingOutput::PendingOutput(const std::filesystem::path& finalName) : final_(finalName)
{
  // A name that ends in a separator names a folder; an empty one nothing.
  if (plat::NameOf(final_).empty())
    throw plat::FileError("create", final_,
                          std::make_error_code(final_.empty() ? std::errc::no_such_file_or_directory
                                                              : std::errc::is_a_directory));
  // A name taken by another file (a crash's leftover, a concurrent job) is
  // passed over; a final name near the length limit leaves no room for the
  // suffix, so its folder gets a short temporary name instead.
  bool shortName = false;
  for (int attempt = 0;; ++attempt) {
    temp_ = TemporaryName(final_, shortName);
    try {
      stream_ = std::make_unique<plat::FileStream>(temp_, plat::FileAccess::CreateNew);
      return;
    } catch (const plat::FileError& e) {
      if (e.Code() == std::errc::filename_too_long && !shortName) {
        shortName = true;
        continue;
      }
      if (!Exists(e.Code()) || attempt == 100) throw plat::FileError("create", final_, e.Code());
    }
  }
}

PendingOutput::~PendingOutput()
{
  if (published_ || discarded_) return;
  stream_.reset();
  (void)plat::DeleteFile(temp_);
}

void PendingOutput::Complete()
{
  stream_->Sync();
  stream_->Close();
}

void PendingOutput::Publish()
{
  if (const std::error_code ec = plat::RenameReplacing(temp_, final_)) throw plat::FileError("create", final_, ec);
  published_ = true;
}

plat::FileError PendingOutput::NamedForUser(const plat::FileError& failure) const
{
  // Only writes reach the temporary file once it exists.
  return failure.Path() == temp_ ? plat::FileError("write", final_, failure.Code()) : failure;
}

void PendingOutput::Discard()
{
  if (discarded_) return;
  stream_.reset();
  discarded_ = true;
  const std::filesystem::path& name = published_ ? final_ : temp_;
  if (const std::error_code ec = plat::DeleteFile(name); ec && ec != std::errc::no_such_file_or_directory)
    throw plat::FileError("remove", name, ec);
}

std::filesystem::path TemporaryName(const std::filesystem::path& finalName, bool inFolder)
{
  const std::string suffix = kTempTag + RandomHex() + kTempEnd;
  return inFolder ? plat::Append(plat::FolderPart(finalName), suffix) : plat::Append(finalName, suffix);
}

std::error_code MoveAside(const std::filesystem::path& name, std::filesystem::path& aside)
{
  std::error_code ec;
  for (const bool inFolder : {false, true}) {
    aside = TemporaryName(name, inFolder);
    ec = plat::RenameReplacing(name, aside);
    if (ec != std::errc::filename_too_long) break;
  }
  return ec;
}

namespace {

class PublishCategoryImpl : public std::error_category {
public:
  const char* name() const noexcept override { return "parvex publish"; }
  std::string message(int code) const override
  {
    switch (PublishErrc(code)) {
    case PublishErrc::NotOnDisk:
      return "the folder could not be synced: the new files are in place, but may not be on the disk yet";
    case PublishErrc::Stranded:
      return "a file of the new set that could be neither removed nor renamed; beside the older set, which was put "
             "back, it makes the folder unsafe to join until it is removed";
    }
    return "unknown reason " + std::to_string(code);
  }
};

}  // namespace

const std::error_category& PublishCategory()
{
  static const PublishCategoryImpl category;
  return category;
}

std::error_code make_error_code(PublishErrc why)
{
  return {int(why), PublishCategory()};
}

void SyncPublished(const std::filesystem::path& folder)
{
  const std::error_code ec = plat::SyncFolder(folder);
  // Some file systems refuse to sync a folder; there the renames are as
  // safe as the system makes them.
  if (!ec || ec == std::errc::invalid_argument || ec == std::errc::operation_not_supported) return;
  throw plat::FileError(folder, PublishErrc::NotOnDisk,
                        plat::FileError("sync", folder, ec).what() +
                            std::string(" The new files are in place, but may not be on the disk yet: a crash could "
                                        "still undo that."));
}

bool IsTemporaryName(const std::filesystem::path& path)
{
  const plat::PathString name = plat::NameOf(path);
  const plat::PathString tag = std::filesystem::path(kTempTag).native();
  const plat::PathString end = std::filesystem::path(kTempEnd).native();
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0 &&
         name.find(tag) != plat::PathString::npos;
}

}  // namespace engine
