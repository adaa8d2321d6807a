#pragma once
// The About tab: the version, the maker's web page and what the program does.
#include <QWidget>

class QLabel;
class QTabWidget;

namespace ui {

class AboutTab final : public QWidget {
  Q_OBJECT
public:
  // Adds itself to tabWidget as its next tab before it makes its controls,
  // which take the window's font; until shown it keeps the size of a widget
  // made without a parent.
  explicit AboutTab(QTabWidget* tabWidget);

  // Room for a line of the tab: the tab's width less the labels' margin.
  static constexpr int kLineWidth = 401 - 2 * 11;
  // The tab's longest line, in the user's language: the window's font must
  // fit it into kLineWidth.
  static QString LongestLine();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // A click opens the page.
  QLabel* webPageLabel;
};

}  // namespace ui
