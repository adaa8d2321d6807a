#pragma once
// The hash job: digests one file and shows the digest in a result slot.
#include "gui/WorkerThread.h"

#include <QString>

#include <cstdint>

class QLineEdit;

class THash : public gui::WorkerThread {
public:
  // Starts a hash of FileName into slot i (1 or 2).
  static void Create(const QString& FileName, uint16_t i);

  QString fn;
  uint16_t mode = 1;

protected:
  THash(const QString& FileName, uint16_t i);
  ~THash() override;
  void Execute() override;

private:
  QLineEdit* ResultBox() const;
};
