/*
 * Builds fixed records for tests: a time point, a conversation whose messages alternate user and
 * assistant turns, and a detected tool. Every field is either a constant or the caller's argument,
 * so two calls with the same arguments give equal records.
 */
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

namespace qv::test {

// 2026-01-02T03:04:05.678901Z; 06:04:05 in the tests' time zone (UTC+3).
inline std::chrono::system_clock::time_point fixed_moment() {
    return std::chrono::system_clock::time_point{std::chrono::microseconds{1767323045678901LL}};
}

inline Conversation make_conversation(std::string id, std::string title, std::string source,
                                      std::vector<std::string> texts) {
    Conversation c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.source_tool_id = "claude-code";
    c.source_tool_name = std::move(source);
    c.started_at = "2026-01-01T10:00:00+00:00";
    c.updated_at = "2026-01-01T11:00:00+00:00";
    c.workspace_path = "C:\\Users\\ayse\\proje";
    c.source_path = "C:\\Users\\ayse\\.claude\\projects\\x.jsonl";
    c.record_uid = "00000000000000000000000000000001";
    // The message's position drives its role, its timestamp and its uid: index 0 is a user turn
    // and index 1 is an assistant turn.
    std::int64_t index = 0;
    for (std::string& text : texts) {
        ChatMessage m;
        m.index = index;
        m.role = index % 2 == 0 ? "user" : "assistant";
        m.content = std::move(text);
        m.timestamp = "2026-01-01T10:0" + std::to_string(index) + ":00+00:00";
        m.record_uid = "0000000000000000000000000000010" + std::to_string(index % 10);
        ++index;
        c.messages.push_back(std::move(m));
    }
    return c;
}

inline DetectedTool make_target(std::string id, std::string name, std::string kind = "cli",
                                std::string executable = "",
                                std::vector<std::string> launch_args = {}) {
    DetectedTool t;
    t.definition.id = std::move(id);
    t.definition.name = std::move(name);
    t.definition.kind = std::move(kind);
    t.definition.vendor = "Örnek";
    t.definition.launch_args = std::move(launch_args);
    t.executable_path = std::move(executable);
    // A tool counts as installed exactly when an executable path is given; with the default empty
    // path its status is the second text.
    t.installed = !t.executable_path.empty();
    t.status = t.installed ? "Yüklü" : "Bulunamadı";
    t.record_uid = "0000000000000000000000000000abcd";
    return t;
}

}  // namespace qv::test
