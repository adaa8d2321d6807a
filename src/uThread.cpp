#include "uThread.h"

#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/RadioGroup.h"
#include "platform/SpinEdit.h"
#include "uMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// Volume names end in five digits, so no split has more volumes than this.
constexpr int64_t kMaxVolumes = 65535;

const QString kTooBig = QStringLiteral("The split volume size is too big.");
const QString kBadSizeNumber = QStringLiteral("The volume size must be a whole number greater than 0.");
const QString kBadPartCount = QStringLiteral("The number of parts must be a whole number greater than 0.");
const QString kTooManyVolumes = QStringLiteral(
    "This split would need more than 65535 volumes. Choose a larger volume size or fewer parts.");

// A split that must not go on, with the reason as the user reads it.
class SplitRefused : public std::runtime_error {
public:
  explicit SplitRefused(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The Split tab's settings, as the user left them when the job began.
struct SplitSettings {
  int preference = 0;
  QString sizeNumber;
  QString unit;
  QString partCount;
};

// The volume size that the settings ask for, or why the split is refused.
struct VolumeSize {
  int64_t bytes = 0;
  QString refusal;
};

// A cancel request, or the program ending (which cancels too).
bool Cancelled()
{
  return !SplitRunning || plat::WorkerThread::Stopping();
}

std::optional<int64_t> WholeNumber(const QString& text)
{
  bool ok = false;
  const qlonglong n = text.toLongLong(&ok, 10);
  return ok ? std::optional<int64_t>(n) : std::nullopt;
}

// S / p to the nearest integer, an exact half to the even neighbour; S >= 0,
// p >= 1. The remainder is compared without doubling it, which could overflow.
int64_t DivideRoundingHalfEven(int64_t S, int64_t p)
{
  const int64_t q = S / p;
  const int64_t r = S % p;
  if (r > p - r) return q + 1;
  if (r < p - r) return q;
  return q % 2 == 0 ? q : q + 1;
}

QString SizeQueryFailed(const QString& path)
{
  return QStringLiteral("Cannot read the size of \u201c%1\u201d: it no longer exists as a file or cannot be examined.")
      .arg(path);
}

VolumeSize VolumeSizeFor(const SplitSettings& settings, const QString& path)
{
  int64_t S = 0;
  int64_t V = 0;
  if (settings.preference == 0) {
    const std::optional<int64_t> n = WholeNumber(settings.sizeNumber);
    if (!n || *n < 1) return {0, kBadSizeNumber};
    const int64_t unit = settings.unit == QStringLiteral("MB")   ? 1048576
                         : settings.unit == QStringLiteral("KB") ? 1024
                                                                 : 1073741824;
    S = QueryFileSize(path);
    if (S < 0) return {0, SizeQueryFailed(path)};
    // n × unit > S, asked without forming a product that could overflow.
    if (*n > S / unit) return {0, kTooBig};
    V = *n * unit;
  } else {
    const std::optional<int64_t> p = WholeNumber(settings.partCount);
    if (!p || *p < 1) return {0, kBadPartCount};
    S = QueryFileSize(path);
    if (S < 0) return {0, SizeQueryFailed(path)};
    V = DivideRoundingHalfEven(S, *p) + 1;
  }
  if (S / V + 1 > kMaxVolumes) return {0, kTooManyVolumes};
  return {V, {}};
}

QString VolumeName(const QString& path, int64_t n)
{
  return path + QStringLiteral(".") + QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

using IdKey = std::pair<uint64_t, uint64_t>;

IdKey KeyOf(const plat::FileId& id)
{
  return {id.dev, id.ino};
}

}  // namespace

void TSplit::Create(const QString& Filename)
{
  (new TSplit(Filename))->Start();
}

TSplit::TSplit(const QString& Filename) : fn(Filename) {}

TSplit::~TSplit()
{
  SplitRunning = false;
}

void TSplit::Execute()
{
  Synchronize([this] { LockSplitControls(); });
  QString failure;
  try {
    SplitSettings settings;
    Synchronize([&settings] {
      settings.preference = formMain->RadioGroup1->ItemIndex();
      settings.sizeNumber = formMain->edSize->text();
      settings.unit = formMain->cbSize->currentText();
      settings.partCount = formMain->seSize->Text();
    });
    const VolumeSize size = VolumeSizeFor(settings, fn);
    if (!size.refusal.isEmpty())
      failure = size.refusal;
    else
      SplitFile(fn, formMain->ProgressBar1, size.bytes);
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  if (!failure.isEmpty())
    Synchronize([&failure] { plat::ShowMessage(plat::MessageKind::Error, QStringLiteral("Error"), failure); });
  Synchronize([this] { RestoreSplitControls(); });
}

void TSplit::SplitFile(const QString& path, QProgressBar* bar, int64_t V)
{
  ProgressBar = bar;
  Synchronize([this] { ResetSplitProgress(); });
  plat::FileStream source(path, plat::FileAccess::ReadDenyWrite);
  fs = &source;
  int64_t i = 1;
  std::exception_ptr failure;
  try {
    sourceSize = source.Size();
    // The size may have changed since the settings were checked.
    const int64_t N = sourceSize / V + 1;
    if (N > kMaxVolumes) throw SplitRefused(kTooManyVolumes);
    // The share table already keeps a volume from being opened over the
    // source; naming the cause is kinder than "in use". A volume name that
    // leads to an earlier volume would overwrite it without any error.
    const std::optional<plat::FileId> sourceId = plat::IdentityOf(path);
    std::map<IdKey, int64_t> written;
    for (int64_t pass = 0; pass < N; ++pass) {
      if (Cancelled()) break;
      const QString name = VolumeName(path, i);
      if (const std::optional<plat::FileId> id = plat::IdentityOf(name)) {
        if (id == sourceId)
          throw SplitRefused(
              QStringLiteral("Cannot create \u201c%1\u201d: the name leads to the file being split.").arg(name));
        if (const auto earlier = written.find(KeyOf(*id)); earlier != written.end())
          throw SplitRefused(QStringLiteral("Cannot create \u201c%1\u201d: the name leads to \u201c%2\u201d, "
                                            "written by this split.")
                                 .arg(name, VolumeName(path, earlier->second)));
      }
      plat::FileStream volume(name, plat::FileAccess::CreateExclusive);
      const int64_t L = std::min(V, sourceSize - source.Position());
      if (L == 0) {
        volume.Close();
        plat::DeleteFile(name);
        break;
      }
      if (const std::optional<plat::FileId> id = plat::IdentityOf(name)) written.emplace(KeyOf(*id), i);
      volume.CopyFrom(source, L, &plat::WorkerThread::Stopping());
      volume.Close();
      Synchronize([this] { UpdateSplitProgress(); });
      ++i;
    }
  } catch (...) {
    failure = std::current_exception();
  }

  source.Close();
  fs = nullptr;
  if (!Cancelled()) {
    // A failure leaves the volumes as they are and is reported in place of
    // the completion message. After a cancel it goes unreported, since the
    // clean-up removes what it concerned.
    if (failure) std::rethrow_exception(failure);
    Synchronize([this] { ShowSplitDone(); });
  } else {
    for (int64_t n = 1; n <= i; ++n) plat::DeleteFile(VolumeName(path, n));
    Synchronize([this] { ResetSplitProgress(); });
  }
}

void TSplit::LockSplitControls()
{
  formMain->bSplit->setText(QStringLiteral("Cancel"));
  formMain->edSource->setReadOnly(true);
  formMain->edDestination->setReadOnly(true);
}

void TSplit::RestoreSplitControls()
{
  formMain->bSplit->setText(QStringLiteral("Split"));
  formMain->edSource->setReadOnly(false);
  formMain->edDestination->setReadOnly(false);
}

void TSplit::ResetSplitProgress()
{
  ProgressBar->setValue(0);
}

void TSplit::UpdateSplitProgress()
{
  const double fraction = double(fs->Position()) / double(sourceSize);
  ProgressBar->setValue(int(std::nearbyint(fraction * 100.0)));
}

void TSplit::ShowSplitDone()
{
  plat::ShowMessage(plat::MessageKind::Information, QStringLiteral("Info"),
                    QStringLiteral("Cool! File has been splitted."));
}

int64_t QueryFileSize(const QString& path)
{
  return plat::FileSize(path);
}
