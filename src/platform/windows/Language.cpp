#include "platform/Language.h"

namespace plat {

// mingw-w64's C library has no message catalogues: on Windows the engine and
// parvex-cli speak English, the texts as written.
void UseUserLanguage(const std::filesystem::path&) {}

const char* Tr(const char* msgid)
{
  return msgid;
}

const char* TrN(const char* one, const char* many, uint64_t n)
{
  return n == 1 ? one : many;
}

}  // namespace plat
