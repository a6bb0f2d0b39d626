#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/detected_tool.h"

// What the chats page's source menu offers, kept apart from its widget: the
// entries, the current text and the tool behind each entry. The window
// refills it after every scan; the page's menu shows it and reports the
// user's choice back.
namespace qv::ui {

// Shown alone before the first scan, and when no tool keeps local history.
inline constexpr std::string_view SOURCE_MENU_PENDING_TEXT = "Önce araç taraması tamamlanacak";
inline constexpr std::string_view SOURCE_MENU_NONE_TEXT = "Uygun kaynak bulunamadı";

class SourceMenu {
  public:
    // Before the first scan: only the pending text, no tool.
    SourceMenu();

    // The candidates are the installed tools that keep local history, or,
    // when there is none, every tool that keeps local history; installed
    // first, then by case-folded name. Each entry reads "NAME  ·  STATUS".
    // The current text stays when it is still offered, else the first entry
    // becomes current; without entries the menu offers and shows the "none"
    // text.
    void refresh(const std::vector<DetectedTool>& tools);

    // What the menu offers, in order (a placeholder text when it has no tool).
    const std::vector<std::string>& entries() const { return entries_; }
    const std::string& current() const { return current_; }
    // Makes an offered entry current; any other text changes nothing and
    // gives false.
    bool choose(std::string_view text);

    // The tool behind the current text; none for the placeholder texts.
    std::optional<DetectedTool> selected_tool() const;
    // Entry text to its tool (a later tool with the same text wins).
    const std::map<std::string, DetectedTool, std::less<>>& tool_by_source_name() const {
        return tool_by_source_name_;
    }

  private:
    std::vector<std::string> entries_;
    std::string current_;
    std::map<std::string, DetectedTool, std::less<>> tool_by_source_name_;
};

// The entry text of a tool: "NAME  ·  STATUS".
std::string source_entry_text(const DetectedTool& tool);

}  // namespace qv::ui
