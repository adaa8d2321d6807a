#include "platform/Language.h"

namespace plat {

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args)
{
  std::string text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // '0' and any other character wrap round to a place past the arguments.
    const size_t place = i + 1 < pattern.size() && pattern[i] == '%' ? size_t(pattern[i + 1] - '1') : args.size();
    if (place < args.size()) {
      text += args.begin()[place];
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace plat
