#pragma once

// The JSON Schema of the site file (the YAML that ParseSite reads, as JSON sees it), for
// editors and checks before a plan is made. ParseSite stays the judge: it also checks what
// a schema cannot (names and node ids unique on the site, the region's name in any case).

#include <string_view>

namespace tovra::site {

std::string_view SiteFileSchema();

}  // namespace tovra::site
