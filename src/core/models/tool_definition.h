#pragma once

#include <string>
#include <vector>

#include "core/json/value.h"

namespace qv {

// One entry of the tool catalog.
struct ToolDefinition {
    std::string id;
    std::string name;
    std::string kind = "ide";
    std::string vendor;
    std::string website;
    std::vector<std::string> executable_names;
    std::vector<std::string> command_names;
    std::vector<std::string> uninstall_patterns;
    std::vector<std::string> path_hints;
    std::vector<std::string> data_hints;
    std::string adapter = "generic";
    std::vector<std::string> launch_args{"{workspace}"};
    bool supports_local_history = false;
    std::string notes;

    ToolDefinition clone() const { return *this; }
    json::Value to_dict() const;

    // Text fields take the text form of any value (see convert::text); list
    // fields must be arrays and take the text form of each element; the flag
    // takes the truth of its value. Unknown keys are dropped. Throws
    // ValueError for a non-object or a list field that is no array, TypeError
    // when "id" or "name" is missing.
    static ToolDefinition from_dict(const json::Value& value);

    friend bool operator==(const ToolDefinition&, const ToolDefinition&) = default;
};

}  // namespace qv
