#include "uThreadJoin.h"

#include "uMain.h"

void TJoin::Create(const QString& Filename, const QString& FilenameD)
{
  (new TJoin(Filename, FilenameD))->Start();
}

TJoin::TJoin(const QString& Filename, const QString& FilenameD) : fn(Filename), fnD(FilenameD) {}

TJoin::~TJoin()
{
  JoinRunning = false;
}

void TJoin::Execute() {}

QString JoinRefusal(const QString&, const QString&)
{
  return {};
}
