#pragma once
// SIGTERM, SIGHUP and SIGINT (a desktop's logout, a closed terminal, Ctrl-C)
// close the window as its close button does, so that a running split or
// join is cancelled and removes what it wrote before the program ends.
class QWidget;

namespace gui {

// A signal that whoever started the program ignores stays ignored. Does
// nothing where the system has no such signals.
void CloseOnStopSignals(QWidget* window);

}  // namespace gui
