#include "window/HashTab.h"

#include "engine/digest/Md5.h"
#include "window/Controls.h"
#include "window/HashJob.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using controls::MakeButton;
using controls::MakeEdit;
using controls::MakeLabel;

namespace ui {

HashTab::HashTab(QTabWidget* tabWidget) : JobTab(tabWidget, "TabSheet3", tr("MD5 Hash"))
{
  CreateControls();
  SetAccessibleNames();
  ConnectControls();
}

void HashTab::CreateControls()
{
  QLabel* file1Label = MakeLabel(this, "Label5", tr("First File to Hash:"), 16, 16);
  QLabel* digest1Label = MakeLabel(this, "Label6", tr("MD5 Hash:"), 16, 75);
  QLabel* file2Label = MakeLabel(this, "Label7", tr("Second File to Hash:"), 16, 136);
  QLabel* digest2Label = MakeLabel(this, "Label8", tr("MD5 Hash:"), 16, 195);
  file1Edit = MakeEdit(this, "edHash", {16, 35, 321, 21});
  file1Edit->setReadOnly(true);
  chooseFile1Button = MakeButton(this, "btnHash", QStringLiteral("..."), {343, 33, 34, 25});
  digest1Box = MakeEdit(this, "lblHash", {16, 94, 321, 21});
  digest1Box->setReadOnly(true);
  copyDigest1Button = MakeButton(this, "Button1", tr("Copy"), {343, 92, 34, 25});
  digest2Box = MakeEdit(this, "lblHash2", {16, 214, 321, 21});
  digest2Box->setReadOnly(true);
  copyDigest2Button = MakeButton(this, "Button3", tr("Copy"), {343, 212, 34, 25});
  chooseFile2Button = MakeButton(this, "btnHash2", QStringLiteral("..."), {343, 153, 34, 25});
  file2Edit = MakeEdit(this, "edHash2", {16, 155, 321, 21});
  file2Edit->setReadOnly(true);
  file1Label->setBuddy(file1Edit);
  digest1Label->setBuddy(digest1Box);
  file2Label->setBuddy(file2Edit);
  digest2Label->setBuddy(digest2Box);
  // Sized for its texts, empty until both digests are there. It has no
  // accessible name of its own: a screen reader reads the result itself.
  digestsMatchLabel = MakeLabel(this, "lblDigestsMatch", tr("The digests differ."), 16, 244);
  digestsMatchLabel->setFixedWidth(321);
  digestsMatchLabel->clear();
  controls::ChainTabOrder({file1Edit, chooseFile1Button, digest1Box, copyDigest1Button, digest2Box,
                           copyDigest2Button, chooseFile2Button, file2Edit});
}

void HashTab::SetAccessibleNames()
{
  // A screen reader names each control by what it does; the captions "..."
  // and "Copy" say nothing of that.
  const std::pair<QWidget*, const char*> accessibleNames[] = {
      {file1Edit, QT_TR_NOOP("First file to hash")},
      {chooseFile1Button, QT_TR_NOOP("Choose the first file to hash")},
      {digest1Box, QT_TR_NOOP("First digest")},
      {copyDigest1Button, QT_TR_NOOP("Copy the first digest")},
      {file2Edit, QT_TR_NOOP("Second file to hash")},
      {chooseFile2Button, QT_TR_NOOP("Choose the second file to hash")},
      {digest2Box, QT_TR_NOOP("Second digest")},
      {copyDigest2Button, QT_TR_NOOP("Copy the second digest")},
  };
  for (const auto& [widget, name] : accessibleNames) widget->setAccessibleName(tr(name));
}

void HashTab::ConnectControls()
{
  for (const int slot : {1, 2}) {
    QLineEdit* box = FileBox(slot);
    QLineEdit* digest = DigestBox(slot);
    connect(slot == 1 ? chooseFile1Button : chooseFile2Button, &QPushButton::clicked, this,
            [this, slot] { ChooseFileClick(slot); });
    connect(slot == 1 ? copyDigest1Button : copyDigest2Button, &QPushButton::clicked, this, [this, digest] {
      if (!engine::IsDigestText(digest->text().toStdString())) return;
      digest->selectAll();
      digest->copy();
      controls::ShowInfo(tr("Hash has been copied to clipboard"));
    });
    connect(digest, &QLineEdit::textChanged, this, &HashTab::ShowWhetherDigestsMatch);
    // A path typed into a file box is hashed when confirmed with Enter, as a
    // drop would be. An edit clears the slot's digest at once: it is no
    // longer the digest of what the box names.
    connect(box, &QLineEdit::textEdited, digest, &QLineEdit::clear);
    connect(box, &QLineEdit::returnPressed, this, [this, box, slot] {
      if (!box->text().isEmpty()) StartHash(box->text(), slot);
    });
  }
}

void HashTab::TakeFile(const QString& name)
{
  if (!job_.Idle()) return;
  file1Edit->setText(name);
  StartHash(name, 1);
}

void HashTab::StartHash(const QString& path, int slot)
{
  if (!job_.Idle()) return;
  hashSlot_ = slot;
  job_.Start([&](std::function<bool()> cancelled) { HashJob::Start(path, *this, std::move(cancelled)); });
}

void HashTab::ChooseFileClick(int slot)
{
  const QString name = QFileDialog::getOpenFileName(nullptr);
  if (name.isEmpty()) return;
  FileBox(slot)->setText(name);
  StartHash(name, slot);
}

void HashTab::ShowWhetherDigestsMatch()
{
  const QString first = digest1Box->text(), second = digest2Box->text();
  if (!engine::IsDigestText(first.toStdString()) || !engine::IsDigestText(second.toStdString()))
    digestsMatchLabel->clear();
  else
    digestsMatchLabel->setText(first == second ? tr("The digests match.") : tr("The digests differ."));
}

QLineEdit* HashTab::FileBox(int slot) const
{
  return slot == 1 ? file1Edit : file2Edit;
}

QLineEdit* HashTab::DigestBox(int slot) const
{
  return slot == 1 ? digest1Box : digest2Box;
}

void HashTab::Locked()
{
  Lock(true);
  DigestBox(hashSlot_)->setText(tr("Calculating hash.."));
}

// The note is the digest; a cancelled hash leaves the slot as it is.
void HashTab::Finished(engine::Outcome outcome, const QString& note)
{
  if (outcome == engine::Outcome::Done) DigestBox(hashSlot_)->setText(note);
}

// A file that could not be read is reported rather than left showing
// "Calculating hash.." for ever.
void HashTab::Failed(const QString& text)
{
  DigestBox(hashSlot_)->clear();
  controls::ShowError(text);
}

void HashTab::Ended()
{
  Lock(false);
  job_.Ended();
}

void HashTab::Lock(bool locked)
{
  chooseFile1Button->setEnabled(!locked);
  file1Edit->setReadOnly(locked);
  chooseFile2Button->setEnabled(!locked);
  file2Edit->setReadOnly(locked);
}

}  // namespace ui
