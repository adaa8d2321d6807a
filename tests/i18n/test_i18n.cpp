// The user's language. In the pseudo-language "qps" (pseudo.cpp: every text
// of the catalogues' sources between ⟦ and ⟧), every text that the window
// and parvex-cli show must have gone through a catalogue; and the window's
// captions fit their controls in English and in each shipped language.
#include "Child.h"
#include "TestSupport.h"

#include "platform/Language.h"
#include "window/MainWindow.h"
#include "window/gui/RadioGroup.h"
#include "window/gui/SpinEdit.h"
#include "window/gui/WorkerThread.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// What of text escaped translation: the text less its transformed lines
// (⟦…⟧) and less what is never translated (the given names and paths, the
// program's and its commands' names, options, metavariables and units in
// capitals, digests and numbers), when a letter remains; empty otherwise.
QString Untranslated(QString text, const QStringList& names)
{
  // Innermost first: a translated name in a translated sentence nests.
  static const QRegularExpression transformed(QStringLiteral("⟦[^⟦⟧]*⟧"));
  while (text.contains(transformed)) text.remove(transformed);
  for (const QString& name : names) text.remove(name);
  static const QRegularExpression kept(
      QStringLiteral("parvex-cli|Parvex|\\b(split|join|md5|verify|repair)\\b|--?[A-Za-z][-A-Za-z]*|"
                     "\\b[A-Z][A-Z_]*\\b|\\b[0-9a-f]{32}\\b|[0-9]+"));
  text.remove(kept);
  return text.contains(QRegularExpression(QStringLiteral("\\p{L}"))) ? text.trimmed() : QString();
}

// The system's reasons are the C library's texts, not Parvex's.
QStringList SystemReasons()
{
  return {QString::fromUtf8(std::strerror(ENOENT))};
}

// The pseudo-language as a user chooses a language; the locale C.UTF-8
// is always there.
void UsePseudoLanguage()
{
  qputenv("LC_ALL", "C.UTF-8");
  qputenv("LANGUAGE", "qps");
}

void ExpectTranslated(const QString& what, const QString& text, const QStringList& names)
{
  EXPECT_EQ(Untranslated(text, names), QString()) << what.toStdString() << ": " << text.toStdString();
}

// --- parvex-cli ---------------------------------------------------------

class CliInPseudoLanguage : public ::testing::Test {
protected:
  void SetUp() override { UsePseudoLanguage(); }

  ScratchDir dir;

  // Runs parvex-cli in the scratch folder; every line it prints came
  // through the catalogue.
  Ended Run(const std::vector<std::string>& args, const QStringList& names = {})
  {
    const Ended ended = RunCli(args, dir.Path(QStringLiteral(".")).toStdString());
    const QString shown = QString::fromStdString(ended.out + ended.err);
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    ExpectTranslated(QString::fromStdString("parvex-cli" + command), shown, names + SystemReasons());
    return ended;
  }
};

TEST_F(CliInPseudoLanguage, HelpUsageErrorsRefusalsAndNewsGoThroughTheCatalogue)
{
  // The help: the whole and each command's.
  for (const char* command : {"split", "join", "md5", "verify", "repair"}) {
    const Ended help = Run({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("⟦"), std::string::npos) << command;
  }
  EXPECT_EQ(Run({"--help"}).status, 0);
  // Usage errors, with the usage after them.
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"split"}, {"split", "f", "--bogus"}, {"split", "f", "-s", "10"}, {"frobnicate"}, {"join", "a", "b"},
      {"split", "-", "-p", "2", "--name", "x"}, {"md5", "-s", "1M"}};
  for (const auto& args : wrong) {
    const Ended e = Run(args, {QStringLiteral("frobnicate"), QStringLiteral("bogus")});
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find("⟦"), std::string::npos);
  }

  // A split, its refusal, a join with its news, verify, and failures that
  // name a file with the system's reason.
  dir.Write(QStringLiteral("film.bin"), Pattern(5000));
  const QStringList names = {QStringLiteral("film.bin.volumes.md5"), QStringLiteral("film.bin.vol"),
                             QStringLiteral("film.bin.par2"), QStringLiteral("film.bin"), QStringLiteral(".par2")};
  EXPECT_EQ(Run({"split", "film.bin", "-s", "1G"}, names).status, 1);
  EXPECT_EQ(Run({"split", "film.bin", "-s", "2K", "-r", "1"}, names).status, 0);
  const Ended joined = Run({"join", "film.bin.00001", "-t", "copy.bin"}, names + QStringList{"copy.bin"});
  EXPECT_EQ(joined.status, 0);
  EXPECT_NE(joined.out.find("⟦"), std::string::npos);
  const Ended verified = Run({"verify", "film.bin.00001"}, names);
  EXPECT_EQ(verified.status, 0);
  EXPECT_NE(verified.out.find("⟦"), std::string::npos);
  EXPECT_EQ(Run({"join", "film.bin.00002", "-t", "other.bin"}, names + QStringList{"other.bin"}).status, 1);
  EXPECT_EQ(Run({"md5", "missing.bin"}, {QStringLiteral("missing.bin")}).status, 1);
  // Lines that other programs read stay as they are: the checksum file's.
  EXPECT_EQ(ReadAll(dir.Path(QStringLiteral("film.bin.volumes.md5"))).indexOf("⟦"), -1);
}

// The language as a user chooses it, whether or not the system has made
// the locale: LC_ALL over LC_MESSAGES over LANG, and English where Parvex has
// no catalogue.
TEST(CliLanguage, IsChosenFromTheLocale)
{
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* usage;  // how the help begins
  };
  const Case cases[] = {
      {"", "", "de_DE.UTF-8", "Aufruf: "},
      {"", "", "fr_FR.UTF-8", "Usage\u00a0: "},
      {"", "de_DE.UTF-8", "fr_FR.UTF-8", "Aufruf: "},
      {"fr_FR.UTF-8", "de_DE.UTF-8", "C", "Usage\u00a0: "},
      {"", "", "C", "Usage: "},
      {"", "", "es_ES.UTF-8", "Usage: "},
  };
  ScratchDir dir;
  const QByteArray lcAll = qgetenv("LC_ALL"), lang = qgetenv("LANG"), language = qgetenv("LANGUAGE");
  qunsetenv("LANGUAGE");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + " / " + c.lcMessages + " / " + c.lang);
    qputenv("LC_ALL", c.lcAll);
    qputenv("LC_MESSAGES", c.lcMessages);
    qputenv("LANG", c.lang);
    const Ended help = RunCli({"--help"}, dir.Path(QStringLiteral(".")).toStdString());
    EXPECT_EQ(help.out.substr(0, std::strlen(c.usage)), c.usage);
  }
  qunsetenv("LC_MESSAGES");
  qputenv("LC_ALL", lcAll);
  qputenv("LANG", lang);
  qputenv("LANGUAGE", language);
}

TEST(Format, PutsEachArgumentWhereTheSentencePutsItsPlace)
{
  EXPECT_EQ(plat::Format("%2 before %1", {"a", "b"}), "b before a");
  // An argument is not read again; a place without an argument, %0 and a
  // lone % stay as they are.
  EXPECT_EQ(plat::Format("%1: %3 %0 100%", {"%2", "x"}), "%2: %3 %0 100%");
}

// --- the window ---------------------------------------------------------

// Every text of the window's controls: captions, tab texts, titles,
// tooltips and the names that a screen reader reads.
QStringList ControlTexts(MainWindow& w)
{
  QStringList texts{w.windowTitle()};
  const QTabWidget* tabs = Find<QTabWidget>(&w, "PageControl1");
  for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
  for (QWidget* c : w.findChildren<QWidget*>()) {
    // The tab bar's scroll buttons are Qt's, in Qt's catalogue.
    if (qobject_cast<QTabBar*>(c->parentWidget())) continue;
    texts << c->accessibleName() << c->accessibleDescription() << c->toolTip();
    if (auto* label = qobject_cast<QLabel*>(c)) texts << label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(c)) texts << button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(c)) texts << group->title();
    else if (auto* spin = qobject_cast<QSpinBox*>(c)) texts << spin->specialValueText();
  }
  texts.removeAll(QString());
  return texts;
}

class WindowInPseudoLanguage : public WindowTest {
protected:
  void SetUp() override
  {
    // The engine's texts through gettext, the window's through Qt.
    UsePseudoLanguage();
    plat::UseUserLanguage(PARVEX_BUILD_SHARE "/locale");
    ASSERT_TRUE(translator.load(QStringLiteral(PARVEX_PSEUDO_QM)));
    QCoreApplication::installTranslator(&translator);
    WindowTest::SetUp();
  }
  void TearDown() override
  {
    WindowTest::TearDown();
    QCoreApplication::removeTranslator(&translator);
  }

  void Type(QLineEdit* box, const QString& text)
  {
    box->clear();
    QTest::keyClicks(box, text);
  }

  // Clicks button, waits for every job to end and checks each message box.
  void Click(QAbstractButton* button)
  {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([this] {
      return Find<ui::JobTab>(w, "TabSheet1")->Job().Idle() && Find<ui::JobTab>(w, "TabSheet2")->Job().Idle() &&
             Find<ui::JobTab>(w, "TabSheet3")->Job().Idle() && gui::WorkerThread::Living() == 0;
    }));
    ExpectMessages(button->objectName());
  }

  void ExpectMessages(const QString& after)
  {
    while (MessageShown()) {
      const ShownMessage m = AcceptMessage();
      ExpectTranslated(after + QStringLiteral(" message caption"), m.caption, names);
      ExpectTranslated(after + QStringLiteral(" message"), m.text, names);
    }
  }

  void ExpectControlsTranslated(const QString& when)
  {
    for (const QString& text : ControlTexts(*w)) ExpectTranslated(when, text, names);
  }

  QTranslator translator;
  QStringList names;
};

TEST_F(WindowInPseudoLanguage, EveryTabAndMessageGoesThroughTheCatalogues)
{
  names = {dir.Path(QStringLiteral(".")), QStringLiteral("film.bin.volumes.md5"), QStringLiteral("film.bin"),
           QStringLiteral("copy.bin"), QStringLiteral("C:\\SOMEFOLDER\\FILE.00001"), QStringLiteral(PARVEX_WEB_PAGE)};
  names << SystemReasons();
  ExpectControlsTranslated(QStringLiteral("at start"));
  const QString film = dir.Write(QStringLiteral("film.bin"), Pattern(5000));

  // Split: a refusal of its own words, then a split with recovery data.
  Click(Find<QPushButton>(w, "bSplit"));
  Type(Find<QLineEdit>(w, "edSource"), film);
  Type(Find<QLineEdit>(w, "edSize"), QStringLiteral("2"));
  Find<QComboBox>(w, "cbSize")->setCurrentIndex(0);
  Find<QSpinBox>(w, "seRecovery")->setValue(1);
  Click(Find<QPushButton>(w, "bSplit"));

  // Join: no destination, a join with the checksum file's news, a later
  // volume that the engine refuses, and a check.
  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
  Type(Find<QLineEdit>(w, "edSource2"), film + QStringLiteral(".00001"));
  Click(Find<QPushButton>(w, "bJoin"));
  Type(Find<QLineEdit>(w, "edDest2"), dir.Path(QStringLiteral("copy.bin")));
  Click(Find<QPushButton>(w, "bJoin"));
  Click(Find<QPushButton>(w, "bCheck"));
  ExpectTranslated(QStringLiteral("check answer"), Find<QLabel>(w, "lblCheck")->text(), names);
  Type(Find<QLineEdit>(w, "edSource2"), film + QStringLiteral(".00002"));
  Click(Find<QPushButton>(w, "bJoin"));

  // MD5 Hash: both digests, their comparison and a copy.
  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);
  Find<ui::HashTab>(w, "TabSheet3")->StartHash(film, 1);
  Find<ui::HashTab>(w, "TabSheet3")->StartHash(dir.Path(QStringLiteral("copy.bin")), 2);
  ASSERT_TRUE(
      WaitUntil([this] { return Find<ui::JobTab>(w, "TabSheet3")->Job().Idle() && gui::WorkerThread::Living() == 0; }));
  ExpectMessages(QStringLiteral("hash"));
  Click(Find<QPushButton>(w, "Button1"));

  Find<QTabWidget>(w, "PageControl1")->setCurrentIndex(3);
  ExpectControlsTranslated(QStringLiteral("after the jobs"));
}

// --- layout -------------------------------------------------------------

// Whether the window's captions fit the fixed geometry of their controls.
class Layout : public ::testing::TestWithParam<const char*> {};

TEST_P(Layout, EveryCaptionFitsItsControl)
{
  const QString lang = QString::fromLatin1(GetParam());
  QTranslator translator;
  if (!lang.isEmpty()) {
    ASSERT_TRUE(translator.load(QStringLiteral(PARVEX_BUILD_SHARE "/parvex/translations/parvex_") + lang));
    QCoreApplication::installTranslator(&translator);
  }
  auto w = std::make_unique<MainWindow>();
  w->show();
  QApplication::processEvents();

  EXPECT_LE(Find<QTabWidget>(w.get(), "PageControl1")->tabBar()->sizeHint().width(),
            Find<QTabWidget>(w.get(), "PageControl1")->width());
  // Two pixels of frame at each side of a button's caption.
  for (QPushButton* b : w->findChildren<QPushButton*>())
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 4, b->width()) << b->objectName().toStdString();
  // A job's button is its Cancel while it runs.
  const QString cancel = MainWindow::tr("Cancel");
  for (QPushButton* b : {Find<QPushButton>(w.get(), "bSplit"), Find<QPushButton>(w.get(), "bJoin"),
                         Find<QPushButton>(w.get(), "bCheck"), Find<QPushButton>(w.get(), "bRepair")})
    EXPECT_LE(b->fontMetrics().horizontalAdvance(cancel) + 4, b->width()) << b->objectName().toStdString();
  // The group's title, and its items up to the boxes that lie beside them.
  const gui::RadioGroup* group = Find<gui::RadioGroup>(w.get(), "RadioGroup1");
  EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + 16, group->width());
  const QWidget* beside[] = {Find<QLineEdit>(w.get(), "edSize"), Find<gui::SpinEdit>(w.get(), "seSize")};
  for (int i = 0; i < 2; ++i) {
    const QWidget* item = group->Item(i);
    EXPECT_LE(item->mapTo(Find<QWidget>(w.get(), "TabSheet1"), QPoint(0, 0)).x() + item->sizeHint().width(),
              beside[i]->x())
        << i;
  }
  EXPECT_LE(Find<QSpinBox>(w.get(), "seRecovery")
                    ->fontMetrics()
                    .horizontalAdvance(Find<QSpinBox>(w.get(), "seRecovery")->specialValueText()) +
                20,
            Find<QSpinBox>(w.get(), "seRecovery")->width());
  EXPECT_LE(
      Find<QLabel>(w.get(), "lblDigestsMatch")->fontMetrics().horizontalAdvance(ui::HashTab::tr("The digests differ.")),
      Find<QLabel>(w.get(), "lblDigestsMatch")->width());
  // Within its tab, no control covers another, but for the boxes that lie
  // over the group by design; and each ends inside the tab. A tab has its
  // size once it is shown.
  for (QWidget* tab : {Find<QWidget>(w.get(), "TabSheet1"), Find<QWidget>(w.get(), "TabSheet2"),
                       Find<QWidget>(w.get(), "TabSheet3"), Find<QWidget>(w.get(), "TabSheet4")}) {
    Find<QTabWidget>(w.get(), "PageControl1")->setCurrentWidget(tab);
    QApplication::processEvents();
    const QList<QWidget*> controls = tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* a : controls) {
      EXPECT_LE(a->geometry().right(), tab->width() - 1) << a->objectName().toStdString();
      for (QWidget* b : controls) {
        if (a < b && a != group && b != group && a->isVisible() && b->isVisible()) {
          EXPECT_FALSE(a->geometry().intersects(b->geometry()))
              << a->objectName().toStdString() << " " << b->objectName().toStdString();
        }
      }
    }
  }
  w.reset();
  QCoreApplication::removeTranslator(&translator);
}

INSTANTIATE_TEST_SUITE_P(Languages, Layout, ::testing::Values("", "de", "fr"),
                         [](const auto& info) { return std::string(*info.param ? info.param : "en"); });

}  // namespace
