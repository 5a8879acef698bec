#include "ledger/pg_schema.h"

#include "ledger/ledger_store.h"

namespace tovra {

namespace {

// Step n takes the database from version n - 1 to n. Never change a step once released:
// add one.
const char* const kSteps[] = {
    // 1: fleets, with the number of their last record, and the records as the JSON
    // Lines file holds them, numbered per fleet. The digest tells a record from every
    // other: importing one twice adds nothing.
    R"sql(
CREATE TABLE tovra_fleets (
    id serial PRIMARY KEY,
    name text NOT NULL UNIQUE,
    last_number bigint NOT NULL DEFAULT 0
);
CREATE TABLE tovra_records (
    fleet_id integer NOT NULL REFERENCES tovra_fleets (id),
    number bigint NOT NULL,
    stable_id bytea NOT NULL,
    attempt text NOT NULL,
    line text NOT NULL,
    digest text GENERATED ALWAYS AS (md5(line)) STORED,
    PRIMARY KEY (fleet_id, number),
    UNIQUE (fleet_id, digest)
);
)sql",
    // 2: a module's records found without reading the fleet's (restore).
    R"sql(
CREATE INDEX tovra_records_by_module ON tovra_records (fleet_id, stable_id, number);
)sql",
};
static_assert(sizeof kSteps / sizeof kSteps[0] == kLedgerSchemaVersion);

}  // namespace

void MigrateLedgerSchema(PgConnection& db, const std::string& tool, int to) {
    PgTransaction transaction(db);
    // One station at a time; the others find the work done.
    db.Run("SELECT pg_advisory_xact_lock(7415236)");
    db.Run(
        "CREATE TABLE IF NOT EXISTS tovra_schema_migrations (version integer PRIMARY KEY, "
        "applied_at timestamptz NOT NULL DEFAULT now(), tool text NOT NULL)");
    const PgResult r = db.Run("SELECT coalesce(max(version), 0) FROM tovra_schema_migrations");
    const int version = std::stoi(PQgetvalue(r.get(), 0, 0));
    if (version > kLedgerSchemaVersion) {
        const PgResult by = db.Run("SELECT tool FROM tovra_schema_migrations WHERE version = $1",
                                   {{std::to_string(version)}});
        const std::string newer = PQntuples(by.get()) > 0 ? PQgetvalue(by.get(), 0, 0) : "";
        throw LedgerError("the ledger database " + db.Name() + " has schema version " +
                          std::to_string(version) + (newer.empty() ? "" : " (from " + newer + ")") +
                          "; " + tool + " knows versions up to " +
                          std::to_string(kLedgerSchemaVersion) +
                          ": use a newer tovra-rf with this database");
    }
    for (int step = version + 1; step <= to; ++step) {
        db.RunScript(kSteps[step - 1]);
        db.Run("INSERT INTO tovra_schema_migrations (version, tool) VALUES ($1, $2)",
               {{std::to_string(step)}, {tool}});
    }
    transaction.Commit();
}

}  // namespace tovra
