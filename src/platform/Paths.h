#pragma once
// The path rules of the platform: which characters separate folders, the
// folder part, the name and the extension of a path. They work on the text of
// a path as the user gave it, never normalised, and never ask the disk. On
// POSIX only '/' separates; on Windows '\', '/' and the drive colon do.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace plat {

using PathString = std::filesystem::path::string_type;
using PathChar = std::filesystem::path::value_type;

bool IsPathSeparator(PathChar c);

// Index of the last separator in path, or npos when it holds none.
size_t LastSeparator(const PathString& path);

// The path up to and including its last separator; empty when it has none.
std::filesystem::path FolderPart(const std::filesystem::path& path);

// The text after the last separator.
PathString NameOf(const std::filesystem::path& path);

// The text from the last full stop, provided that no separator follows it;
// empty otherwise.
PathString FileExtension(const std::filesystem::path& path);

// The path with its extension (see FileExtension) replaced by ext, or with ext
// appended when it has none. ext is ASCII.
std::filesystem::path ChangeExtension(const std::filesystem::path& path, std::string_view ext);

// path with ASCII text appended to its last component.
std::filesystem::path Append(const std::filesystem::path& path, std::string_view text);

// A NUL cuts a path short in every system call, so that the call would act on
// another file; such paths are refused before they reach the system.
bool HasNul(const std::filesystem::path& path);

// True when the file system can never take name as one component.
bool IsInvalidComponent(const PathString& name);

}  // namespace plat
