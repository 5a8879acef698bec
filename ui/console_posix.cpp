#include "ui/command_line.h"

namespace tovra {

void AttachParentConsole() {}  // a program here writes to the terminal it was started from

}  // namespace tovra
