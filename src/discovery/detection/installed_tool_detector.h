#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/detected_tool.h"
#include "core/models/tool_definition.h"
#include "discovery/detection/registry.h"
#include "discovery/detection/registry_reading.h"

namespace qv {

// Called before each catalog entry is examined: its 1-based number, the
// number of entries and the entry's name.
using ScanProgress =
    std::function<void(std::size_t number, std::size_t total, const std::string& name)>;

// The folders whose sub-folders are the installed extensions of the VS Code
// family of editors.
inline constexpr std::array<std::string_view, 7> EXTENSION_ROOTS{
    "%USERPROFILE%\\.vscode\\extensions", "%USERPROFILE%\\.vscode-insiders\\extensions",
    "%USERPROFILE%\\.cursor\\extensions", "%USERPROFILE%\\.windsurf\\extensions",
    "%USERPROFILE%\\.trae\\extensions",   "%USERPROFILE%\\.void\\extensions",
    "%USERPROFILE%\\.kiro\\extensions"};

// Decides for every catalog entry whether the tool is on this machine: by its
// uninstall entry, its App Paths registration, its command on the search
// path, a known install path, a VS Code-family extension folder or a trace of
// its data, in that order. Reads, never writes. Not safe for concurrent use;
// one scan at a time.
class InstalledToolDetector {
  public:
    explicit InstalledToolDetector(std::vector<ToolDefinition> catalog);
    // With an explicit registry (the system's is used otherwise) and
    // extension roots (paths written as catalog hints are).
    InstalledToolDetector(std::vector<ToolDefinition> catalog,
                          std::shared_ptr<const Registry> registry,
                          std::vector<std::string> extension_roots = {EXTENSION_ROOTS.begin(),
                                                                      EXTENSION_ROOTS.end()});

    static bool is_windows() noexcept;

    // One result per catalog entry: installed tools first, then by
    // case-folded name. The registry is read and the extension folders are
    // listed once per scan. A path that cannot even be tested counts as
    // absent.
    std::vector<DetectedTool> scan(const ScanProgress& progress = {});

    const std::vector<ToolDefinition>& catalog() const noexcept { return catalog_; }

  private:
    DetectedTool detect_one(const ToolDefinition& tool);
    std::optional<std::filesystem::path> first_existing_hint(
        const std::vector<std::string>& hints) const;
    const RegistryInstall* match_registry(const ToolDefinition& tool) const;
    std::string resolve_registry_executable(const RegistryInstall& entry,
                                            const ToolDefinition& tool) const;
    std::optional<std::filesystem::path> match_extension_directory(const ToolDefinition& tool);

    struct ExtensionFolder {
        std::filesystem::path path;
        std::string folded_name;
    };
    const std::vector<ExtensionFolder>& extension_folders();

    std::vector<ToolDefinition> catalog_;
    std::shared_ptr<const Registry> registry_;
    std::vector<std::string> extension_roots_;

    // What the running (or last) scan read.
    std::optional<std::vector<RegistryInstall>> uninstall_entries_;
    std::vector<std::string> folded_display_names_;
    std::unordered_map<std::string, std::string> app_paths_;
    // Built the first time a scan needs it.
    std::optional<std::vector<ExtensionFolder>> extension_folders_;
};

}  // namespace qv
