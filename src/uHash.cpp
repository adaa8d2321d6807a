#include "uHash.h"

#include "engine/Fast_MD5.h"
#include "gui/MessageBox.h"
#include "gui/NativePath.h"
#include "uMain.h"

#include <QLineEdit>
#include <QPushButton>

#include <exception>

void THash::Create(const QString& FileName, uint16_t i)
{
  (new THash(FileName, i))->Start();
}

// A running hash is cancelled when the program ends.
THash::THash(const QString& FileName, uint16_t i) : fn(FileName), mode(i) {}

THash::~THash()
{
  HashRunning = false;
}

// The slot's result box; only on the window's thread.
QLineEdit* THash::ResultBox() const
{
  return mode == 1 ? formMain->lblHash : formMain->lblHash2;
}

void THash::Execute()
{
  Synchronize([this] {
    formMain->btnHash->setEnabled(false);
    formMain->edHash->setReadOnly(true);
    formMain->btnHash2->setEnabled(false);
    formMain->edHash2->setReadOnly(true);
    ResultBox()->setText(QStringLiteral("Calculating hash.."));
  });
  QString failure;
  try {
    if (const auto digest = engine::RunHash(gui::ToPath(fn), {}, [] { return gui::WorkerThread::Stopping().load(); })) {
      const QString text = QString::fromLatin1(digest->data());
      Synchronize([&] { ResultBox()->setText(text); });
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  Synchronize([] {
    formMain->btnHash->setEnabled(true);
    formMain->edHash->setReadOnly(false);
    formMain->btnHash2->setEnabled(true);
    formMain->edHash2->setReadOnly(false);
  });
  // A file that could not be read is reported rather than left showing
  // "Calculating hash.." for ever.
  if (!failure.isEmpty()) {
    Synchronize([&] {
      ResultBox()->clear();
      gui::ShowMessage(gui::MessageKind::Error, QStringLiteral("Error"), failure);
    });
  }
}
