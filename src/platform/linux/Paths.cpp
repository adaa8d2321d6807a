#include "platform/Paths.h"

#include <climits>

namespace plat {

// Only '/' separates; a backslash or a colon is an ordinary character of a
// name.
bool IsPathSeparator(PathChar c)
{
  return c == '/';
}

// Names are bytes here, and NAME_MAX counts bytes.
bool IsInvalidComponent(const PathString& name)
{
  return name.size() > NAME_MAX || HasNul(name);
}

}  // namespace plat
