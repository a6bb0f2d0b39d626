/*
 * Holds one catalog definition next to what a scan of the installed tools found for it; id, name,
 * kind, adapter and supports_local_history read straight through to the definition, so they cannot
 * drift from it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/ids/ids.h"
#include "core/json/value.h"
#include "core/models/tool_definition.h"

namespace qv {

// A catalog entry together with what the installed-tool scan found.
struct DetectedTool {
    ToolDefinition definition;
    bool installed = false;
    std::string executable_path;
    std::string version;
    std::string install_location;
    std::string detection_method;
    std::string status = "Bulunamadı";
    std::int64_t confidence = 0;
    bool selected = false;
    // Drawn fresh for each default-constructed entry; clone and other copies keep it, and the
    // defaulted == compares it along with every other field.
    std::string record_uid = new_record_uid();

    const std::string& id() const noexcept { return definition.id; }
    const std::string& name() const noexcept { return definition.name; }
    const std::string& kind() const noexcept { return definition.kind; }
    const std::string& adapter() const noexcept { return definition.adapter; }
    bool supports_local_history() const noexcept { return definition.supports_local_history; }

    DetectedTool clone() const { return *this; }
    json::Value to_dict() const;
    // The flat form of reports and manifests.
    json::Value as_export_dict() const;
    static DetectedTool from_dict(const json::Value& value);

    friend bool operator==(const DetectedTool&, const DetectedTool&) = default;
};

}  // namespace qv
