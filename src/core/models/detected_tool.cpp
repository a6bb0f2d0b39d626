/*
 * Converts a DetectedTool to and from its dictionary form and builds a flat export form. to_dict
 * nests the definition's own dictionary. as_export_dict lifts chosen definition fields to the top
 * level and leaves out selected and record_uid. from_dict checks the whole value for JSON
 * compatibility, then detail::detected_tool_from reads it and requires a definition object.
 */
#include "core/models/detected_tool.h"

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/models/record_fields.h"
#include "core/models/record_io.h"

namespace qv {

json::Value DetectedTool::to_dict() const {
    json::Object out;
    out.reserve(10);
    out.append_unchecked("definition", definition.to_dict());
    out.append_unchecked("installed", installed);
    out.append_unchecked("executable_path", executable_path);
    out.append_unchecked("version", version);
    out.append_unchecked("install_location", install_location);
    out.append_unchecked("detection_method", detection_method);
    out.append_unchecked("status", status);
    out.append_unchecked("confidence", confidence);
    out.append_unchecked("selected", selected);
    out.append_unchecked("record_uid", record_uid);
    return out;
}

// Definition fields are interleaved with the tool's own fields in a fixed order of thirteen
// members.
json::Value DetectedTool::as_export_dict() const {
    json::Object out;
    out.reserve(13);
    out.append_unchecked("id", definition.id);
    out.append_unchecked("name", definition.name);
    out.append_unchecked("kind", definition.kind);
    out.append_unchecked("vendor", definition.vendor);
    out.append_unchecked("installed", installed);
    out.append_unchecked("executable_path", executable_path);
    out.append_unchecked("version", version);
    out.append_unchecked("install_location", install_location);
    out.append_unchecked("detection_method", detection_method);
    out.append_unchecked("status", status);
    out.append_unchecked("confidence", confidence);
    out.append_unchecked("adapter", definition.adapter);
    out.append_unchecked("supports_local_history", definition.supports_local_history);
    return out;
}

DetectedTool detail::detected_tool_from(const json::Value& value) {
    if (!value.is_object()) throw ValueError("Detected tool at $.tool must be an object");
    const json::Object& object = value.as_object();
    // The definition is checked apart from the other fields because it must be present and be an
    // object; every other field has a default.
    const json::Value* definition = object.find("definition");
    if (definition == nullptr || !definition->is_object()) {
        throw ValueError("Tool definition at $.tool.definition must be an object");
    }
    const RecordFields f(object, "$.tool");
    DetectedTool t;
    t.definition = tool_definition_from(*definition);
    t.installed = f.truth("installed", false);
    t.executable_path = f.text("executable_path");
    t.version = f.text("version");
    t.install_location = f.text("install_location");
    t.detection_method = f.text("detection_method");
    // A missing status gets a fixed default text; confidence falls back to 0 and is converted with
    // the whole-number rules, so "7", 7.9 and true are all accepted.
    t.status = f.text("status", "Bulunamadı");
    t.confidence = f.whole("confidence", 0);
    t.selected = f.truth("selected", false);
    t.record_uid = f.record_uid();
    return t;
}

DetectedTool DetectedTool::from_dict(const json::Value& value) {
    json::check_json_compatible(value, "$.tool");
    return detail::detected_tool_from(value);
}

}  // namespace qv
