#pragma once

#include <string>

#include "core/models/detected_tool.h"

namespace qv::cli {

// The catalog entry `id` (from `catalog_file`, or the shipped catalog when
// empty) as a tool to read histories for. Throws with a one-line message for
// an unknown id.
DetectedTool catalog_tool(const std::string& id, const std::string& catalog_file);

}  // namespace qv::cli
