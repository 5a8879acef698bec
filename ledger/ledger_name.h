#pragma once

#include <string>

namespace tovra {

// The fleet a database ledger keeps node ids and records for when none is named.
inline constexpr const char* kDefaultFleet = "default";

// Whether a ledger name is a database's connection URI (postgresql://, postgres://) rather
// than a file's path.
bool IsDatabaseLedger(const std::string& name);

// A connection URI as it may be shown and recorded: any password (user:password@, or
// password=... among its parameters) taken out. Anything else is returned as given.
std::string RedactedLedgerName(const std::string& name);

// Where the password of a database ledger comes from, for a command that names the ledger
// without it: "address" when the name holds one, else "PGPASSWORD", else the password
// file libpq reads ("~/.pgpass", or PGPASSFILE's path) when there is one; "" for a file,
// or when none is given.
std::string PasswordSource(const std::string& name);

}  // namespace tovra
