/*
 * Finds a catalog entry by id and returns it as a DetectedTool, with only its definition filled in
 * and no check of this machine.
 */
#include "app/cli/catalog_tool.h"

#include <stdexcept>

#include "discovery/catalog/catalog.h"

namespace qv::cli {

DetectedTool catalog_tool(const std::string& id, const std::string& catalog_file) {
    const auto tools = catalog_by_id(load_catalog(catalog_file));
    const auto it = tools.find(id);
    if (it == tools.end())
        throw std::runtime_error("unknown tool id \"" + id + "\" (see `quenvarro catalog`)");
    // Only the definition is set; every other field keeps its default.
    DetectedTool tool;
    tool.definition = it->second;
    return tool;
}

}  // namespace qv::cli
