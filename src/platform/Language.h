#pragma once
// The user's language for the texts of the engine, the platform and
// parvex-cli: the C library's message catalogues (gettext), domain "parvex",
// with English, the texts as written, when no catalogue answers. The window
// binds the same domain, so that the engine's texts follow its language too.
//
// A text is marked where it is written, whole: Tr("…") for a sentence,
// TrN("…", "…", n) where a count varies it, and Format() puts names and
// numbers into the %1 … %9 of the translated sentence. Lines that other
// programs read (checksum files, md5 lines, recovery files) are never
// passed through Tr.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace plat {

// Takes the user's locale (LC_ALL, LC_MESSAGES, LANG, LANGUAGE) and reads
// the catalogues from folder (…/share/locale). A locale that the system has
// not installed still picks its language, in UTF-8.
void UseUserLanguage(const std::filesystem::path& folder);

// msgid in the user's language.
const char* Tr(const char* msgid);
// one or many in the user's language, as the language's plural for n.
const char* TrN(const char* one, const char* many, uint64_t n);

// Marks msgid for the catalogue where it is written; Tr translates it where
// it is used.
constexpr const char* TrNoop(const char* msgid)
{
  return msgid;
}

// pattern with each %1 … %9 replaced by the argument of that place.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace plat
