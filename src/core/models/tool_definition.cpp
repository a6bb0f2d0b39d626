/*
 * Converts a tool catalog entry to and from its dictionary form. to_dict writes all fourteen
 * fields, the lists as arrays of text; the builder checks that the value is an object holding id
 * and name, then reads text and flag fields through RecordFields and list fields through
 * read_list. from_dict adds the JSON-compatibility walk at $.definition that a parent record's
 * builder skips.
 */
#include "core/models/tool_definition.h"

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/models/convert.h"
#include "core/models/record_fields.h"
#include "core/models/record_io.h"

namespace qv {

namespace {

json::Value text_array(const std::vector<std::string>& items) {
    json::Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.emplace_back(item);
    return out;
}

// An absent key keeps the field's default, so missing launch_args stays {"{workspace}"}; a present
// array replaces it wholly, an empty one giving an empty list, and each element takes its text
// form.
void read_list(const json::Object& object, std::string_view key, std::vector<std::string>& out) {
    const json::Value* v = object.find(key);
    if (v == nullptr) return;
    if (!v->is_array()) {
        throw ValueError("Tool definition field at $.definition." + std::string(key) +
                         " must be a list");
    }
    out.clear();
    out.reserve(v->as_array().size());
    for (const json::Value& item : v->as_array()) out.push_back(convert::text(item));
}

// Only presence is checked; a present key passes whatever its value.
void require(const json::Object& object, std::string_view key) {
    if (!object.contains(key)) {
        throw TypeError("Tool definition at $.definition is missing the required field \"" +
                        std::string(key) + "\"");
    }
}

}  // namespace

json::Value ToolDefinition::to_dict() const {
    json::Object out;
    out.reserve(14);
    out.append_unchecked("id", id);
    out.append_unchecked("name", name);
    out.append_unchecked("kind", kind);
    out.append_unchecked("vendor", vendor);
    out.append_unchecked("website", website);
    out.append_unchecked("executable_names", text_array(executable_names));
    out.append_unchecked("command_names", text_array(command_names));
    out.append_unchecked("uninstall_patterns", text_array(uninstall_patterns));
    out.append_unchecked("path_hints", text_array(path_hints));
    out.append_unchecked("data_hints", text_array(data_hints));
    out.append_unchecked("adapter", adapter);
    out.append_unchecked("launch_args", text_array(launch_args));
    out.append_unchecked("supports_local_history", supports_local_history);
    out.append_unchecked("notes", notes);
    return out;
}

ToolDefinition detail::tool_definition_from(const json::Value& value) {
    if (!value.is_object()) throw ValueError("Tool definition at $.definition must be an object");
    const json::Object& object = value.as_object();
    // Required keys are checked before any field is read, so a missing id throws TypeError rather
    // than reading an empty default.
    require(object, "id");
    require(object, "name");
    const RecordFields f(object, "$.definition");
    ToolDefinition d;
    d.id = f.text("id");
    d.name = f.text("name");
    // kind and adapter fall back to the struct defaults "ide" and "generic" only when absent.
    d.kind = f.text("kind", d.kind);
    d.vendor = f.text("vendor");
    d.website = f.text("website");
    read_list(object, "executable_names", d.executable_names);
    read_list(object, "command_names", d.command_names);
    read_list(object, "uninstall_patterns", d.uninstall_patterns);
    read_list(object, "path_hints", d.path_hints);
    read_list(object, "data_hints", d.data_hints);
    d.adapter = f.text("adapter", d.adapter);
    read_list(object, "launch_args", d.launch_args);
    d.supports_local_history = f.truth("supports_local_history", false);
    d.notes = f.text("notes");
    return d;
}

ToolDefinition ToolDefinition::from_dict(const json::Value& value) {
    json::check_json_compatible(value, "$.definition");
    return detail::tool_definition_from(value);
}

}  // namespace qv
