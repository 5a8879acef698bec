#pragma once

#include <string>

namespace tovra {

// Where a module session and the write path say what a user may want to see besides the
// results: trace lines and notes, each whole lines with their line end. The command-line
// tool writes them to standard error; the window may log them. Any thread.
class Diagnostics {
  public:
    virtual ~Diagnostics() = default;
    virtual void Note(const std::string& text) = 0;
};

}  // namespace tovra
