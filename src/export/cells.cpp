/*
 * Turns text and JSON values into spreadsheet-ready cells. csv_cell optionally redacts secrets,
 * then puts an apostrophe before text that could be read as a formula. cell does the same and also
 * truncates to the Excel cell limit. The JSON overloads map null to empty text, keep numbers and
 * booleans typed, and send every other kind through the text path.
 */
#include "export/cells.h"

#include "core/models/convert.h"
#include "core/security/redaction.h"
#include "core/text/unicode.h"

namespace qv::exports {

namespace {

// Besides the four formula signs, a leading tab or carriage return: some
// spreadsheet programs skip them and read the rest as a formula.
bool starts_like_formula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            return true;
        default:
            return false;
    }
}

std::string cut_for_excel(std::string text) {
    // The byte size is a cheap first test: a text of at most EXCEL_MAX_CELL bytes cannot hold more
    // code points, so code points are counted only for longer texts.
    if (text.size() <= EXCEL_MAX_CELL || text::code_point_length(text) <= EXCEL_MAX_CELL)
        return text;
    // Keeping EXCEL_MAX_CELL − 16 = 32751 code points leaves room for CELL_CUT_MARK within the
    // limit.
    std::string out(text::prefix_code_points(text, EXCEL_MAX_CELL - 16));
    out += CELL_CUT_MARK;
    return out;
}

}  // namespace

std::string csv_cell(std::string_view text, bool redact) {
    // Redaction comes first, so the formula test sees the text that is actually written.
    std::string out = redact ? security::redact_secrets(text) : std::string(text);
    if (starts_like_formula(out)) out.insert(0, 1, '\'');
    return out;
}

json::Value csv_cell(const json::Value& value, bool redact) {
    switch (value.kind()) {
        case json::Kind::null:
            return std::string();
        case json::Kind::boolean:
        case json::Kind::integer:
        case json::Kind::floating:
            return value;
        case json::Kind::text:
            return csv_cell(value.as_text(), redact);
        default:
            return csv_cell(convert::text(value), redact);
    }
}

std::string cell(std::string_view text, bool redact) {
    return cut_for_excel(csv_cell(text, redact));
}

json::Value cell(const json::Value& value, bool redact) {
    json::Value out = csv_cell(value, redact);
    // Only text results are cut; numbers and booleans stay typed values.
    if (out.is_text()) out.as_text() = cut_for_excel(std::move(out.as_text()));
    return out;
}

}  // namespace qv::exports
