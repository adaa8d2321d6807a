#include "window/gui/Language.h"

#include "platform/Language.h"
#include "window/gui/NativePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace gui {

namespace {

void Install(const QString& name, const QString& folder)
{
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(), name, QStringLiteral("_"), folder)) QCoreApplication::installTranslator(translator);
  else delete translator;
}

}  // namespace

void UseUserLanguage()
{
  // Installed, <prefix>/share beside <prefix>/bin holds parvex/translations
  // and the engine's catalogues in parvex/locale; the build tree has the
  // same share folder beside the program, with the catalogues in locale.
  const QDir share(QCoreApplication::applicationDirPath() + QStringLiteral("/../share"));
  const QString own = share.filePath(QStringLiteral("parvex/locale"));
  plat::UseUserLanguage(ToPath(QDir(own).exists() ? own : share.filePath(QStringLiteral("locale"))));
  Install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  Install(QStringLiteral("parvex"), share.filePath(QStringLiteral("parvex/translations")));
}

}  // namespace gui
