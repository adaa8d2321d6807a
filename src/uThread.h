#pragma once
// The split job: cuts a file into numbered volumes beside it.
#include "platform/WorkerThread.h"

#include <QString>

#include <cstdint>

class TSplit : public plat::WorkerThread {
public:
  // Starts a split of Filename; the worker frees itself when it ends.
  static void Create(const QString& Filename);

protected:
  explicit TSplit(const QString& Filename);
  ~TSplit() override;
  void Execute() override;

private:
  QString fn;
};

// Size of the named file from its attributes, without opening it; -1 when
// the query fails.
int64_t QueryFileSize(const QString& path);
