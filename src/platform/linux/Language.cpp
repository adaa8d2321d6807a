#include "platform/Language.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <libintl.h>

namespace plat {

namespace {

constexpr char kDomain[] = "parvex";

// The first of the variables that name the locale of messages, as setlocale
// reads them; null when none does.
const char* MessagesLocale()
{
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return nullptr;
}

}  // namespace

void UseUserLanguage(const std::filesystem::path& folder)
{
  if (!std::setlocale(LC_ALL, "")) {
    // The locale is not installed (locale-gen has not made it), which would
    // leave gettext in "C", where it translates nothing. Its language is still
    // what the user asked for: C.UTF-8 with LANGUAGE naming it.
    const char* wanted = MessagesLocale();
    if (wanted && std::strcmp(wanted, "C") != 0 && std::strcmp(wanted, "POSIX") != 0 &&
        std::setlocale(LC_ALL, "C.UTF-8"))
      setenv("LANGUAGE", wanted, 0);
  }
  bindtextdomain(kDomain, folder.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

const char* Tr(const char* msgid)
{
  return dgettext(kDomain, msgid);
}

const char* TrN(const char* one, const char* many, uint64_t n)
{
  return dngettext(kDomain, one, many, static_cast<unsigned long>(n));
}

}  // namespace plat
