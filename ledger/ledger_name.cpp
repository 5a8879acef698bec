#include "ledger/ledger_name.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace tovra {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The query's parameters without password=...
std::string WithoutPasswordParameter(std::string_view query) {
    std::string kept;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view param = query.substr(0, amp);
        if (!StartsWith(param, "password=") && param != "password") {
            // Appended step by step: GCC 12 at -O3 takes "text" + std::string&& for an overlap.
            if (!kept.empty()) {
                kept += '&';
            }
            kept += param;
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return kept;
}

}  // namespace

bool IsDatabaseLedger(const std::string& name) {
    return StartsWith(name, "postgresql://") || StartsWith(name, "postgres://");
}

std::string RedactedLedgerName(const std::string& name) {
    if (!IsDatabaseLedger(name)) {
        return name;
    }
    const std::size_t start = name.find("://") + 3;
    // user:password@host, read as libpq reads it: the user part runs to the first '@'
    // before any '/', so a password may hold '?' and '#' as they are. The password is what
    // follows the first colon of the user part.
    std::string user;
    std::size_t host = start;
    if (const std::size_t stop = name.find_first_of("@/", start);
        stop != std::string::npos && name[stop] == '@') {
        user = name.substr(start, stop + 1 - start);
        if (const std::size_t colon = user.find(':'); colon != std::string::npos) {
            user.erase(colon, user.size() - 1 - colon);
        }
        host = stop + 1;
    }
    std::size_t end = name.find_first_of("/?#", host);
    if (end == std::string::npos) {
        end = name.size();
    }
    const std::string authority = user + name.substr(host, end - host);
    std::string rest = name.substr(end);
    const std::size_t question = rest.find('?');
    if (question != std::string::npos) {
        const std::size_t hash = rest.find('#', question);
        const std::string query = WithoutPasswordParameter(
            std::string_view(rest).substr(question + 1, hash - question - 1));
        const std::string tail = hash == std::string::npos ? "" : rest.substr(hash);
        rest.resize(question);
        if (!query.empty()) {
            rest += '?';
            rest += query;
        }
        rest += tail;
    }
    return name.substr(0, start) + authority + rest;
}

std::string PasswordSource(const std::string& name) {
    if (!IsDatabaseLedger(name)) {
        return {};
    }
    if (RedactedLedgerName(name) != name) {
        return "address";
    }
    if (const char* p = std::getenv("PGPASSWORD"); p != nullptr && *p != '\0') {
        return "PGPASSWORD";
    }
    std::error_code error;
    if (const char* file = std::getenv("PGPASSFILE"); file != nullptr && *file != '\0') {
        return std::filesystem::exists(file, error) ? file : "";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        if (std::filesystem::exists(std::filesystem::path(home) / ".pgpass", error)) {
            return "~/.pgpass";
        }
    }
    return {};
}

}  // namespace tovra
