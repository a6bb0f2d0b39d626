#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

// Reading the JSON of the concrete formats: whole documents, JSON Lines
// logs read in blocks, and exact-key access to the values (the formats
// spell their keys one way, so no case folding is needed).
namespace qv::discovery::formats {

// A JSON document of at most MAX_FILE_BYTES, decoded forgivingly; none when
// it cannot be read or parsed.
std::optional<json::Value> read_json_file(const std::filesystem::path& path);

// Hands each line of a JSON Lines file of at most MAX_FILE_BYTES to `line`,
// trimmed, in order (blank lines are left out), with how many bytes can be
// read from its start (at least its size; a parser reads a line with
// json::Parser::PADDING to spare where it lies). The file is read in
// blocks, never whole. False when it cannot be read; lines handed on before
// a failure stay handed on.
bool for_each_json_line(
    const std::filesystem::path& path,
    const std::function<void(std::string_view line, std::size_t readable)>& line);

// Hands each line of a JSON Lines file of at most MAX_FILE_BYTES that
// parses to `record`, in order (lines that do not parse are skipped). The
// file is read in blocks, never whole. False when it cannot be read.
bool read_json_lines(const std::filesystem::path& path,
                     const std::function<void(json::Value& record)>& record);

// The value under `key` when `value` is an object that has it, else null.
const json::Value* at(const json::Value& value, std::string_view key);
const json::Value* at(const json::Value* value, std::string_view key);
// The text under `key`, or "" (absent, or not a text).
std::string_view text_at(const json::Value& value, std::string_view key);
std::string_view text_at(const json::Value* value, std::string_view key);
// The array or object under `key`, or null.
const json::Array* array_at(const json::Value& value, std::string_view key);
const json::Object* object_at(const json::Value& value, std::string_view key);

// The text of a content value: a text as it is, the "text" of parts joined
// by line ends, anything else flattened as the generic rules do.
std::string text_of(const json::Value& value);

// A tool call's input as readers show it: a text as it is, anything else as
// indented JSON.
std::string input_text(const json::Value& value);

}  // namespace qv::discovery::formats
