#pragma once

namespace tovra::cli {

// Gives the threads started from here on a small stack. A batch runs two threads per port,
// hundreds at once, and their work needs little stack. With glibc's default of 8 MiB a
// thread's stack is mapped afresh and unmapped when it ends (glibc keeps only 40 MiB of
// stacks for reuse), and those unmappings, each a TLB flush on every core, cost the tool
// more CPU than many a port's requests; stacks of 128 KiB are kept for reuse instead.
// Call it first thing in main. Does nothing where the C library has no such default
// (Windows) and in sanitizer builds, whose frames are larger.
void UseSmallThreadStacks();

}  // namespace tovra::cli
