#pragma once

#include <string>

namespace tovra::sim {

// Makes link a symbolic link to target, creating missing parent directories. A symlink
// already of that name is taken for a leftover of an earlier run and replaced when it
// dangles or leads to something other than a character device; one that leads to a
// character device is the live port of another process (a simulated module, a socat pair)
// and stays, as does anything else there (a file, a directory, a device): the call fails.
// On failure error says why.
bool CreatePortLink(const std::string& link, const std::string& target, std::string& error);

// Whether the name is taken: CreatePortLink would refuse it for any target.
bool PortLinkTaken(const std::string& link);

// Removes link only while it still points to target, so a link that someone has since
// pointed elsewhere survives.
void RemovePortLink(const std::string& link, const std::string& target);

}  // namespace tovra::sim
