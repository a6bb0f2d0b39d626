#pragma once

#include <memory>
#include <string_view>

#include "core/json/value.h"
#include "core/result.h"

namespace qv::json {

// Containers nested deeper than this are refused by the parser and by every
// recursive walk over values.
constexpr std::size_t MAX_DEPTH = 512;

enum class ParseMode {
    // Other tools' files: a repeated key keeps the later value (at the place
    // of the first).
    forgiving,
    // Our own files: a repeated key is an error too.
    strict,
};

// Both modes refuse a byte-order mark, invalid UTF-8, NaN/Infinity, trailing
// content and nesting beyond MAX_DEPTH; the failure says what went wrong and
// where (line, column and byte offset).
//
// Integers of any width are kept exactly (Value::is_big_int). A \u escape of
// a lone surrogate half, which no UTF-8 text can hold, becomes U+FFFD when
// forgiving and fails the strict read: the strict mode reads the program's
// own files, whose writers never produce one.
struct ParseOptions {
    ParseMode mode = ParseMode::forgiving;
    // A number beyond the range of a double reads as an infinity instead of
    // failing the parse, for a reader that refuses it later as a value its
    // model cannot hold rather than as malformed text.
    bool overflow_to_infinity = false;
};

// A reusable parser. Reusing one across many small inputs (JSON Lines) keeps
// its buffers warm. Not safe for concurrent use.
class Parser {
  public:
    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    Result<Value> parse(std::string_view text, ParseMode mode = ParseMode::forgiving);

    // The same, for text inside a larger buffer: `readable` is how many bytes
    // can be read from text.data() onwards. With at least PADDING bytes to
    // spare the text is parsed where it lies, without a copy (the bytes
    // after it are read but never interpreted).
    Result<Value> parse(std::string_view text, std::size_t readable,
                        ParseMode mode = ParseMode::forgiving);

    Result<Value> parse(std::string_view text, const ParseOptions& options);
    Result<Value> parse(std::string_view text, std::size_t readable, const ParseOptions& options);

    static const std::size_t PADDING;
    // Inputs up to this size are parsed whole into simdjson's tape first,
    // which is fastest; larger ones are walked on demand, which keeps the
    // parser's own memory small next to the input.
    static const std::size_t TAPE_LIMIT;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Parses with a parser private to the calling thread.
Result<Value> parse(std::string_view text, ParseMode mode = ParseMode::forgiving);
Result<Value> parse(std::string_view text, const ParseOptions& options);

}  // namespace qv::json
