#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace tovra {

// Whether the ledger's long waits (a server that does not answer, another station's lock,
// the file's lock) should give up: the run was asked to stop. A front end installs its
// check for as long as a LedgerStopScope lives: the command line for the whole process
// (its signals), a thread of the window for that thread alone (its own stop), which then
// wins over the process's.
class LedgerStopScope {
  public:
    using Check = std::function<bool()>;

    enum class Reach { Process, Thread };
    LedgerStopScope(Check check, Reach reach) : reach_(reach) {
        if (reach_ == Reach::Thread) {
            kept_ = std::exchange(ThreadCheck(), std::move(check));
            return;
        }
        std::lock_guard lock(ProcessMutex());
        kept_ = std::exchange(ProcessCheck(), std::move(check));
    }
    ~LedgerStopScope() {
        if (reach_ == Reach::Thread) {
            ThreadCheck() = std::move(kept_);
            return;
        }
        std::lock_guard lock(ProcessMutex());
        ProcessCheck() = std::move(kept_);
    }
    LedgerStopScope(const LedgerStopScope&) = delete;
    LedgerStopScope& operator=(const LedgerStopScope&) = delete;

    // A module that holds a copy of this class of its own (the PostgreSQL store) asks the
    // program's: the program hands its Requested over when it opens the module.
    using Forward = bool (*)();
    static void ForwardTo(Forward program) { ForwardSlot().store(program); }

    static bool Requested() {
        if (const Forward program = ForwardSlot().load()) {
            return program();
        }
        if (const Check& own = ThreadCheck()) {
            return own();
        }
        std::lock_guard lock(ProcessMutex());
        return ProcessCheck() && ProcessCheck()();
    }

  private:
    static std::atomic<Forward>& ForwardSlot() {
        static std::atomic<Forward> program{nullptr};
        return program;
    }
    static Check& ThreadCheck() {
        thread_local Check check;
        return check;
    }
    static Check& ProcessCheck() {
        static Check check;
        return check;
    }
    static std::mutex& ProcessMutex() {
        static std::mutex mutex;
        return mutex;
    }

    Reach reach_;
    Check kept_;
};

}  // namespace tovra
