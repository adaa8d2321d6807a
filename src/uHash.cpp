#include "uHash.h"

#include "engine/FileHash.h"
#include "gui/NativePath.h"

#include <exception>

void THash::Create(const QString& FileName, uint16_t i, HashView& view, std::function<bool()> cancelled)
{
  (new THash(FileName, i, view, std::move(cancelled)))->Start();
}

THash::THash(const QString& FileName, uint16_t i, HashView& view, std::function<bool()> cancelled)
  // A copy of its own: a shared QString would be let go on two threads.
  : fn(FileName.constData(), FileName.size()), mode(i), view(view), cancelled(std::move(cancelled))
{
}

void THash::Execute()
{
  Synchronize([this] { view.LockHashControls(mode); });
  QString failure;
  try {
    if (const auto digest = engine::RunHash(gui::ToPath(fn), {}, cancelled)) {
      const QString text = QString::fromLatin1(digest->data());
      Synchronize([&] { view.ShowHash(mode, text); });
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  Synchronize([this] { view.RestoreHashControls(); });
  // A file that could not be read is reported rather than left showing
  // "Calculating hash.." for ever.
  if (!failure.isEmpty()) Synchronize([&] { view.ShowHashFailure(mode, failure); });
  Synchronize([this] { view.HashEnded(); });
}
