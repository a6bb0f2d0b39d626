/*
 * Decides, for each catalog entry, whether the tool is present on this machine, how that was
 * learned and with what confidence. scan refills the per-scan state: the uninstall entries with
 * their folded display names and the App Paths map, and it clears the extension folder list. It
 * then runs detect_one on each entry and sorts the results. detect_one tries uninstall entries,
 * App Paths, the search path, path hints, VS Code-family extension folders and data hints in that
 * order. It stops at the first hit, with confidence 100, 98, 95, 90, 85 or 75.
 * folded_display_names_ must stay index-aligned with uninstall_entries_, because match_registry
 * reads both with one index.
 */
#include "discovery/detection/installed_tool_detector.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/fs/files.h"
#include "core/fs/folder_walk.h"
#include "core/fs/glob.h"
#include "core/fs/search_path.h"
#include "core/text/unicode.h"
#include "discovery/detection/path_expansion.h"

namespace qv {

namespace stdfs = std::filesystem;

namespace {

// Status texts stored in each result. STATUS_CLOUD goes only to cloud and model entries that
// nothing found, and those stay marked not installed.
constexpr std::string_view STATUS_INSTALLED = "Yüklü";
constexpr std::string_view STATUS_EXTENSION = "Eklenti yüklü";
constexpr std::string_view STATUS_DATA_TRACE = "Yüklü veya daha önce kullanılmış";
constexpr std::string_view STATUS_CLOUD = "Bulut/model — yerel kurulum gerektirmez";
constexpr std::string_view STATUS_NOT_FOUND = "Bulunamadı";

constexpr std::string_view METHOD_REGISTRY = "Windows kayıt defteri";
constexpr std::string_view METHOD_APP_PATHS = "Windows App Paths";
// Unlike the other method texts, this one is a prefix: detect_one appends the command that was
// found.
constexpr std::string_view METHOD_SEARCH_PATH = "PATH komutu: ";
constexpr std::string_view METHOD_INSTALL_PATH = "Bilinen kurulum yolu";
constexpr std::string_view METHOD_EXTENSION = "VS Code ailesi eklenti dizini";
constexpr std::string_view METHOD_DATA_TRACE = "Yerel veri/geçmiş dizini";
constexpr std::string_view METHOD_CATALOG = "Katalog";
constexpr std::string_view METHOD_NOTHING_FOUND = "Kayıt defteri, PATH ve bilinen yollar tarandı";

// name_words drops these words, so they never count toward matching an extension folder's name.
constexpr std::array<std::string_view, 5> IGNORED_NAME_WORDS{"ai", "the", "code", "assistant",
                                                             "developer"};

// A path that cannot even be tested (no permission to look, a name too long
// for the system) is treated like one that is not there: one odd hint must
// not cost the user the whole scan.
bool path_exists(const stdfs::path& path) {
    // With the error_code overload a failure sets ec instead of throwing, and exists then returns
    // false.
    std::error_code ec;
    return stdfs::exists(path, ec);
}

bool is_folder(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

stdfs::path folder_of(const stdfs::path& found) {
    // A file hit, or one whose type cannot be read, gives its parent as the folder.
    return is_folder(found) ? found : found.parent_path();
}

// The first entry below `folder` whose name matches `pattern`: each folder's
// own entries before those of its sub-folders, in listing order; links to
// folders are not entered and folders that cannot be listed are passed over.
std::optional<stdfs::path> find_below(const stdfs::path& folder, const fs::NamePattern& pattern) {
    std::optional<stdfs::path> hit;
    // hit is set only just before the callback returns false. Folders become candidates for
    // descent only when pushed onto enter.
    fs::walk_folders(fs::PendingFolder<bool>{folder, true},
                     [&](const fs::PendingFolder<bool>&, const std::vector<fs::FolderEntry>& entries,
                         std::vector<fs::PendingFolder<bool>>& enter) {
                         for (const fs::FolderEntry& entry : entries) {
                             if (pattern.matches(entry.name)) {
                                 hit = entry.path;
                                 return false;
                             }
                             // Only entries of kind folder are queued, so files and, as noted
                             // above, links to folders are never descended into.
                             if (entry.kind == fs::FolderEntry::Kind::folder)
                                 enter.push_back({entry.path, true});
                         }
                         return true;
                     });
    return hit;
}

// The words of a tool's name that identify it inside an extension folder's
// name ("roo" in "rooveterinaryinc.roo-cline-3.1.0").
std::vector<std::string> name_words(std::string_view name) {
    // Example: "Roo Code" folds to "roo code", giving {"roo"} because "code" is ignored. "Amazon Q
    // Developer" gives {"amazon", "q"}.
    const std::string folded = text::casefold(name);
    std::vector<std::string> words;
    std::string word;
    const auto flush = [&] {
        if (!word.empty() && std::find(IGNORED_NAME_WORDS.begin(), IGNORED_NAME_WORDS.end(),
                                       word) == IGNORED_NAME_WORDS.end()) {
            words.push_back(word);
        }
        word.clear();
    };
    // This walks bytes, so any byte outside a–z and 0–9, including each byte of a multi-byte
    // character, ends a word.
    for (char c : folded) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
        } else {
            flush();
        }
    }
    // The last word has no separator after it and would otherwise be lost.
    flush();
    return words;
}

// The last component of each data hint ("saoudrizwan.claude-dev"), unless it
// still holds a variable or a wildcard.
std::vector<std::string> search_terms(const std::vector<std::string>& data_hints) {
    std::vector<std::string> terms;
    for (const std::string& hint : data_hints) {
        // Both separators are accepted on every platform. A hint with no separator is used whole.
        const std::size_t cut = hint.find_last_of("\\/");
        const std::string_view last = cut == std::string::npos
                                          ? std::string_view(hint)
                                          : std::string_view(hint).substr(cut + 1);
        std::string term = text::casefold(text::trim(last));
        // A blank term would be found in every folder name. A term that still holds '%' or '*'
        // cannot appear literally in one.
        if (term.empty() || term.find('%') != std::string::npos ||
            term.find('*') != std::string::npos)
            continue;
        terms.push_back(std::move(term));
    }
    return terms;
}

}  // namespace

// Uses system_registry() and the default EXTENSION_ROOTS.
InstalledToolDetector::InstalledToolDetector(std::vector<ToolDefinition> catalog)
    : InstalledToolDetector(std::move(catalog), system_registry()) {}

InstalledToolDetector::InstalledToolDetector(std::vector<ToolDefinition> catalog,
                                             std::shared_ptr<const Registry> registry,
                                             std::vector<std::string> extension_roots)
    : catalog_(std::move(catalog)),
      registry_(std::move(registry)),
      extension_roots_(std::move(extension_roots)) {}

bool InstalledToolDetector::is_windows() noexcept {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

std::vector<DetectedTool> InstalledToolDetector::scan(const ScanProgress& progress) {
    // emplace, not reset, leaves an engaged but empty list when there is no registry. The
    // dereferences below then stay valid, and match_registry finds nothing.
    uninstall_entries_.emplace();
    folded_display_names_.clear();
    app_paths_.clear();
    if (registry_) {
        uninstall_entries_ = detail::read_uninstall_entries(*registry_);
        app_paths_ = detail::read_app_paths(*registry_);
    }
    // folded_display_names_[i] belongs to (*uninstall_entries_)[i]. Both are refilled here
    // together on every scan.
    folded_display_names_.reserve(uninstall_entries_->size());
    for (const RegistryInstall& entry : *uninstall_entries_) {
        folded_display_names_.push_back(text::casefold(entry.display_name));
    }
    // A rescan must see extensions installed since the last one.
    extension_folders_.reset();

    std::vector<DetectedTool> results;
    results.reserve(catalog_.size());
    for (std::size_t i = 0; i < catalog_.size(); ++i) {
        if (progress) progress(i + 1, catalog_.size(), catalog_[i].name);
        results.push_back(detect_one(catalog_[i]));
    }

    struct Keyed {
        bool not_installed;
        std::string name;
        DetectedTool tool;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(results.size());
    for (DetectedTool& tool : results) {
        // not_installed is the first key, so installed tools (false) sort before the rest. An
        // installed "Zed" comes before a missing "Aider".
        keyed.push_back({!tool.installed, text::casefold(tool.name()), std::move(tool)});
    }
    // The sort is stable, so entries equal in both keys keep catalog order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.not_installed, a.name) < std::tie(b.not_installed, b.name);
    });
    results.clear();
    for (Keyed& k : keyed) results.push_back(std::move(k.tool));
    return results;
}

DetectedTool InstalledToolDetector::detect_one(const ToolDefinition& tool) {
    DetectedTool result;
    // The result carries its own copy of the definition.
    result.definition = tool;
    const auto mark_found = [&](std::string_view method, std::string_view status,
                                std::int64_t confidence) {
        result.installed = true;
        result.detection_method = std::string(method);
        result.status = std::string(status);
        result.confidence = confidence;
    };

    // A registry match marks the tool installed even when resolve_registry_executable finds no
    // executable and returns an empty path.
    if (const RegistryInstall* entry = match_registry(tool)) {
        result.executable_path = resolve_registry_executable(*entry, tool);
        result.install_location = entry->install_location;
        result.version = entry->display_version;
        mark_found(METHOD_REGISTRY, STATUS_INSTALLED, 100);
        return result;
    }

    for (const std::string& name : tool.executable_names) {
        // Executable names are folded before lookup in app_paths_. A registration whose program no
        // longer exists is skipped, and the next name is tried.
        const auto registered = app_paths_.find(text::casefold(name));
        if (registered == app_paths_.end()) continue;
        const std::string expanded = expand_windows_vars(registered->second);
        const stdfs::path program = fs::path_from_text(expanded);
        if (!path_exists(program)) continue;
        result.executable_path = expanded;
        result.install_location = fs::path_text(program.parent_path());
        mark_found(METHOD_APP_PATHS, STATUS_INSTALLED, 98);
        return result;
    }

    for (const std::string& command : tool.command_names) {
        // An empty path from find_command means the command was not found, so the next command
        // name is tried.
        const stdfs::path program = fs::find_command(command);
        if (program.empty()) continue;
        result.executable_path = fs::path_text(program);
        result.install_location = fs::path_text(program.parent_path());
        // The method text names the command that matched, such as the prefix followed by "aider".
        mark_found(std::string(METHOD_SEARCH_PATH) + command, STATUS_INSTALLED, 95);
        return result;
    }

    if (auto path = first_existing_hint(tool.path_hints)) {
        result.executable_path = fs::path_text(*path);
        // A hint may name a folder, in which case both fields name that folder.
        result.install_location = fs::path_text(folder_of(*path));
        mark_found(METHOD_INSTALL_PATH, STATUS_INSTALLED, 90);
        return result;
    }

    // An extension folder gives only a location; executable_path stays empty.
    if (auto folder = match_extension_directory(tool)) {
        result.install_location = fs::path_text(*folder);
        mark_found(METHOD_EXTENSION, STATUS_EXTENSION, 85);
        return result;
    }

    // Data hints are tried last among the ways of finding a tool. They get the lowest confidence
    // and their own status text.
    if (auto path = first_existing_hint(tool.data_hints)) {
        result.install_location = fs::path_text(folder_of(*path));
        mark_found(METHOD_DATA_TRACE, STATUS_DATA_TRACE, 75);
        return result;
    }

    // Here installed stays false. Cloud and model kinds still get confidence 100 with the catalog
    // as method; every other kind gets 0.
    if (tool.kind == "cloud" || tool.kind == "model") {
        result.status = std::string(STATUS_CLOUD);
        result.detection_method = std::string(METHOD_CATALOG);
        result.confidence = 100;
    } else {
        result.status = std::string(STATUS_NOT_FOUND);
        result.detection_method = std::string(METHOD_NOTHING_FOUND);
        result.confidence = 0;
    }
    return result;
}

std::optional<stdfs::path> InstalledToolDetector::first_existing_hint(
    const std::vector<std::string>& hints) const {
    for (const std::string& hint : hints) {
        // Each hint is expanded before testing. A hint with wildcards yields the first existing
        // candidate in the order fs::glob returns them. Hints are tried in order, and the first
        // one that exists ends the search.
        const std::string expanded = expand_windows_vars(hint);
        if (fs::has_glob_magic(expanded)) {
            for (const stdfs::path& candidate : fs::glob(fs::path_from_text(expanded))) {
                if (path_exists(candidate)) return candidate;
            }
        } else {
            stdfs::path candidate = fs::path_from_text(expanded);
            if (path_exists(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

const RegistryInstall* InstalledToolDetector::match_registry(const ToolDefinition& tool) const {
    // uninstall_entries_ is empty before the first scan, so no tool can match then.
    if (!uninstall_entries_) return nullptr;
    std::vector<std::string> patterns;
    for (const std::string& pattern : tool.uninstall_patterns) {
        // Blank patterns are dropped because an empty pattern is a substring of every display
        // name.
        if (!text::is_blank(pattern)) patterns.push_back(text::casefold(pattern));
    }
    if (patterns.empty()) return nullptr;
    // Entries are taken in registry order, with every pattern tried on each one. The first entry
    // whose folded display name contains any pattern wins. For example, "cursor" matches "Cursor
    // (User)".
    for (std::size_t i = 0; i < uninstall_entries_->size(); ++i) {
        const std::string& name = folded_display_names_[i];
        for (const std::string& pattern : patterns) {
            if (name.find(pattern) != std::string::npos) return &(*uninstall_entries_)[i];
        }
    }
    return nullptr;
}

std::string InstalledToolDetector::resolve_registry_executable(const RegistryInstall& entry,
                                                               const ToolDefinition& tool) const {
    // The cleaned display icon wins if it exists after expansion. Otherwise the install folder, if
    // it exists, is searched.
    const std::string icon = detail::clean_executable_path(entry.display_icon);
    if (!icon.empty()) {
        std::string expanded = expand_windows_vars(icon);
        if (path_exists(fs::path_from_text(expanded))) return expanded;
    }
    if (!entry.install_location.empty()) {
        const stdfs::path location =
            fs::path_from_text(expand_windows_vars(entry.install_location));
        if (path_exists(location)) {
            for (const std::string& name : tool.executable_names) {
                // Executable names are searched below the install folder in catalog order, so the
                // first name with a hit decides.
                if (auto hit = find_below(location, fs::NamePattern(name)))
                    return fs::path_text(*hit);
            }
        }
    }
    // An empty string means no executable could be located.
    return {};
}

std::optional<stdfs::path> InstalledToolDetector::match_extension_directory(
    const ToolDefinition& tool) {
    // Only vscode-family adapters of kind agent or extension are matched here. All other tools
    // return before any folder is listed.
    if (tool.adapter != "vscode-family" || (tool.kind != "agent" && tool.kind != "extension"))
        return std::nullopt;
    const std::vector<std::string> terms = search_terms(tool.data_hints);
    std::vector<std::string> words = name_words(tool.name);
    // Only the first two name words count. Both must appear for a word match, as in "amazon" and
    // "q" for "Amazon Q Developer".
    if (words.size() > 2) words.resize(2);
    for (const ExtensionFolder& folder : extension_folders()) {
        const auto contains = [&](const std::string& part) {
            return folder.folded_name.find(part) != std::string::npos;
        };
        // A data-hint term match is tried before the word match on each folder. The emptiness
        // guard stops all_of from matching every folder when no words remain.
        if (std::any_of(terms.begin(), terms.end(), contains)) return folder.path;
        if (!words.empty() && std::all_of(words.begin(), words.end(), contains)) return folder.path;
    }
    return std::nullopt;
}

const std::vector<InstalledToolDetector::ExtensionFolder>&
InstalledToolDetector::extension_folders() {
    // The list is cached until scan clears it, so each root is listed at most once per scan.
    if (extension_folders_) return *extension_folders_;
    extension_folders_.emplace();
    for (const std::string& root : extension_roots_) {
        const stdfs::path folder = fs::path_from_text(expand_windows_vars(root));
        // A root that is not a folder, or cannot be tested, is skipped.
        if (!is_folder(folder)) continue;
        std::vector<ExtensionFolder> found;
        std::error_code ec;
        // With the error_code overloads, a failed open or step sets ec and ends the loop instead
        // of throwing.
        for (stdfs::directory_iterator it(folder, ec); !ec && it != stdfs::directory_iterator();
             it.increment(ec)) {
            std::error_code type_ec;
            // An entry whose type cannot be read counts as not a folder.
            if (!it->is_directory(type_ec)) continue;
            // The name is the folded last component, such as "rooveterinaryinc.roo-cline-3.1.0".
            found.push_back({it->path(), text::casefold(fs::path_text(it->path().filename()))});
        }
        // A root that cannot be listed to the end is left out whole.
        if (ec) continue;
        // Entries are collected in found first, so a root that fails partway adds none of them.
        extension_folders_->insert(extension_folders_->end(),
                                   std::make_move_iterator(found.begin()),
                                   std::make_move_iterator(found.end()));
    }
    return *extension_folders_;
}

}  // namespace qv
