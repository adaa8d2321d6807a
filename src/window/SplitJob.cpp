#include "window/SplitJob.h"

#include "platform/Language.h"
#include "window/gui/NativePath.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace {

// A whole number with optional blanks around it and an optional sign, as
// the boxes take it.
std::optional<int64_t> WholeNumber(const std::string& text)
{
  bool ok = false;
  const qlonglong n = QString::fromStdString(text).trimmed().toLongLong(&ok, 10);
  return ok ? std::optional<int64_t>(n) : std::nullopt;
}

// The unit box's bytes: any text but "MB" and "KB" is gigabytes.
int64_t UnitBytes(const std::string& unit)
{
  return unit == "MB" ? int64_t(1) << 20 : unit == "KB" ? int64_t(1) << 10 : int64_t(1) << 30;
}

engine::SplitSettings SettingsOf(const std::filesystem::path& source, const SplitRequest& request)
{
  engine::SplitSettings settings;
  settings.recovery = request.recovery;
  if (request.equalParts) {
    const std::optional<int64_t> parts = WholeNumber(request.partCount);
    if (!parts || *parts < 1) throw engine::BadPartCount(source);
    settings.partCount = parts;
    return settings;
  }
  const std::optional<int64_t> n = WholeNumber(request.sizeNumber);
  if (!n || *n < 1) throw engine::BadVolumeSize(source);
  // A size beyond any file's is refused as too big, as it is.
  const int64_t unit = UnitBytes(request.unit);
  settings.volumeBytes = *n > std::numeric_limits<int64_t>::max() / unit ? std::numeric_limits<int64_t>::max() : *n * unit;
  return settings;
}

// The way out in the size boxes' terms: the size possible, rounded down to
// the finest unit whose count fits the number box's three digits.
std::string AdviceForTheBoxes(int64_t possible)
{
  for (const char* unit : {"KB", "MB", "GB"}) {
    const int64_t n = possible / UnitBytes(unit);
    if (n <= 999 || std::string(unit) == "GB")
      return plat::Format(plat::Tr("Use a size of at most %1 %2."), {std::to_string(n), unit});
  }
  return {};
}

}  // namespace

void SplitJob::Start(const QString& source, const QString& folder, const SplitRequest& request, JobView& view,
                     std::function<bool()> cancelled)
{
  (new SplitJob(source, folder, request, view, std::move(cancelled)))->WorkerThread::Start();
}

SplitJob::SplitJob(const QString& source, const QString& folder, const SplitRequest& request, JobView& view,
                   std::function<bool()> cancelled)
  : JobWorker(view, std::move(cancelled)), source(source), folder(folder), request(request)
{
}

JobWorker::Result SplitJob::Run()
{
  const std::filesystem::path sourcePath = gui::ToPath(source);
  const engine::SplitPlan plan = [&] {
    try {
      return engine::PlanSplit(sourcePath, gui::ToPath(folder), SettingsOf(sourcePath, request));
    } catch (const engine::SizeRefusal& e) {
      if (e.Code() != engine::Refused::TooLargeForFileSystem) throw;
      throw engine::Refusal(e.Path(), engine::Refused::TooLargeForFileSystem,
                            e.reason + " " + AdviceForTheBoxes(e.possible));
    }
  }();
  // The bar starts from empty once the plan stands; a refused plan leaves it.
  Progress(0, 1);
  engine::Warnings warnings;
  const engine::Outcome outcome = engine::RunSplit(
      plan, [this](const engine::Progress& p) { Progress(p.bytesDone, p.bytesTotal); }, cancelled, &warnings);
  QStringList sentences;
  if (plan.recoverySlices > 0)
    sentences << QString::fromStdString(
        plat::Format(plat::TrN("The set has its checksum file and recovery files that rebuild any %1 lost volume.",
                               "The set has its checksum file and recovery files that rebuild any %1 lost volumes.",
                               uint64_t(plan.recovery)),
                     {std::to_string(plan.recovery)}));
  for (const std::string& warning : warnings) sentences << QString::fromStdString(warning);
  return {outcome, sentences.join(QLatin1Char(' '))};
}
