#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/models/chat_message.h"

namespace qv::discovery {

struct JsonLines {
    std::vector<ChatMessage> messages;
    // "session_id", "sessionId", "cwd", "workspace", "title" and "model" as
    // the first record that has a value for each gave them.
    json::Object metadata;
};

// Reads a JSON Lines log. Lines end at every Unicode line boundary (LF,
// CR LF, CR, VT, FF, U+001C..U+001E, U+0085, U+2028, U+2029); each trimmed,
// non-empty line that parses is a record, the others are skipped. Each record
// that is a message event becomes a message; when none is, all records
// together are searched as one document (extract_messages_from_json).
JsonLines parse_jsonl_text(std::string_view text);

// The same reading for text that arrives in pieces (a file read in blocks):
// a line may span pieces. With `require_utf8`, feed() returns false as soon
// as a line is not valid UTF-8 and the reader is not to be used further (the
// caller then decodes the whole file and starts over).
class JsonLinesReader {
  public:
    explicit JsonLinesReader(bool require_utf8 = false);
    ~JsonLinesReader();
    JsonLinesReader(const JsonLinesReader&) = delete;
    JsonLinesReader& operator=(const JsonLinesReader&) = delete;

    // The size of the whole text, when it is known before it arrives: after
    // the first piece the messages get room for as many as the text holds at
    // that rate. A list grown by doubling holds its old and new copies at
    // once, which for millions of short messages would be the peak of
    // reading them; room asked for but not filled takes no memory.
    void expect_total_bytes(std::uint64_t bytes) noexcept;
    bool feed(std::string_view piece);
    JsonLines finish();
    // Whether a line was not valid UTF-8 (only with `require_utf8`).
    bool failed() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::discovery
