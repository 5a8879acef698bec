#pragma once

#include <libpq-fe.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovra {

// One result of a statement; cleared when it goes.
struct PgResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A connection to the ledger's database through libpq: the URI as given, with the PG*
// variables and ~/.pgpass filling in what it leaves out, as for psql. Every message it
// gives names the database without its password. Not for several threads at once.
class PgConnection {
  public:
    explicit PgConnection(std::string uri);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // The URI as it may be shown.
    const std::string& Name() const { return name_; }

    // Connects, or connects again after the server went away. Throws LedgerError.
    void Ensure();
    bool Connected() const;

    // Runs one statement with text parameters (an empty optional: NULL; binary: given as
    // bytes). Throws LedgerError naming what failed, unless the status is one of ok.
    struct Param {
        std::string value;
        bool binary = false;
    };
    PgResult Run(const std::string& sql, const std::vector<Param>& params = {});
    // A script of several statements, without parameters (the schema's steps).
    void RunScript(const std::string& sql);
    // The same, delivering the rows one at a time to row (for a scan of any length).
    void Stream(const std::string& sql, const std::vector<Param>& params,
                const std::function<void(const PGresult*)>& row);

    // The message of a failure, with the password (if the URI holds one) taken out.
    std::string Message(const std::string& what) const;

  private:
    [[noreturn]] void Fail(const std::string& what, const PGresult* result, std::string why = {});
    // The next result of what was sent, waiting with an eye on the stop: on a stop the
    // server is asked to cancel the statement (stopped_), and the connection is dropped
    // when it does not answer that either. Null when every result is in.
    PGresult* NextResult();

    const std::string uri_;
    const std::string name_;
    std::string password_;  // from the URI, only to take it out of messages
    PGconn* conn_ = nullptr;
    bool stopped_ = false;  // the statement running was cancelled for a stop
};

// A transaction on a connection: BEGIN when made, rolled back when it goes without its
// Commit (the server rolls it back anyway when the connection was lost).
class PgTransaction {
  public:
    explicit PgTransaction(PgConnection& db) : db_(db) { db_.Run("BEGIN"); }
    ~PgTransaction() {
        if (!done_ && db_.Connected()) {
            try {
                db_.Run("ROLLBACK");
            } catch (const std::exception&) {
                // Lost with the connection: the server rolls it back.
            }
        }
    }
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void Commit() {
        db_.Run("COMMIT");
        done_ = true;
    }

  private:
    PgConnection& db_;
    bool done_ = false;
};

}  // namespace tovra
