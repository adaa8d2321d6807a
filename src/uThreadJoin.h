#pragma once
// The join job: writes a numbered set of volumes back into one file.
#include "platform/WorkerThread.h"

#include <QString>

class TJoin : public plat::WorkerThread {
public:
  // Starts a join of Filename and the volumes after it into FilenameD.
  static void Create(const QString& Filename, const QString& FilenameD);

protected:
  TJoin(const QString& Filename, const QString& FilenameD);
  ~TJoin() override;
  void Execute() override;

private:
  QString fn;
  QString fnD;
};

// Why a join of source into dest must not start, or empty when it may:
// checks of the set and of the destination made before any worker starts.
QString JoinRefusal(const QString& source, const QString& dest);
