#include <algorithm>
#include <cctype>

#include "serial/port_name.h"
#include "ui/port_source.h"

namespace tovra {

std::string PortToOpen(const std::string& list_text) {
    // Blanks around a name, as pasted, are not part of it.
    const auto is_blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(list_text.begin(), list_text.end(), is_blank);
    const auto last = std::find_if_not(list_text.rbegin(), list_text.rend(), is_blank).base();
    const std::string text = first < last ? std::string(first, last) : std::string();
    return IsNetworkPortName(text) ? text : LocalPortToOpen(text);
}

}  // namespace tovra
