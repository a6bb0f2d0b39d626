/*
 * Turns the registry's uninstall and App Paths keys into plain records. Both readers walk the same
 * grid of current user then machine, each in the default, 64-bit and 32-bit views, open every
 * sub-key under a fixed path and read values through reg_value. Program paths are cut out of
 * quotes, arguments and icon indexes by two caseless patterns tried in order. A later find of the
 * same program overwrites an earlier one.
 */
#include "discovery/detection/registry_reading.h"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace qv::detail {

namespace {

// The order of these arrays fixes the order of the walk, and so which duplicate is read last and
// kept.
constexpr std::array<RegistryHive, 2> HIVES{RegistryHive::current_user,
                                            RegistryHive::local_machine};
constexpr std::array<RegistryView, 3> VIEWS{RegistryView::default_view, RegistryView::view_64,
                                            RegistryView::view_32};

// The first capture group of a match; none without a match.
std::optional<std::string_view> first_group(const text::Regex& pattern, std::string_view subject) {
    const auto match = pattern.find(subject);
    // A match whose first group took no part yields none rather than an empty view.
    if (!match || !match->groups[1].matched()) return std::nullopt;
    return match->group(subject, 1);
}

// "C:\Program Files\Tool\tool.exe" --flag
const text::Regex& quoted_program() {
    // Anchored at the start: a quote, a path of non-quote characters ending in .exe, .cmd or .bat,
    // then the closing quote; the group is the path without quotes, so a quoted path holding
    // spaces comes out whole.
    static const text::Regex pattern(R"re(\A"([^"]+\.(?:exe|cmd|bat))")re", {.caseless = true});
    return pattern;
}

// C:\Tools\tool.exe,0 or C:\Tools\tool.exe --flag
const text::Regex& leading_program() {
    // Lazy, so the group ends at the first such extension that a comma, white space or the end
    // follows; e.g. C:\Tools\t.exe,0 gives C:\Tools\t.exe, while C:\Tools\t.exe.bak matches
    // nothing.
    static const text::Regex pattern(R"re(\A(.+?\.(?:exe|cmd|bat))(?=,|\s|$))re",
                                     {.caseless = true});
    return pattern;
}

// Removes every leading and every trailing quote, so an unbalanced quote goes as well.
std::string strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::string reg_value(const RegistryKey& key, std::string_view name) {
    const std::optional<std::string> value = key.value(name);
    if (!value) return {};
    return std::string(text::trim(*value));
}

std::string clean_executable_path(std::string_view raw) {
    const std::string_view trimmed = text::trim(raw);
    if (trimmed.empty()) return {};
    // The quoted form is tried first because in it the extension is followed by a closing quote,
    // which the leading pattern does not accept.
    if (auto path = first_group(quoted_program(), trimmed)) return std::string(*path);
    if (auto path = first_group(leading_program(), trimmed)) return strip_quotes(text::trim(*path));
    // No recognised extension: the whole trimmed text is kept, with only its outer quotes removed.
    return strip_quotes(trimmed);
}

std::vector<RegistryInstall> read_uninstall_entries(const Registry& registry) {
    std::vector<RegistryInstall> entries;
    // Maps a case-folded (display name, install location) pair to that entry's index in `entries`.
    std::map<std::pair<std::string, std::string>, std::size_t> place;
    for (RegistryHive hive : HIVES) {
        for (RegistryView view : VIEWS) {
            const auto key = registry.open(hive, view, UNINSTALL_KEY);
            if (!key) continue;
            for (const std::string& name : key->subkey_names()) {
                const auto sub = key->open(name);
                if (!sub) continue;
                RegistryInstall entry{
                    reg_value(*sub, "DisplayName"), reg_value(*sub, "DisplayVersion"),
                    reg_value(*sub, "InstallLocation"), reg_value(*sub, "DisplayIcon"),
                    reg_value(*sub, "UninstallString")};
                // Sub-keys without a display name are skipped before the duplicate check, so they
                // never take a place.
                if (entry.display_name.empty()) continue;
                // Per-user keys are the same in every view, so each is met
                // three times; programs of both bitnesses meet twice.
                auto identity = std::make_pair(text::casefold(entry.display_name),
                                               text::casefold(entry.install_location));
                // try_emplace inserts only a new pair; otherwise `it` holds the earlier index and
                // the newer content overwrites the entry there. E.g. a per-user entry met in all
                // three views is stored once, holding what the 32-bit view gave.
                const auto [it, fresh] = place.try_emplace(std::move(identity), entries.size());
                if (fresh) {
                    entries.push_back(std::move(entry));
                } else {
                    entries[it->second] = std::move(entry);
                }
            }
        }
    }
    return entries;
}

std::unordered_map<std::string, std::string> read_app_paths(const Registry& registry) {
    std::unordered_map<std::string, std::string> paths;
    for (RegistryHive hive : HIVES) {
        for (RegistryView view : VIEWS) {
            const auto key = registry.open(hive, view, APP_PATHS_KEY);
            if (!key) continue;
            for (const std::string& name : key->subkey_names()) {
                const auto sub = key->open(name);
                if (!sub) continue;
                // An empty value name reads the key's default value.
                std::string path = clean_executable_path(reg_value(*sub, ""));
                // Keys are case-folded, so Tool.EXE and tool.exe collide, and the one read later
                // replaces the earlier.
                if (!path.empty()) paths.insert_or_assign(text::casefold(name), std::move(path));
            }
        }
    }
    return paths;
}

}  // namespace qv::detail
