// Windows: each channel keeps a reader thread of its own (overlapped reads on its handle).
#include "serial/shared_reader.h"

namespace tovra {

SharedReader* SharedReader::Instance() {
    return nullptr;
}

}  // namespace tovra
