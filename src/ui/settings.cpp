/*
 * Keeps the transfer page's two folder fields in a small JSON object under a fixed name in the
 * state folder. Loading falls back to empty settings at each failing step and keeps only members
 * whose values are text. Saving builds a fresh object, creates the parent folder, then replaces
 * the file whole.
 */
#include "ui/settings.h"

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/value.h"
#include "core/json/write.h"
#include "core/state_dir.h"

namespace qv::ui {

namespace {

// A key that is present but holds a number, null or an object reads as absent, not as an error.
std::optional<std::string> text_member(const json::Object& object, std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr || !value->is_text()) return std::nullopt;
    return value->as_text();
}

}  // namespace

std::filesystem::path settings_path() { return state_dir() / SETTINGS_FILE_NAME; }

Settings load_settings(const std::filesystem::path& path) {
    auto bytes = fs::read_file(path, MAX_SETTINGS_BYTES);
    // Any failed read, including one refused by the size cap, gives empty settings.
    if (!bytes) return {};
    auto parsed = json::parse(bytes.value());
    if (!parsed || !parsed.value().is_object()) return {};
    const json::Object& object = parsed.value().as_object();
    return Settings{text_member(object, "workspace_path"), text_member(object, "output_root")};
}

void save_settings(const std::filesystem::path& path, const std::string& workspace_path,
                   const std::string& output_root) {
    json::Object object;
    object.append_unchecked("workspace_path", workspace_path);
    object.append_unchecked("output_root", output_root);
    // Creating the folder first lets the very first save succeed before the state folder exists; a
    // bare file name has no parent and is written in the working folder.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    fs::write_file_atomic(path, json::write_indented(object, 2));
}

}  // namespace qv::ui
