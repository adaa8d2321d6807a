#include "uThread.h"

#include "platform/FileSystem.h"
#include "uMain.h"

void TSplit::Create(const QString& Filename)
{
  (new TSplit(Filename))->Start();
}

TSplit::TSplit(const QString& Filename) : fn(Filename) {}

TSplit::~TSplit()
{
  SplitRunning = false;
}

void TSplit::Execute() {}

int64_t QueryFileSize(const QString& path)
{
  return plat::FileSize(path);
}
