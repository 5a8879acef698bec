#include "serial/port_path_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "serial/port_identity.h"
#include "serial/port_list.h"

namespace tovra {

namespace {

// Majors the kernel gives fixed tty devices: the Unix98 pseudo-terminal slaves, which
// sysfs does not list, and the serial drivers, for systems without sysfs.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;
constexpr unsigned kTtyMajor = 4;           // virtual consoles below minor 64, then ttyS
constexpr unsigned kFirstSerialMinor = 64;  // of kTtyMajor
constexpr unsigned kConsoleMajor = 5;       // /dev/tty, /dev/console, /dev/ptmx
constexpr unsigned kKnownSerialMajors[] = {3, 166, 188, 204};

bool IsPtySlave(unsigned major) {
    return major >= kFirstPtySlaveMajor && major <= kLastPtySlaveMajor;
}

// The whole of a small file such as a /proc entry, or empty. Plain reads: every open of a
// port reads two such entries, and a stream costs more than the read itself.
std::string ReadSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Field `number` (counted from 1, as proc(5) does) of a /proc/.../stat line, or empty. The
// command name (field 2) is in parentheses and may hold spaces: count from its end.
std::string StatField(const std::string& text, int number) {
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    static constexpr const char* kBlanks = " \t\n";
    std::size_t at = close + 1;
    for (int n = 3;; ++n) {
        at = text.find_first_not_of(kBlanks, at);
        if (at == std::string::npos) {
            return {};
        }
        const std::size_t end = std::min(text.find_first_of(kBlanks, at), text.size());
        if (n == number) {
            return text.substr(at, end - at);
        }
        at = end;
    }
}

// Whether sysfs puts the device in the tty subsystem; nothing when sysfs has no word on it.
std::optional<bool> InTtySubsystem(const SystemRoots& roots, unsigned major, unsigned minor) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(roots.sys_dev_char, ec)) {
        return std::nullopt;
    }
    const fs::path device =
        fs::path(roots.sys_dev_char) / (std::to_string(major) + ":" + std::to_string(minor));
    if (!fs::exists(device, ec)) {
        return std::nullopt;
    }
    const fs::path subsystem = fs::read_symlink(device / "subsystem", ec);
    return !ec && subsystem.filename() == "tty";
}

// The device number of this process's controlling terminal, or 0 for none.
dev_t ControllingTerminal(const SystemRoots& roots) {
    const std::string field = StatField(ReadSmallFile(roots.self_stat), 7);
    char* end = nullptr;
    const long long tty_nr = std::strtoll(field.c_str(), &end, 10);
    if (field.empty() || *end != '\0' || tty_nr <= 0) {
        return 0;
    }
    // The kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
    const auto nr = static_cast<unsigned long long>(tty_nr);
    const auto major = static_cast<unsigned>((nr >> 8) & 0xFFF);
    const auto minor = static_cast<unsigned>((nr & 0xFF) | ((nr >> 12) & 0xFFF00));
    return makedev(major, minor);
}

SerialError NotSerial(const std::string& path, const std::string& detail = "") {
    return {SerialErrorKind::NotSerialPort,
            path + " is not a serial port" + (detail.empty() ? "." : " (" + detail + ").")};
}

// When the process started, in clock ticks since boot (field 22 of /proc/PID/stat): with
// the process id, it names one process, never a later one given the same id. Empty when
// there is no such process. Read from its main thread's entry, which holds the same time:
// the process's own entry adds up every thread's counters first, which costs a simulator
// of hundreds of modules (hundreds of threads) dearly at every open of one of its ports.
std::string ProcessStart(long long pid) {
    const std::string id = std::to_string(pid);
    return StatField(ReadSmallFile("/proc/" + id + "/task/" + id + "/stat"), 22);
}

}  // namespace

std::string LinkOwnerPath(const std::string& link) {
    const std::filesystem::path p(link);
    return (p.parent_path() / ("." + p.filename().string() + ".owner")).string();
}

bool WriteLinkOwner(const std::string& link, const std::string& target) {
    const std::string owner = LinkOwnerPath(link);
    const std::string temporary = owner + "." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << ::getpid() << ' ' << ProcessStart(::getpid()) << '\n' << target << '\n';
        if (!out.flush()) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    return std::rename(temporary.c_str(), owner.c_str()) == 0;
}

namespace {

struct LinkOwner {
    long long pid = 0;
    std::string start;
    std::string target;
};

std::optional<LinkOwner> ReadLinkOwner(const std::string& link) {
    std::istringstream in(ReadSmallFile(LinkOwnerPath(link)));
    LinkOwner owner;
    if (!(in >> owner.pid >> owner.start) || !std::getline(in >> std::ws, owner.target)) {
        return std::nullopt;
    }
    return owner;
}

// " Did you mean PATH (STABLE ID)?" when a bare name stands for listed ports, as the
// ports list shows them: a port is opened by its path, which the list's first column gives.
std::string ListedPortsNamedLike(const std::string& name) {
    const std::vector<PortInfo> like = PortsNamedLike(name, ListPorts());
    if (like.empty()) {
        return {};
    }
    std::string hint = " Did you mean ";
    for (std::size_t i = 0; i < like.size(); ++i) {
        hint += (i == 0                 ? ""
                 : i + 1 == like.size() ? " or "
                                        : ", ") +
                like[i].name + " (" + StableIdOf(like[i]) + ")";
    }
    return hint + "?";
}

}  // namespace

void RemoveLinkOwner(const std::string& link, const std::string& target) {
    if (const auto owner = ReadLinkOwner(link); owner && owner->target == target) {
        ::unlink(LinkOwnerPath(link).c_str());
    }
}

bool LinkIsStale(const std::string& link) {
    const auto owner = ReadLinkOwner(link);
    if (!owner) {
        return false;  // a link made by hand
    }
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(link, ec).string();
    if (ec || target != owner->target) {
        return false;  // not the link the owner made: somebody's own
    }
    return ProcessStart(owner->pid) != owner->start;
}

std::optional<SerialError> CheckSerialPortPath(const std::string& path, const SystemRoots& roots) {
    if (LinkIsStale(path)) {
        return SerialError{SerialErrorKind::NotFound,
                           "There is no port " + path +
                               ": it is the name of a simulated module that has ended, left "
                               "behind (remove it)."};
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == EACCES) {
            return SerialError{SerialErrorKind::PermissionDenied,
                               "No permission to look at " + path + "."};
        }
        return SerialError{SerialErrorKind::NotFound,
                           "There is no port " + path + "." + ListedPortsNamedLike(path) +
                               " Check the name, or plug the adapter in."};
    }
    if (!S_ISCHR(st.st_mode)) {
        return NotSerial(path, S_ISDIR(st.st_mode) ? "a directory" : "not a device");
    }
    const unsigned major = ::major(st.st_rdev);
    const unsigned minor = ::minor(st.st_rdev);
    if (major == kConsoleMajor && minor == 0) {
        return NotSerial(path, "the terminal this tool runs in");
    }
    if (major == kConsoleMajor || (major == kTtyMajor && minor < kFirstSerialMinor)) {
        return NotSerial(path, "a console");
    }
    const dev_t own = ControllingTerminal(roots);
    if (own != 0 && st.st_rdev == own) {
        return NotSerial(path, "the terminal this tool runs in");
    }
    if (IsPtySlave(major)) {
        return std::nullopt;
    }
    if (const auto tty = InTtySubsystem(roots, major, minor)) {
        return *tty ? std::nullopt : std::optional(NotSerial(path));
    }
    // No word from sysfs: only the majors of serial drivers pass.
    for (const unsigned known : kKnownSerialMajors) {
        if (major == known) {
            return std::nullopt;
        }
    }
    if (major == kTtyMajor) {
        return std::nullopt;
    }
    return NotSerial(path);
}

}  // namespace tovra
