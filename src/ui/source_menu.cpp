/*
 * Holds the source menu's state: the ordered entry texts, the current text and a map from entry
 * text to tool. refresh rebuilds the entries and the map from a scan and keeps the current text
 * valid. choose moves the current text among the offered entries. selected_tool looks the current
 * text up in the map, so a placeholder text, never a key there, yields no tool.
 */
#include "ui/source_menu.h"

#include <algorithm>

#include "core/text/unicode.h"

namespace qv::ui {

// The map starts empty, so selected_tool gives none until the first refresh.
SourceMenu::SourceMenu()
    : entries_{std::string(SOURCE_MENU_PENDING_TEXT)}, current_(SOURCE_MENU_PENDING_TEXT) {}

std::string source_entry_text(const DetectedTool& tool) {
    return tool.name() + "  ·  " + tool.status;
}

void SourceMenu::refresh(const std::vector<DetectedTool>& tools) {
    struct Candidate {
        const DetectedTool* tool;
        std::string folded_name;
    };
    std::vector<Candidate> candidates;
    for (const DetectedTool& tool : tools) {
        if (tool.installed && tool.supports_local_history())
            candidates.push_back({&tool, text::casefold(tool.name())});
    }
    // Second pass, only when no installed tool qualified: every tool that keeps local history.
    if (candidates.empty()) {
        for (const DetectedTool& tool : tools) {
            if (tool.supports_local_history())
                candidates.push_back({&tool, text::casefold(tool.name())});
        }
    }
    // Stable, so tools equal in installed flag and folded name keep their scan order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         // An installed tool sorts before one that is not; among equals the folded
                         // name decides.
                         if (a.tool->installed != b.tool->installed) return a.tool->installed;
                         return a.folded_name < b.folded_name;
                     });

    entries_.clear();
    tool_by_source_name_.clear();
    for (const Candidate& c : candidates) {
        std::string text = source_entry_text(*c.tool);
        // Two tools with the same text give one entry, placed where the first appears, while
        // insert_or_assign leaves the map holding the later tool.
        if (!tool_by_source_name_.contains(text)) entries_.push_back(text);
        tool_by_source_name_.insert_or_assign(std::move(text), *c.tool);
    }
    if (entries_.empty()) {
        entries_.emplace_back(SOURCE_MENU_NONE_TEXT);
        current_ = SOURCE_MENU_NONE_TEXT;
        return;
    }
    // The pending text from before the first scan is never offered, so the first refresh with
    // tools always makes the first entry current.
    if (std::find(entries_.begin(), entries_.end(), current_) == entries_.end())
        current_ = entries_.front();
}

bool SourceMenu::choose(std::string_view text) {
    if (std::find(entries_.begin(), entries_.end(), text) == entries_.end()) return false;
    current_ = std::string(text);
    return true;
}

std::optional<DetectedTool> SourceMenu::selected_tool() const {
    const auto it = tool_by_source_name_.find(current_);
    if (it == tool_by_source_name_.end()) return std::nullopt;
    return it->second;
}

}  // namespace qv::ui
