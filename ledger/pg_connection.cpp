#include "ledger/pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ledger/ledger_name.h"
#include "ledger/ledger_stop.h"
#include "ledger/ledger_store.h"

namespace tovra {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait on the server looks at the stop.
constexpr std::chrono::milliseconds kStopPoll{100};
// After a stop, how long the server may take to cancel the statement before the
// connection is dropped (the server then rolls the transaction back).
constexpr std::chrono::seconds kCancelGrace{2};

// What every ledger connection starts with; the URI's own settings come after and win.
// A statement waits for another station's lock 15 s at most and runs 2 min at most; a
// station that stops answering inside a transaction (the fleet's lock held) loses it after
// a minute, and a connection whose other end is gone is noticed within half a minute.
constexpr const char* kLockTimeout = "15 s";
constexpr const char* kStatementTimeout = "120 s";
constexpr const char* kSessionOptions =
    "-c lock_timeout=15s -c statement_timeout=120s -c idle_in_transaction_session_timeout=60s";

// A password given in the URI itself, as libpq reads it.
std::string PasswordOf(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (error != nullptr) {
        PQfreemem(error);
    }
    std::string password;
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::string(o->keyword) == "password" && o->val != nullptr) {
            password = o->val;
        }
    }
    PQconninfoFree(options);
    return password;
}

// libpq's messages span lines, indented with tabs: one line, for a console or a record.
std::string OneLine(const std::string& text) {
    std::string line;
    bool space = false;
    for (const char c : text) {
        if (c == '\n' || c == '\t' || c == ' ') {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    return line;
}

// A connection parameter as the URI gives it, else as the environment does; "" for none.
std::string ParameterOf(const std::string& uri, const char* keyword, const char* variable) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (error != nullptr) {
        PQfreemem(error);
    }
    std::string value;
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::string(o->keyword) == keyword && o->val != nullptr) {
            value = o->val;
        }
    }
    PQconninfoFree(options);
    if (value.empty()) {
        if (const char* v = std::getenv(variable); v != nullptr) {
            value = v;
        }
    }
    return value;
}

// How long a connection may take: connect_timeout as libpq reads it (at least 2 s), 5 s
// when none is given; nothing for 0 (for ever, until a stop).
std::optional<std::chrono::seconds> ConnectTimeout(const std::string& uri) {
    const std::string text = ParameterOf(uri, "connect_timeout", "PGCONNECT_TIMEOUT");
    if (text.empty()) {
        return std::chrono::seconds(5);
    }
    long seconds = 0;
    try {
        seconds = std::stol(text);
    } catch (const std::exception&) {
        return std::chrono::seconds(5);
    }
    if (seconds <= 0) {
        return std::nullopt;
    }
    return std::chrono::seconds(std::max(seconds, 2L));
}

enum class Waited { Ready, Stopped, TimedOut };

// Waits for the connection's socket, looking at the stop (when watched) every kStopPoll.
// No deadline: Clock::time_point::max().
Waited WaitForSocket(PGconn* conn, bool for_writing, Clock::time_point deadline, bool watch_stop) {
    for (;;) {
        if (watch_stop && LedgerStopScope::Requested()) {
            return Waited::Stopped;
        }
        auto slice = kStopPoll;
        if (deadline != Clock::time_point::max()) {
            const auto now = Clock::now();
            if (now >= deadline) {
                return Waited::TimedOut;
            }
            slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        }
        pollfd fd{PQsocket(conn), static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
        const int r = ::poll(&fd, 1, static_cast<int>(slice.count()));
        if (r > 0 || (r < 0 && errno != EINTR)) {
            return Waited::Ready;  // libpq tells what came, or what went wrong
        }
    }
}

// Asks the server to cancel what the connection runs, on a thread of its own: the request
// is a connection of its own, which a server out of reach would hold up.
void CancelOnTheSide(PGconn* conn) {
    PGcancel* cancel = PQgetCancel(conn);
    if (cancel == nullptr) {
        return;
    }
    try {
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }).detach();
    } catch (const std::system_error&) {
        PQfreeCancel(cancel);
    }
}

}  // namespace

PgConnection::PgConnection(std::string uri)
    : uri_(std::move(uri)), name_(RedactedLedgerName(uri_)), password_(PasswordOf(uri_)) {}

PgConnection::~PgConnection() {
    if (conn_ != nullptr) {
        PQfinish(conn_);
    }
}

bool PgConnection::Connected() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

std::string PgConnection::Message(const std::string& what) const {
    std::string text = OneLine(what);
    if (!password_.empty()) {
        for (std::size_t at = text.find(password_); at != std::string::npos;
             at = text.find(password_, at)) {
            text.replace(at, password_.size(), "***");
        }
    }
    return text;
}

void PgConnection::Ensure() {
    if (Connected()) {
        return;
    }
    if (conn_ != nullptr) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    // A server that does not answer is given up after a few seconds unless the URI or
    // PGCONNECT_TIMEOUT says otherwise; the URI's own settings come last and win. The
    // connection is made without blocking, so that a stop ends the wait at once.
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
    const char* keywords[] = {"connect_timeout",
                              "application_name",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "options",
                              "dbname",
                              nullptr};
    const char* values[] = {timeout != nullptr ? timeout : "5",
                            "tovra-rf",
                            "1",
                            "10",
                            "5",
                            "3",
                            "30000",
                            kSessionOptions,
                            uri_.c_str(),
                            nullptr};
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (conn_ == nullptr) {
        throw LedgerUnreachable("cannot reach the ledger database " + name_ + ": out of memory");
    }
    const std::optional<std::chrono::seconds> limit = ConnectTimeout(uri_);
    const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(conn_) != CONNECTION_BAD && polling != PGRES_POLLING_OK &&
           polling != PGRES_POLLING_FAILED) {
        const Waited waited =
            WaitForSocket(conn_, polling == PGRES_POLLING_WRITING, deadline, true);
        if (waited != Waited::Ready) {
            PQfinish(conn_);
            conn_ = nullptr;
            if (waited == Waited::Stopped) {
                throw LedgerError("stopped while connecting to the ledger database " + name_);
            }
            throw LedgerUnreachable(
                "cannot reach the ledger database " + name_ + ": no answer within " +
                std::to_string(limit ? limit->count() : 0) + " s (connect_timeout)");
        }
        polling = PQconnectPoll(conn_);
    }
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = Message(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        if (LedgerStopScope::Requested()) {
            throw LedgerError("stopped while connecting to the ledger database " + name_);
        }
        // A server that answered and turned the station away (a wrong password, no such
        // database) says the same next time: only one out of reach is worth waiting for.
        // A ping tells them apart without logging in; one starting up or shutting down
        // (PQPING_REJECT) is out of reach for now.
        // An address libpq cannot use (an unknown parameter) or a server that cannot give
        // what it asks for (TLS) is no better next time either.
        const PGPing ping = PQpingParams(keywords, values, 1);
        if (ping == PQPING_OK || ping == PQPING_NO_ATTEMPT ||
            why.find("does not support SSL") != std::string::npos) {
            throw LedgerError("cannot connect to the ledger database " + name_ + ": " + why);
        }
        throw LedgerUnreachable("cannot reach the ledger database " + name_ + ": " + why);
    }
    // Notices (such as "relation already exists, skipping") are not for the user.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

void PgConnection::Fail(const std::string& what, const PGresult* result, std::string why) {
    if (std::exchange(stopped_, false)) {
        throw LedgerError("stopped while the ledger database " + name_ + " ran a " + what +
                          " statement; it was cancelled");
    }
    if (why.empty() && result != nullptr) {
        why = PQresultErrorMessage(result);
    }
    // The bounds set on every connection, said by name when one is what ended it.
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state != nullptr ? state : "";
    if (code == "55P03") {
        why = OneLine(why) + " (another station held the lock longer than lock_timeout allows, " +
              kLockTimeout + " unless the address says otherwise)";
    } else if (code == "57014" && why.find("statement timeout") != std::string::npos) {
        why = OneLine(why) + " (it ran longer than statement_timeout allows, " + kStatementTimeout +
              " unless the address says otherwise)";
    }
    if (why.empty() && conn_ != nullptr) {
        why = PQerrorMessage(conn_);
    }
    if (conn_ != nullptr && PQstatus(conn_) != CONNECTION_OK) {
        throw LedgerUnreachable("lost the connection to the ledger database " + name_ + ": " +
                                Message(why));
    }
    throw LedgerError("the ledger database " + name_ + " refused a " + what +
                      " statement: " + Message(why));
}

namespace {

struct PreparedParams {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

PreparedParams Prepare(const std::vector<PgConnection::Param>& params) {
    PreparedParams p;
    for (const auto& param : params) {
        p.values.push_back(param.value.data());
        p.lengths.push_back(static_cast<int>(param.value.size()));
        p.formats.push_back(param.binary ? 1 : 0);
    }
    return p;
}

std::string FirstWords(const std::string& sql) {
    const std::size_t end = sql.find_first_of(" \n(", sql.find_first_not_of(" \n"));
    return sql.substr(0, end);
}

}  // namespace

PGresult* PgConnection::NextResult() {
    Clock::time_point give_up = Clock::time_point::max();  // until a stop
    while (PQisBusy(conn_) != 0) {
        const Waited waited =
            WaitForSocket(conn_, false, give_up, give_up == Clock::time_point::max());
        if (waited == Waited::Stopped) {
            // The server ends the statement; its result says so.
            CancelOnTheSide(conn_);
            stopped_ = true;
            give_up = Clock::now() + kCancelGrace;
            continue;
        }
        if (waited == Waited::TimedOut) {
            // No answer to the cancel either: the connection goes, and with it the
            // transaction.
            PQfinish(conn_);
            conn_ = nullptr;
            stopped_ = false;
            throw LedgerError("stopped; the ledger database " + name_ +
                              " did not answer, and the connection was dropped");
        }
        if (PQconsumeInput(conn_) == 0) {
            break;  // the connection broke: PQgetResult says so
        }
    }
    return PQgetResult(conn_);
}

PgResult PgConnection::Run(const std::string& sql, const std::vector<Param>& params) {
    Ensure();
    const PreparedParams p = Prepare(params);
    // One statement, always: the server refuses a second one in it.
    if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                          p.values.data(), p.lengths.data(), p.formats.data(), 0) == 0) {
        Fail(FirstWords(sql), nullptr);
    }
    // Every result is taken, so that the connection is ready again; the first is the
    // statement's.
    PgResult result(NextResult());
    while (conn_ != nullptr) {
        PgResult rest(NextResult());
        if (!rest) {
            break;
        }
    }
    if (conn_ == nullptr) {
        throw LedgerError("the ledger database " + name_ + " connection was dropped");
    }
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Fail(FirstWords(sql), result.get());
    }
    stopped_ = false;  // it was done before the cancel came: it counts
    return result;
}

void PgConnection::RunScript(const std::string& sql) {
    Ensure();
    PgResult result(PQexec(conn_, sql.c_str()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Fail(FirstWords(sql), result.get());
    }
}

void PgConnection::Stream(const std::string& sql, const std::vector<Param>& params,
                          const std::function<void(const PGresult*)>& row) {
    Ensure();
    const PreparedParams p = Prepare(params);
    if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                          p.values.data(), p.lengths.data(), p.formats.data(), 0) == 0) {
        Fail(FirstWords(sql), nullptr);
    }
    std::string error;
    if (PQsetSingleRowMode(conn_) == 0) {
        // Rows would come all at once, held in memory: not for a ledger of any size.
        error = "single-row mode was refused";
    }
    // Every result is taken, whatever happens, so that the connection is ready again.
    while (PgResult result{NextResult()}) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE) {
            if (error.empty() && !stopped_) {
                try {
                    row(result.get());
                } catch (...) {
                    // The rest is not wanted, but taken, so that the connection is ready
                    // again (a cancel could reach the next statement instead).
                    try {
                        while (conn_ != nullptr && PgResult{NextResult()}) {
                        }
                    } catch (const LedgerError&) {
                    }
                    stopped_ = false;
                    throw;
                }
            }
        } else if (status != PGRES_TUPLES_OK && error.empty()) {
            error = PQresultErrorMessage(result.get());
            if (error.empty()) {
                error = "failed";
            }
        }
    }
    if (!error.empty() || stopped_ || PQstatus(conn_) != CONNECTION_OK) {
        Fail(FirstWords(sql), nullptr, error);
    }
}

}  // namespace tovra
