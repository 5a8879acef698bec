// Ledger names: which are databases, and a database's URI with its password taken out
// wherever the URI can hold one.
#include <gtest/gtest.h>

#include "ledger/ledger_name.h"
#include "ledger/ledger_store.h"

namespace tovra {
namespace {

TEST(LedgerName, ADatabaseIsShownWithoutItsPassword) {
    const struct {
        const char* name;
        bool database;
        const char* shown;
    } cases[] = {
        {"postgresql://db.example/fleet", true, "postgresql://db.example/fleet"},
        {"postgres://tovra:s3cret@db.example:5433/fleet", true,
         "postgres://tovra@db.example:5433/fleet"},
        {"postgresql://tovra:s3cret@db.example", true, "postgresql://tovra@db.example"},
        {"postgresql://tovra:s3cret@[::1]:5432/f?sslmode=require", true,
         "postgresql://tovra@[::1]:5432/f?sslmode=require"},
        {"postgresql://db/f?user=tovra&password=s3cret&sslmode=require", true,
         "postgresql://db/f?user=tovra&sslmode=require"},
        {"postgresql://db/f?password=s3cret#12", true, "postgresql://db/f#12"},
        // libpq takes a password up to the '@' as it is, '#' and '?' too.
        {"postgresql://tovra:pa#ss@db.example/f", true, "postgresql://tovra@db.example/f"},
        {"postgresql://tovra:pa?ss@db.example", true, "postgresql://tovra@db.example"},
        {"postgresql://tovra:a#b?c@db/f?sslmode=require#3", true,
         "postgresql://tovra@db/f?sslmode=require#3"},
        {"postgresql://tovra:p%23ss@db/f#4", true, "postgresql://tovra@db/f#4"},
        {"postgresql://", true, "postgresql://"},
        {"/var/lib/tovra/pass:word@x.jsonl", false, "/var/lib/tovra/pass:word@x.jsonl"},
        {"ledger.jsonl", false, "ledger.jsonl"},
        {"postgresql:/not-a-uri", false, "postgresql:/not-a-uri"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDatabaseLedger(c.name), c.database) << c.name;
        EXPECT_EQ(RedactedLedgerName(c.name), c.shown) << c.name;
    }
}

#ifndef TOVRA_HAVE_POSTGRESQL
TEST(LedgerName, ABuildWithoutPostgreSQLSaysSoWithoutThePassword) {
    try {
        OpenLedger("postgresql://tovra:s3cret@db/fleet", true);
        FAIL() << "a database was taken for a file";
    } catch (const LedgerError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find("s3cret"), std::string::npos) << what;
        EXPECT_NE(what.find("built without PostgreSQL"), std::string::npos) << what;
    }
}
#endif

}  // namespace
}  // namespace tovra
