/*
 * Reads the baseline sheet, a list of key/value rows, back into a RoundTripDocument, and reads the
 * document fields of the instructions sheet. read_baseline streams rows through read_data_rows and
 * splits them in two. Rows whose key starts with BASELINE_CHUNK_KEY have their values joined in
 * sheet order into one canonical text. Other rows are held by key for checks after the sheet is
 * read. It then checks the workbook schema, the chunk count and key sequence, and the SHA-256 of
 * the joined text, parses that text, and compares three metadata rows with the parsed document,
 * resolving long-text references through LongTexts.
 */
#include <array>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "core/ids/ids.h"
#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "roundtrip/document/direct_reader.h"
#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/long_text.h"
#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_stages.h"

namespace qv::roundtrip::stages {

namespace {

using F = WorkbookFault;

// A value kept for a later rule, with its place.
struct KeptValue {
    // Held as an OwnedCellValue because the DataRow's value pointers are replaced on the next row;
    // it is read back through view().
    OwnedCellValue value;
    CellPlace place;
};

// Places outlive the row, so they name the sheet by its constant.
CellPlace baseline_place(const DataRow& row, std::size_t slot) {
    CellPlace place = row.place(slot);
    // row.place names the sheet through the HeaderMap, which is a local of read_data_rows, so that
    // view would dangle once the read ends.
    place.sheet = SHEET_BASELINE;
    return place;
}

KeptValue keep(const DataRow& row, std::size_t slot) {
    const CellValue* v = row.value(slot);
    // A slot with no cell in this row gives a default OwnedCellValue instead of a null pointer.
    return KeptValue{v != nullptr ? OwnedCellValue(*v) : OwnedCellValue(),
                     baseline_place(row, slot)};
}

// Index 3 gives BASELINE_CHUNK_KEY followed by "000003"; from 1000000 on the text gets more
// digits, since 6 is only the minimum width. The 24-byte buffer holds any long long with its sign
// and the terminator.
std::string chunk_key(std::int64_t index) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(index));
    return std::string(BASELINE_CHUNK_KEY) + digits;
}

}  // namespace

RoundTripDocument read_baseline(XlsxWorkbook& workbook, const LongTexts& texts) {
    std::unordered_map<std::string, KeptValue> values;
    std::unordered_set<std::string> keys;
    std::vector<std::string> chunk_keys;
    std::optional<CellPlace> first_chunk;
    // Chunks are joined as they come, in sheet order; their keys are checked
    // once the count is known.
    std::string canonical;
    // Set by the header callback, which read_data_rows calls before any data row is visited.
    std::size_t s_key = 0, s_value = 0;
    read_data_rows(
        workbook, SHEET_BASELINE, BASELINE_HEADERS,
        [&](const HeaderMap& h) {
            s_key = h.slot("key");
            s_value = h.slot("value");
        },
        [&](const DataRow& row) {
            std::string key = cell_string(row.value(s_key));
            // Keys must be unique across chunk and non-chunk rows alike; the error names the key
            // cell.
            if (!keys.insert(key).second) {
                throw RoundTripWorkbookError(F::duplicate_baseline_key, SHEET_BASELINE,
                                             row.coordinate(s_key));
            }
            if (key.starts_with(BASELINE_CHUNK_KEY)) {
                // Remembered only so that a JSON failure can name the cell where the text starts.
                if (!first_chunk) first_chunk = baseline_place(row, s_value);
                canonical += cell_string(row.value(s_value));
                chunk_keys.push_back(std::move(key));
            } else {
                // emplace cannot drop a value here, because the key was just proven new.
                values.emplace(std::move(key), keep(row, s_value));
            }
        });
    // A missing key reads as the empty text rather than failing.
    auto text_of = [&](std::string_view key) -> std::string {
        const auto found = values.find(std::string(key));
        if (found == values.end()) return std::string();
        const CellValue value = found->second.value.view();
        return cell_string(&value);
    };

    if (text_of("workbook_schema") != WORKBOOK_SCHEMA) {
        throw RoundTripWorkbookError(F::workbook_schema_mismatch, SHEET_BASELINE);
    }
    const auto count_value = values.find("baseline_chunk_count");
    const auto digest_value = values.find("baseline_sha256");
    if (count_value == values.end() || digest_value == values.end()) {
        throw RoundTripWorkbookError(F::baseline_missing, SHEET_BASELINE);
    }
    const CellValue count_cell = count_value->second.value.view();
    // A blank count reads as 0; a value that is not an integer fails with invalid_integer at the
    // count cell.
    const std::int64_t count = integer_rule(&count_cell, count_value->second.place);
    const CellValue digest_cell = digest_value->second.value.view();
    const std::string digest = cell_string(&digest_cell);
    // Chunk rows must number exactly count and carry BASELINE_CHUNK_KEY plus 000000, 000001 and so
    // on in sheet order; with count 2, rows keyed 000001 then 000000 fail even though both keys
    // exist.
    bool chunks_valid = count >= 0 && static_cast<std::int64_t>(chunk_keys.size()) == count;
    for (std::size_t i = 0; chunks_valid && i < chunk_keys.size(); ++i) {
        chunks_valid = chunk_keys[i] == chunk_key(static_cast<std::int64_t>(i));
    }
    // Count 0 with no chunk rows passes here, leaving an empty canonical text for the parse.
    if (!chunks_valid) throw RoundTripWorkbookError(F::baseline_chunks_invalid, SHEET_BASELINE);
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // (Fuzzing builds skip it, so that mutated baselines reach the parse.)
    if (sha256_hex(canonical) != digest) {
        // The digest is compared as exact text, so a digest cell differing only in letter case
        // also fails.
        throw RoundTripWorkbookError(F::baseline_hash_mismatch, SHEET_BASELINE);
    }
#else
    (void)digest;
#endif

    RoundTripDocument document;
    try {
        // The baseline is our own canonical text, which the direct reading
        // takes as it is; anything else is parsed and built as before.
        const std::size_t size = canonical.size();
        // The parser may read up to PADDING bytes past the text, so zero bytes are appended while
        // the views passed on keep the original size.
        canonical.append(json::Parser::PADDING, '\0');
        // The direct reader gets the padded length; when it returns nothing, the text goes through
        // the general strict parser instead.
        if (auto direct = read_document_directly(std::string_view(canonical.data(), size),
                                                 canonical.size(), false)) {
            document = std::move(*direct);
        } else {
            auto parsed = json::parse(std::string_view(canonical.data(), size),
                                      json::ParseMode::strict);
            // A parse error is thrown as ValueError so the catch below turns it into
            // baseline_json_invalid like any other failure.
            if (!parsed) throw ValueError(parsed.error().message);
            // The canonical text is released before the document is built from the parsed value.
            std::string().swap(canonical);
            document = RoundTripDocument::from_dict(parsed.value());
        }
    } catch (const std::exception&) {
        // Any exception from either reading or from from_dict ends here; the coordinate is the
        // first chunk's cell, or empty when the sheet had no chunk rows.
        throw RoundTripWorkbookError(F::baseline_json_invalid, SHEET_BASELINE,
                                     first_chunk ? first_chunk->coordinate() : std::string());
    }

    // Each metadata row must repeat the matching field of the parsed document; the pointers read
    // fields of document, which stays in scope for the whole loop.
    const std::array<std::pair<std::string_view, const std::string*>, 3> fields = {{
        {"document_schema", &document.schema},
        {"document_id", &document.document_id},
        {"generated_at", &document.generated_at},
    }};
    for (const auto& [field, expected] : fields) {
        const auto found = values.find(std::string(field));
        // A missing metadata row fails for the sheet, before any value is compared.
        if (found == values.end())
            throw RoundTripWorkbookError(F::baseline_missing, SHEET_BASELINE);
        const std::string cell = found->second.place.coordinate();
        const CellValue cell_value = found->second.value.view();
        std::string value = cell_string(&cell_value);
        if (value.starts_with(LONGTEXT_PREFIX)) {
            // Long texts for these rows are filed under owner type "baseline", owner uid
            // "document" and the field name.
            const std::string* long_value = texts.find("baseline", "document", field);
            if (long_value == nullptr) {
                throw RoundTripWorkbookError(F::baseline_longtext_without_chunks, SHEET_BASELINE,
                                             cell);
            }
            // The reference must be exactly the one built from the SHA-256 of the long text, so a
            // reference left over from a different text fails.
            if (value != longtext_reference(sha256_hex(*long_value))) {
                throw RoundTripWorkbookError(F::baseline_longtext_bad_reference, SHEET_BASELINE,
                                             cell);
            }
            value = *long_value;
        }
        // The comparison is exact text, after long-text resolution.
        if (value != *expected) {
            throw RoundTripWorkbookError(F::baseline_metadata_mismatch, SHEET_BASELINE, cell);
        }
    }
    return document;
}

// Reads the field/value rows of the instructions sheet into InstructionValues; unknown field names
// are accepted and only recorded for the duplicate check.
InstructionValues read_instruction_values(XlsxWorkbook& workbook, const LongTexts& texts) {
    InstructionValues out;
    std::unordered_set<std::string> fields;
    std::string workbook_schema;
    std::size_t s_field = 0, s_value = 0;
    read_data_rows(
        workbook, SHEET_INSTRUCTIONS, INSTRUCTIONS_HEADERS,
        [&](const HeaderMap& h) {
            s_field = h.slot("field");
            s_value = h.slot("value");
        },
        [&](const DataRow& row) {
            const std::string field = cell_string(row.value(s_field));
            if (!fields.insert(field).second) {
                throw RoundTripWorkbookError(F::duplicate_document_field, SHEET_INSTRUCTIONS,
                                             row.coordinate(s_field));
            }
            auto resolved = [&] {
                // The three text fields may be long-text references, resolved under owner type and
                // uid "document".
                return resolved_text(row, s_value, texts, "document", "document", field);
            };
            if (field == "document_id") {
                out.document_id = resolved();
            } else if (field == "generated_at") {
                out.generated_at = resolved();
            } else if (field == "document_schema") {
                out.document_schema = resolved();
            } else if (field == "lossy") {
                // lossy and redacted follow the boolean rule, so a cell such as "yes" is true and
                // "2" fails.
                out.lossy = cell_boolean(row, s_value);
            } else if (field == "redacted") {
                out.redacted = cell_boolean(row, s_value);
            } else if (field == "workbook_schema") {
                // workbook_schema is read as plain text, without long-text resolution.
                workbook_schema = cell_string(row.value(s_value));
            }
        });
    for (const std::string_view required : {"lossy", "redacted", "document_id", "generated_at",
                                            "document_schema", "workbook_schema"}) {
        // Every required field must appear in some row, even one with a blank value; a missing one
        // is reported for the sheet, not a cell.
        if (fields.count(std::string(required)) == 0) {
            throw RoundTripWorkbookError(F::missing_document_field, SHEET_INSTRUCTIONS);
        }
    }
    // Checked only after all required fields are present, so a sheet lacking the schema row
    // reports missing_document_field instead.
    if (workbook_schema != WORKBOOK_SCHEMA) {
        throw RoundTripWorkbookError(F::workbook_schema_mismatch, SHEET_INSTRUCTIONS);
    }
    return out;
}

}  // namespace qv::roundtrip::stages
