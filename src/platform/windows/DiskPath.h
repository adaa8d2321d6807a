#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace plat {

// The one way a path reaches the file API. Relative paths are made absolute
// by the system's own rules, and a path too long for the classic API gets the
// "\\?\" prefix that lifts the limit (the prefix also turns off the system's
// normalisation, which FullPath has done already). Paths in the device
// namespaces are refused here, before any call could open them: opening a
// pipe connects to its server, and even asking for a pipe's attributes does.
// None for such a path.
std::optional<std::wstring> DiskPath(const std::filesystem::path& path);

}  // namespace plat
