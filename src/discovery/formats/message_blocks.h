#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json/value.h"

// Pieces shared by the formats that keep messages as content blocks of the
// Anthropic API ("text", "thinking", "tool_use", "tool_result"): Claude Code,
// Cline, the Cline SDK and Cursor's transcripts.
namespace qv::discovery::formats {

// The names of the tool calls met so far by their call ids, so that a tool
// result (which names only the call) gets its tool's name.
class ToolCalls {
  public:
    void remember(std::string_view call_id, std::string_view name);
    // The name of the call, or `fallback` when it is unknown.
    std::string_view name_of(std::string_view call_id, std::string_view fallback = "tool") const;

  private:
    // Looked up by the call id as it lies in the record, without a copy.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> names_;
};

// The text of a "tool_result" block: its "content" as a text, or the texts
// of its parts (images and other parts are left out).
std::string tool_result_text(const json::Value& block);

// Whether `text`, after leading white space, starts with one of `prefixes`.
bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes);

// The text between the first `open` tag and its `close` tag; "" when absent.
std::string_view between(std::string_view text, std::string_view open, std::string_view close);

}  // namespace qv::discovery::formats
