#include "engine/Output.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <utility>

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

PendingOutput::PendingOutput(const std::filesystem::path& finalName) : final_(finalName.native())
{
  // A name that ends in a separator names a folder; an empty one nothing.
  if (plat::NameOf(finalName).empty())
    throw plat::FileError("create", finalName,
                          std::make_error_code(finalName.empty() ? std::errc::no_such_file_or_directory
                                                                 : std::errc::is_a_directory));
  // A name taken by another file (a crash's leftover, a concurrent job) is
  // passed over; a final name near the length limit leaves no room for the
  // suffix, so its folder gets a short temporary name instead.
  bool shortName = false;
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path temp = TemporaryName(finalName, shortName);
    try {
      stream_ = std::make_unique<plat::FileStream>(temp, plat::FileAccess::CreateNew);
      temp_ = temp.native();
      return;
    } catch (const plat::FileError& e) {
      if (e.Code() == std::errc::filename_too_long && !shortName) {
        shortName = true;
        continue;
      }
      if (!Exists(e.Code()) || attempt == 100) throw plat::FileError("create", finalName, e.Code());
    }
  }
}

PendingOutput::~PendingOutput()
{
  if (published_ || discarded_) return;
  stream_.reset();
  (void)plat::DeleteFile(TempName());
}

void PendingOutput::Complete()
{
  stream_->Sync();
  stream_->Close();
  // A set of thousands of volumes keeps its outputs until the publish.
  stream_.reset();
}

void PendingOutput::Publish()
{
  if (const std::error_code ec = plat::RenameReplacing(TempName(), FinalName()))
    throw plat::FileError("create", FinalName(), ec);
  published_ = true;
}

bool PendingOutput::PublishOntoFreeName()
{
  const std::error_code ec = plat::RenameOntoFreeName(TempName(), FinalName());
  if (ec == std::errc::file_exists) return false;
  if (ec) throw plat::FileError("create", FinalName(), ec);
  published_ = true;
  return true;
}

plat::FileError PendingOutput::NamedForUser(const plat::FileError& failure) const
{
  // Only writes reach the temporary file once it exists.
  return failure.Path() == TempName() ? plat::FileError("write", FinalName(), failure.Code()) : failure;
}

void PendingOutput::Discard()
{
  if (discarded_) return;
  stream_.reset();
  discarded_ = true;
  const std::filesystem::path name = published_ ? FinalName() : TempName();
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

PendingOutput& OutputSet::Add(const std::filesystem::path& finalName)
{
  return *outputs_.emplace_back(std::make_unique<PendingOutput>(finalName));
}

void OutputSet::Add(std::unique_ptr<PendingOutput> output)
{
  outputs_.push_back(std::move(output));
}

std::optional<plat::FileError> OutputSet::DiscardAll()
{
  std::optional<plat::FileError> failure;
  for (auto& out : outputs_) {
    try {
      out->Discard();
    } catch (const plat::FileError& e) {
      if (!failure) failure = e;
    }
  }
  outputs_.clear();
  return failure;
}

Outcome OutputSet::Cancel()
{
  if (const auto failure = DiscardAll()) throw *failure;
  return Outcome::Cancelled;
}

void OutputSet::Fail(const plat::FileError& failure)
{
  const auto removal = DiscardAll();
  throw removal ? failure.WithCleanup(*removal) : failure;
}

Outcome OutputSet::Write(const std::function<Outcome()>& write, const CancelCheck& cancelled)
{
  try {
    return write();
  } catch (const plat::CopyStopped&) {
    return Cancel();
  } catch (const plat::FileError& e) {
    if (CancelRequested(cancelled)) return Cancel();
    for (const auto& out : outputs_)
      if (out->TempName() == e.Path()) Fail(out->NamedForUser(e));
    Fail(e);
  } catch (...) {
    (void)DiscardAll();
    throw;
  }
}

namespace {

class Publication {
public:
  Publication(OutputSet& outputs, size_t volumes, const OlderSet& older)
    : outputs_(outputs), volumes_(volumes), older_(older)
  {
  }

  void Run()
  {
    if (volumes_ > 0) SetAside(outputs_[0].FinalName());
    // A volume's name that bears nothing is taken in one step, without a
    // look; a file under it, older or come meanwhile, is set aside first.
    for (size_t k = 1; k < volumes_; ++k) {
      PendingOutput& out = outputs_[k];
      if (!out.PublishOntoFreeName()) {
        SetAside(out.FinalName());
        out.Publish();
      }
      published_.push_back(&out);
    }
    for (int64_t n = int64_t(volumes_) + 1;; ++n) {
      const std::filesystem::path stale = older_.volumeName(n);
      if (stale.empty() || !SetAside(stale)) break;
    }
    // The older set's side files describe another set: they go, whether or
    // not the new one has its own.
    for (const std::filesystem::path& side : older_.sideFiles) SetAside(side);
    for (size_t k = volumes_; k < outputs_.Size(); ++k) Publish(outputs_[k]);
    if (volumes_ > 0) outputs_[0].Publish();
  }

  // After a failure of Run: the new files that took names go, and what was
  // set aside comes back, the first volume last. A new file that cannot be
  // removed is renamed aside, since a rename may work where a removal does
  // not: a temporary name belongs to no set. The failure to tell: a new file
  // left under its name beside the older set first, else the first failure.
  std::optional<plat::FileError> Undo()
  {
    std::optional<plat::FileError> failure;
    std::vector<plat::FileError> stranded;
    for (auto it = published_.rbegin(); it != published_.rend(); ++it) try {
        (*it)->Discard();
      } catch (const plat::FileError& e) {
        const std::filesystem::path& name = (*it)->FinalName();
        std::filesystem::path aside;
        if (!MoveAside(name, aside)) {
          if (!failure) failure = plat::FileError("remove", aside, e.Code());
        } else {
          stranded.emplace_back(name, PublishErrc::Stranded,
                                std::string(e.what()) + " It is a file of the new set beside the older one, which "
                                                        "was put back: the folder is unsafe to join until it is removed.");
        }
      }
    for (auto it = aside_.rbegin(); it != aside_.rend(); ++it) {
      if (const std::error_code ec = plat::RenameReplacing(it->second, it->first)) {
        if (!failure) failure = plat::FileError("restore", it->first, ec);
        continue;
      }
      // The older file took its name back from a new one that stayed.
      std::erase_if(stranded, [&](const plat::FileError& e) { return e.Path() == it->first; });
    }
    return stranded.empty() ? failure : stranded.front();
  }

  // Once the set is in place, what was set aside goes. A removal that fails
  // leaves a file of a temporary name, as a crash would; the set is whole,
  // and the warning names the file.
  void Settle(Warnings* warnings)
  {
    for (const auto& [name, aside] : aside_)
      if (const std::error_code ec = plat::DeleteFile(aside); ec && warnings)
        warnings->push_back("Cannot remove " + Quoted(aside) + ", the older " + Quoted(plat::NameOf(name)) +
                            " that the new set replaced: " + plat::Reason(ec) + ". It is no longer needed.");
  }

private:
  // Only files: what else bears a name of the set was refused before the
  // job began, or is no side file of an older one. Whether it was a file.
  bool SetAside(const std::filesystem::path& name)
  {
    if (plat::KindOf(name) != plat::FileKind::Regular) return false;
    std::filesystem::path aside;
    if (const std::error_code ec = MoveAside(name, aside)) throw plat::FileError("replace", name, ec);
    aside_.emplace_back(name, aside);
    return true;
  }

  void Publish(PendingOutput& out)
  {
    out.Publish();
    published_.push_back(&out);
  }

  OutputSet& outputs_;
  const size_t volumes_;
  const OlderSet& older_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> aside_;  // name, where it is now
  std::vector<PendingOutput*> published_;
};

}  // namespace

Outcome PublishSet(OutputSet& outputs, size_t volumes, const OlderSet& older, const std::filesystem::path& folder,
                   Warnings* warnings)
{
  Publication publication(outputs, volumes, older);
  try {
    publication.Run();
  } catch (const plat::FileError& e) {
    // A set is whole or absent: the older one comes back.
    if (const auto undo = publication.Undo()) outputs.Fail(e.WithCleanup(*undo));
    outputs.Fail(e);
  }
  // The set is whole from here on: what stays to do only tells.
  publication.Settle(warnings);
  SyncPublished(folder);
  return Outcome::Done;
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
