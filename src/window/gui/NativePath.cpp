#include "window/gui/NativePath.h"

#include "platform/Paths.h"

#include <QFile>

namespace gui {

std::filesystem::path ToPath(const QString& text)
{
#ifdef _WIN32
  return std::filesystem::path(text.toStdWString());
#else
  // Qt's own file-name encoding, so that a name read from a dialog or a drop
  // reaches the same file.
  return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

QString FromPath(const std::filesystem::path& path)
{
#ifdef _WIN32
  return QString::fromStdWString(path.native());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

QString FolderPart(const QString& path)
{
  return FromPath(plat::FolderPart(ToPath(path)));
}

}  // namespace gui
