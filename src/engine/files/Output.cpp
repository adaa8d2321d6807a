#include "engine/files/Output.h"

#include "engine/files/Journal.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <optional>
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

PendingOutput::PendingOutput(const std::filesystem::path& finalName, Journal* journal) : final_(finalName.native())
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
    // Noted before it exists, so that no kill leaves it unknown; a name
    // that is another's is forgotten again, so that it stays another's.
    if (journal) journal->Note(temp);
    try {
      stream_ = std::make_unique<plat::FileStream>(temp, plat::FileAccess::CreateNew);
      temp_ = temp.native();
      return;
    } catch (const plat::FileError& e) {
      if (journal) journal->Forget(temp);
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

std::error_code PendingOutput::Unpublish()
{
  if (const std::error_code ec = plat::RenameOntoFreeName(FinalName(), TempName())) return ec;
  published_ = false;
  return {};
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

std::filesystem::path AsideName(const std::filesystem::path& name)
{
  const std::filesystem::path aside = TemporaryName(name);
  return plat::IsInvalidComponent(plat::NameOf(aside)) ? TemporaryName(name, true) : aside;
}

namespace {

class PublishCategoryImpl : public std::error_category {
public:
  const char* name() const noexcept override { return "parvex publish"; }
  std::string message(int code) const override
  {
    switch (PublishErrc(code)) {
    case PublishErrc::NotOnDisk:
      return Tr("the folder could not be synced: the new files are in place, but may not be on the disk yet");
    case PublishErrc::Stranded:
      return Tr("a file of the new set that could be neither removed nor renamed; beside the older set, which was "
                "put back, it makes the folder unsafe to join until it is removed");
    }
    return Format(Tr("unknown reason %1"), {std::to_string(code)});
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
                        plat::FileError("sync", folder, ec).what() + std::string(" ") +
                            Tr("The new files are in place, but may not be on the disk yet: a crash could still undo "
                               "that."));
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
  Publication(OutputSet& outputs, size_t volumes, const OlderSet& older, Journal& journal)
    : outputs_(outputs), volumes_(volumes), older_(older), journal_(journal)
  {
  }

  // Every move, with the name its older file goes aside to chosen now, in
  // the journal before the first: the outputs (the first volume first, the
  // commit), then the older volumes above the new set, looked at until one
  // is no file, then the older side files that no output replaces.
  void Record()
  {
    std::vector<Journal::Move> moves;
    std::vector<plat::PathString> finals;
    for (size_t k = 0; k < outputs_.Size(); ++k) {
      moves.push_back({outputs_[k].FinalName(), outputs_[k].TempName(), AsideName(outputs_[k].FinalName())});
      finals.push_back(outputs_[k].FinalName().native());
    }
    for (int64_t n = int64_t(volumes_) + 1;; ++n) {
      const std::filesystem::path stale = older_.volumeName(n);
      if (stale.empty() || plat::KindOf(stale) != plat::FileKind::Regular) break;
      moves.push_back({stale, {}, AsideName(stale)});
    }
    for (const std::filesystem::path& side : older_.sideFiles)
      if (std::find(finals.begin(), finals.end(), side.native()) == finals.end())
        moves.push_back({side, {}, AsideName(side)});
    journal_.Record(Journal::Kind::Set, moves);
    moves_ = std::move(moves);
  }

  void Run()
  {
    if (volumes_ > 0) SetAside(0);
    // A volume's name that bears nothing is taken in one step, without a
    // look; a file under it, older or come meanwhile, is set aside first.
    for (size_t k = 1; k < volumes_; ++k) Publish(k);
    // The older set's side files describe another set: they go, whether or
    // not the new one has its own.
    for (size_t m = outputs_.Size(); m < moves_.size(); ++m) SetAside(m);
    for (size_t k = volumes_; k < outputs_.Size(); ++k) Publish(k);
    if (volumes_ > 0) {
      outputs_[0].Publish();
      published_.push_back(&outputs_[0]);
    }
  }

  // After a failure of Run: the new files that took names go back to their
  // temporary names (or, failing that, are removed), the journal says so,
  // and what was set aside comes back, the first volume last. A new file
  // that can be neither stays under its name beside the older set. The
  // failure to tell: such a file first, else the first failure. A move
  // that could not be undone, or a journal that cannot say so, keeps the
  // journal for the next run.
  std::optional<plat::FileError> Undo()
  {
    std::optional<plat::FileError> failure;
    std::vector<plat::FileError> stranded;
    for (auto it = published_.rbegin(); it != published_.rend(); ++it) {
      if (!(*it)->Unpublish()) continue;
      try {
        (*it)->Discard();
      } catch (const plat::FileError& e) {
        stranded.emplace_back((*it)->FinalName(), PublishErrc::Stranded,
                              std::string(e.what()) + " " +
                                  Tr("It is a file of the new set beside the older one, which was put back: the "
                                     "folder is unsafe to join until it is removed."));
      }
    }
    try {
      journal_.MarkUndone();
    } catch (const plat::FileError& e) {
      // Without the mark an older file back under its name could pass for
      // a new one: the next run, which reads the journal, puts them back.
      journal_.Keep();
      return e;
    }
    for (auto it = aside_.rbegin(); it != aside_.rend(); ++it) {
      const Journal::Move& move = moves_[*it];
      if (const std::error_code ec = plat::RenameReplacing(move.aside, move.final)) {
        if (!failure) failure = plat::FileError("restore", move.final, ec);
        journal_.Keep();
        continue;
      }
      // The older file took its name back from a new one that stayed.
      std::erase_if(stranded, [&](const plat::FileError& e) { return e.Path() == move.final; });
    }
    return stranded.empty() ? failure : stranded.front();
  }

  // Once the set is in place, what was set aside goes. A removal that fails
  // leaves a file of a temporary name, as a crash would; the set is whole,
  // and the warning names the file.
  void Settle(Warnings* warnings)
  {
    for (const size_t m : aside_) {
      const Journal::Move& move = moves_[m];
      if (const std::error_code ec = plat::DeleteFile(move.aside); ec && warnings)
        warnings->push_back(Format(Tr("Cannot remove %1, the older %2 that the new set replaced: %3. It is no longer "
                                      "needed."),
                                   {Quoted(move.aside), Quoted(plat::NameOf(move.final)), plat::Reason(ec)}));
    }
  }

private:
  // The older file under the name of move m goes to its aside name. Only
  // files: what else bears a name of the set was refused before the job
  // began, or is no side file of an older one.
  void SetAside(size_t m)
  {
    const Journal::Move& move = moves_[m];
    if (plat::KindOf(move.final) != plat::FileKind::Regular) return;
    if (const std::error_code ec = plat::RenameReplacing(move.final, move.aside))
      throw plat::FileError("replace", move.final, ec);
    aside_.push_back(m);
  }

  void Publish(size_t k)
  {
    PendingOutput& out = outputs_[k];
    if (!out.PublishOntoFreeName()) {
      SetAside(k);
      out.Publish();
    }
    published_.push_back(&out);
  }

  OutputSet& outputs_;
  const size_t volumes_;
  const OlderSet& older_;
  Journal& journal_;
  std::vector<Journal::Move> moves_;
  std::vector<size_t> aside_;  // the moves whose older files went aside
  std::vector<PendingOutput*> published_;
};

}  // namespace

Outcome PublishSet(OutputSet& outputs, size_t volumes, const OlderSet& older, const std::filesystem::path& origin,
                   const std::filesystem::path& folder, Warnings* warnings)
{
  std::optional<Journal> journal;
  try {
    journal.emplace(origin, warnings);
  } catch (const plat::FileError& e) {
    outputs.Fail(e);
  }
  Publication publication(outputs, volumes, older, *journal);
  try {
    publication.Record();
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
