#pragma once
// Paths between the window's text and the engine's path type.
#include <QString>

#include <filesystem>

namespace gui {

std::filesystem::path ToPath(const QString& text);
QString FromPath(const std::filesystem::path& path);
// The folder part of a path, by the platform's rules.
QString FolderPart(const QString& path);

}  // namespace gui
