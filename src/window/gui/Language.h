#pragma once
// The window in the user's language: its own catalogue and Qt's (the
// buttons of Qt's dialogs), chosen from the locale, and the engine's texts
// through the same catalogues as parvex-cli's. English, the texts as
// written, when there is no catalogue for the language.

namespace gui {

// Once, after the application object exists and before any window.
void UseUserLanguage();

}  // namespace gui
