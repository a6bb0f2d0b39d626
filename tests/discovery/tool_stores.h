#pragma once

#include <zstd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "sqlite_fixture.h"

// Small real stores in the layouts of tools the corpus has no sample of,
// written the way each tool writes them. The reader tests check what is
// read from them; the discovery tests lay them out in a home folder.
namespace qv::test {

inline std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string zstd_frame(std::string_view text, int level = 3) {
    std::string packed(ZSTD_compressBound(text.size()), '\0');
    packed.resize(ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), level));
    return packed;
}

// llm's logs.db: one named conversation of three prompts (the system
// prompt changing once) and one prompt without a conversation.
inline void write_llm_log(const std::filesystem::path& path) {
    SqliteWriter db(path);
    db.exec(
        "CREATE TABLE conversations (id TEXT PRIMARY KEY, name TEXT, model TEXT);"
        "CREATE TABLE responses (id TEXT PRIMARY KEY, model TEXT, prompt TEXT, system TEXT, "
        "response TEXT, conversation_id TEXT, datetime_utc TEXT);"
        "INSERT INTO conversations VALUES ('01c', 'Haiku about tea', 'gpt-4o');"
        "INSERT INTO responses VALUES "
        "('r1', 'gpt-4o', 'a haiku about tea', 'be brief', 'Steam curls...', '01c', "
        "'2025-01-02T10:00:00'),"
        "('r2', 'gpt-4o', 'another', 'be brief', 'Leaves unfold...', '01c', "
        "'2025-01-02T10:01:00'),"
        "('r3', 'gpt-4o-mini', 'and shorter', 'one line', 'Tea.', '01c', "
        "'2025-01-02T10:02:00'),"
        "('r4', 'gpt-4o', 'alone', NULL, 'Yes.', NULL, '2025-01-01T09:00:00');");
}

// Amazon Q's (and Kiro CLI's) data.sqlite3: one conversation per folder,
// its exchanges in both of their forms, and a folder with an empty history.
inline void write_amazon_q_store(const std::filesystem::path& path) {
    const std::string state =
        R"({"conversation_id":"q1","model":"claude-sonnet","history":[)"
        R"([{"content":{"Prompt":{"prompt":"list files"}},"timestamp":"2025-06-01T10:00:00Z"},)"
        R"({"ToolUse":{"message_id":"m1","content":"Listing.","tool_uses":[{"id":"t1",)"
        R"("name":"fs_read","args":{"path":"."}}]}}],)"
        R"({"user":{"content":{"ToolUseResults":{"tool_use_results":[{"tool_use_id":"t1",)"
        R"("content":[{"Text":"a.txt"}],"status":"Success"}]}}},)"
        R"("assistant":{"Response":{"message_id":"m2","content":"One file: a.txt."}}}]})";
    SqliteWriter db(path);
    db.exec("CREATE TABLE conversations (key TEXT PRIMARY KEY, value TEXT);");
    db.exec("INSERT INTO conversations VALUES ('/home/u/proj', '" + state + "');");
    db.exec("INSERT INTO conversations VALUES ('/home/u/empty', '{\"history\":[]}');");
}

// Zed's threads.db: a thread kept as JSON in the older shape, one
// zstd-compressed in the newer, and a compressed one cut in half. Zed keeps
// it in WAL mode.
inline void write_zed_threads(const std::filesystem::path& path) {
    const std::string older =
        R"({"version":"0.2.0","summary":"Fix the parser","messages":[)"
        R"({"id":0,"role":"user","segments":[{"type":"text","text":"fix the parser"}],)"
        R"("tool_uses":[],"tool_results":[],"context":"<file>parser.rs</file>"},)"
        R"({"id":1,"role":"assistant","segments":[{"type":"thinking","text":"Read it.",)"
        R"("signature":"EqQBCkYI"},{"type":"text","text":"Reading it."}],"tool_uses":[)"
        R"({"id":"t1","name":"read_file","input":{"path":"parser.rs"}}],"tool_results":[]},)"
        R"({"id":2,"role":"user","segments":[],"tool_uses":[],"tool_results":[)"
        R"({"tool_use_id":"t1","is_error":false,"content":"fn parse() {}"}]}],)"
        R"("model":{"provider":"anthropic","model":"claude-sonnet-4"}})";
    const std::string newer =
        R"({"version":"0.3.0","title":"Rename","messages":[{"User":{"id":"u1","content":[)"
        R"({"Text":"rename foo to bar"}]}},{"Agent":{"content":[{"Thinking":{"text":"Grep.",)"
        R"("signature":"x"}},{"ToolUse":{"id":"t9","name":"grep","input":{"q":"foo"}}},)"
        R"({"Text":"Renamed."}],"tool_results":{"t9":{"tool_use_id":"t9","tool_name":"grep",)"
        R"("is_error":false,"content":{"Text":"src/a.rs"}}}}},"Resume"]})";
    const std::string packed = zstd_frame(newer);
    SqliteWriter db(path);
    db.exec(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE threads (id TEXT PRIMARY KEY, summary TEXT NOT NULL, updated_at TEXT "
        "NOT NULL, data_type TEXT NOT NULL, data BLOB NOT NULL);");
    db.exec("INSERT INTO threads VALUES ('a', 'Fix the parser', '2025-05-01T10:00:00Z', 'json', '" +
            older + "');");
    db.exec("INSERT INTO threads VALUES ('b', 'Rename', '2025-06-01T10:00:00Z', 'zstd', X'" +
            hex(packed) + "');");
    db.exec("INSERT INTO threads VALUES ('c', 'Broken', '2025-07-01T10:00:00Z', 'zstd', X'" +
            hex(packed.substr(0, packed.size() / 2)) + "');");
}

// VS Code's global store (User/globalStorage/state.vscdb), shared by every
// extension: Cody's chat history and twinny's conversations in the items
// of their extensions, and a chat of the editor's own under a key the
// generic rules read.
inline void write_vscode_global_store(const std::filesystem::path& path) {
    const std::string cody =
        R"({"cody-local-chatHistory-v2":{"https://sourcegraph.com-dev":{"chat":{)"
        R"("2024-05-14T10:00:00.000Z":{"id":"2024-05-14T10:00:00.000Z","chatTitle":"Explain the cache",)"
        R"("lastInteractionTimestamp":"2024-05-14T10:05:00.000Z","interactions":[)"
        R"({"humanMessage":{"speaker":"human","text":"explain the cache"},)"
        R"("assistantMessage":{"speaker":"assistant","text":"It keeps the last reads.",)"
        R"("model":"anthropic/claude-3-5-sonnet"}},)"
        R"({"humanMessage":{"speaker":"human","text":"and its size?"},"assistantMessage":null}]},)"
        R"("2024-05-15T09:00:00.000Z":{"id":"2024-05-15T09:00:00.000Z",)"
        R"("lastInteractionTimestamp":"2024-05-15T09:00:00.000Z","interactions":[]}}}},)"
        R"("cody.last-used-model":"claude"})";
    const std::string twinny =
        R"({"twinny.conversations":{"c1":{"id":"c1","title":"Sort a list","messages":[)"
        R"({"role":"user","content":"sort this list"},)"
        R"({"role":"assistant","content":"Use sorted(items)."}]}}})";
    SqliteWriter db(path);
    db.exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);");
    db.exec("INSERT INTO ItemTable VALUES ('sourcegraph.cody-ai', '" + cody + "');");
    db.exec("INSERT INTO ItemTable VALUES ('rjmacarthy.twinny', '" + twinny + "');");
    db.exec(
        "INSERT INTO ItemTable VALUES ('interactive.sessions.chat', "
        "'[{\"role\":\"user\",\"content\":\"what does this regex match?\"},"
        "{\"role\":\"assistant\",\"content\":\"Dates in ISO form.\"}]');");
    db.exec("INSERT INTO ItemTable VALUES ('workbench.sideBar.width', '300');");
}

// OpenClaw's openclaw-agent.sqlite: two sessions of transcript entries in
// the pi agent's form, some zstd-compressed (the newer session's rows are
// out of order in the table and in order by "seq"), and a compressed entry
// cut short, which is skipped. The columns are our own: nothing says what
// OpenClaw calls them, and the reader finds them by name.
inline void write_openclaw_store(const std::filesystem::path& path) {
    SqliteWriter db(path);
    db.exec(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE transcript_events (id INTEGER PRIMARY KEY, session_id TEXT NOT NULL, "
        "seq INTEGER NOT NULL, event_json BLOB NOT NULL, created_at INTEGER);");
    const auto row = [&db](const char* session, int seq, const std::string& entry, bool packed) {
        db.exec(
            std::string("INSERT INTO transcript_events (session_id, seq, event_json) VALUES ('") +
            session + "', " + std::to_string(seq) + ", " +
            (packed ? "X'" + hex(zstd_frame(entry)) + "'" : "'" + entry + "'") + ");");
    };
    row("s-old", 0,
        R"({"type":"session","id":"s-old","timestamp":"2026-03-01T08:00:00.000Z","cwd":"/home/u"})",
        false);
    row("s-old", 1,
        R"({"type":"message","id":"u1","parentId":null,"timestamp":"2026-03-01T08:00:01.000Z",)"
        R"("message":{"role":"user","content":[{"type":"text","text":"remind me at 5"}]}})",
        false);
    row("s-old", 2,
        R"({"type":"message","id":"a1","parentId":"u1","timestamp":"2026-03-01T08:00:03.000Z",)"
        R"("message":{"role":"assistant","content":[{"type":"text","text":"Reminder set."}],)"
        R"("model":"gpt-5"}})",
        false);
    row("s-new", 3,
        R"({"type":"message","id":"t1","parentId":"a1","timestamp":"2026-03-02T09:00:04.000Z",)"
        R"("message":{"role":"toolResult","toolCallId":"c1","toolName":"web_fetch",)"
        R"("content":[{"type":"text","text":"Sunny, 18 C"}]}})",
        true);
    row("s-new", 0,
        R"({"type":"session","id":"s-new","timestamp":"2026-03-02T09:00:00.000Z",)"
        R"("cwd":"/home/u/notes"})",
        true);
    row("s-new", 1,
        R"({"type":"message","id":"u1","parentId":null,"timestamp":"2026-03-02T09:00:01.000Z",)"
        R"("message":{"role":"user","content":[{"type":"text","text":"weather in Izmir?"}]}})",
        true);
    row("s-new", 2,
        R"({"type":"message","id":"a1","parentId":"u1","timestamp":"2026-03-02T09:00:03.000Z",)"
        R"("message":{"role":"assistant","content":[{"type":"toolCall","id":"c1",)"
        R"("name":"web_fetch","arguments":{"url":"wttr.in/Izmir"}}],"model":"gpt-5"}})",
        false);
    row("s-new", 4,
        R"({"type":"message","id":"a2","parentId":"t1","timestamp":"2026-03-02T09:00:06.000Z",)"
        R"("message":{"role":"assistant","content":[{"type":"text","text":"Sunny, 18 C."}],)"
        R"("model":"gpt-5"}})",
        true);
    const std::string cut = zstd_frame(R"({"type":"message","id":"x"})");
    db.exec("INSERT INTO transcript_events (session_id, seq, event_json) VALUES ('s-new', 5, X'" +
            hex(cut.substr(0, cut.size() - 4)) + "');");
}

}  // namespace qv::test
