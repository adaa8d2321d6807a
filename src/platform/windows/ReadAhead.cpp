#include "platform/ReadAhead.h"

namespace plat {

// A file handle takes no advice of a range on Windows: the sequential scan
// that AdviseSequential asks for is the read-ahead that it has.
void ReadAhead(const FileStream&, int64_t, int64_t) {}

}  // namespace plat
