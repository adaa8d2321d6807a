#pragma once
// Modal message boxes owned by the application rather than by a window, with
// one OK button.
#include <QString>

namespace gui {

enum class MessageKind { Information, Error };

// Shows the box and returns when the user has dismissed it.
void ShowMessage(MessageKind kind, const QString& caption, const QString& text);

}  // namespace gui
