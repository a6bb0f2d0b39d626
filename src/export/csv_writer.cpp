/*
 * Appends CSV records to a string owned by the caller. field writes one field, preceded by a comma
 * unless it is the first in its record, and quotes it when needed. value turns a JSON cell into
 * field text. end_record closes the row and resets the first-field flag.
 */
#include "export/csv_writer.h"

#include "core/json/write.h"
#include "core/models/convert.h"

namespace qv::exports {

CsvWriter& CsvWriter::field(std::string_view text) {
    if (!first_) out_ += ',';
    first_ = false;
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out_ += text;
        return *this;
    }
    out_ += '"';
    for (std::size_t start = 0;;) {
        const std::size_t quote = text.find('"', start);
        if (quote == std::string_view::npos) {
            out_.append(text, start);
            break;
        }
        // Copies up to and including the quote, then adds a second one, so a"b is written as
        // "a""b".
        out_.append(text, start, quote + 1 - start);
        out_ += '"';
        start = quote + 1;
    }
    out_ += '"';
    return *this;
}

CsvWriter& CsvWriter::value(const json::Value& cell) {
    switch (cell.kind()) {
        case json::Kind::boolean:
            return field(cell.as_bool() ? "True" : "False");
        case json::Kind::integer:
            return field(std::to_string(cell.as_int()));
        case json::Kind::floating: {
            std::string number;
            json::append_float(cell.as_float(), number);
            return field(number);
        }
        case json::Kind::text:
            return field(cell.as_text());
        case json::Kind::null:
            // Null writes an empty field, still preceded by its comma.
            return field(std::string_view());
        default:
            return field(convert::text(cell));
    }
}

void CsvWriter::end_record() {
    out_ += "\r\n";
    first_ = true;
}

}  // namespace qv::exports
