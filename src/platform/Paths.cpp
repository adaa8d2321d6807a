#include "platform/Paths.h"

#include <QFile>

namespace plat {

bool IsPathSeparator(QChar c)
{
  return c == u'/';
}

qsizetype LastSeparator(const QString& path)
{
  for (qsizetype i = path.size() - 1; i >= 0; --i)
    if (IsPathSeparator(path[i])) return i;
  return -1;
}

QString FolderPart(const QString& path)
{
  return path.left(LastSeparator(path) + 1);
}

QString FileExtension(const QString& path)
{
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0 || dot < LastSeparator(path)) return {};
  return path.mid(dot);
}

QString ChangeExtension(const QString& path, const QString& ext)
{
  return path.left(path.size() - FileExtension(path).size()) + ext;
}

bool HasNul(const QString& path)
{
  return path.contains(QChar(u'\0'));
}

QByteArray NativePath(const QString& path)
{
  return QFile::encodeName(path);
}

}  // namespace plat
