/*
 * Writes a document as an xlsx workbook with libxlsxwriter and proves the result readable before
 * handing it over. Builder adds its eight sheets, each writing its header, in member order, then
 * fills the visible sheets while routing text cells through a LongTextWriter. Only after every
 * text has been stored does it write the store's rows to the LongText sheet, and then the hidden
 * baseline holding the canonical JSON of the whole document in chunks. write_workbook and
 * write_workbook_bytes build into a temporary file, reopen it under the reader's ZIP policy
 * through readable_bytes, and only then replace the target or return the bytes.
 */
#include "roundtrip/workbook/workbook_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <unordered_set>

#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "core/json/write.h"
#include "roundtrip/workbook/cell_ref.h"
#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/long_text.h"
#include "roundtrip/workbook/metadata_pointer.h"
#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_preflight.h"

namespace qv::roundtrip {

namespace {

namespace stdfs = std::filesystem;

// Spreadsheet programs keep 15 significant digits of a number; a whole
// number beyond them would come back changed, so it is written as the text
// of its digits, which the integer rule reads back exactly.
constexpr std::int64_t MAX_EXACT_NUMBER = 999'999'999'999'999;

// Turns a library error code into write_failed, carrying the library's own message and, when
// given, the sheet and cell where it happened.
[[noreturn]] void library_failed(lxw_error error, std::string_view sheet = {},
                                 std::string_view cell = {}) {
    throw RoundTripWorkbookError(WorkbookFault::write_failed, sheet, cell, lxw_strerror(error));
}

// One worksheet, filled row after row from the top.
class Sheet {
  public:
    // Adding the worksheet is refused by the library with a null result, which is reported as a
    // parameter failure for that name; the header fills row 0 and row_ then points at row 1.
    Sheet(lxw_workbook* workbook, std::string_view name, std::span<const std::string_view> headers)
        : name_(name), columns_(static_cast<lxw_col_t>(headers.size())) {
        worksheet_ = workbook_add_worksheet(workbook, name_.c_str());
        if (worksheet_ == nullptr) library_failed(LXW_ERROR_PARAMETER_VALIDATION, name_);
        for (std::size_t i = 0; i < headers.size(); ++i) text(i, headers[i]);
        next_row();
    }

    // A text cell: cell-escaped and typed as a string, so that no program
    // turns it into a formula, number or date. An empty text is an empty
    // cell.
    void text(std::size_t column, std::string_view value) {
        // Nothing is written for an empty text, so the reader meets a blank cell.
        if (value.empty()) return;
        assign_cell_form(value, buffer_);
        // The UTF-16 length of the escaped text is counted only when three units per input byte
        // could pass the limit; shorter values skip the count.
        if (value.size() * 3 > MAX_CELL_UTF16_UNITS &&
            utf16_units(buffer_) > MAX_CELL_UTF16_UNITS) {
            throw RoundTripWorkbookError(WorkbookFault::write_failed, name_, where(column),
                                         "the text exceeds the cell limit");
        }
        check(worksheet_write_string(worksheet_, row_, col(column), buffer_.c_str(), nullptr),
              column);
    }

    void integer(std::size_t column, std::int64_t value) {
        // Anything past ±999,999,999,999,999 becomes text: 1,000,000,000,000,000 is written as the
        // string "1000000000000000".
        if (value > MAX_EXACT_NUMBER || value < -MAX_EXACT_NUMBER) {
            text(column, std::to_string(value));
            return;
        }
        check(worksheet_write_number(worksheet_, row_, col(column), static_cast<double>(value),
                                     nullptr),
              column);
    }

    void boolean(std::size_t column, bool value) {
        check(worksheet_write_boolean(worksheet_, row_, col(column), value ? 1 : 0, nullptr),
              column);
    }

    void next_row() { ++row_; }

    // Header row frozen, auto-filter over the used range.
    void finish(bool hidden = false) {
        // row_ is the next unwritten row, so the filter ends at row_ - 1, the last one written; a
        // sheet with only its header filters row 0 alone.
        worksheet_freeze_panes(worksheet_, 1, 0);
        check(
            worksheet_autofilter(worksheet_, 0, 0, row_ - 1, static_cast<lxw_col_t>(columns_ - 1)),
            0);
        // Only the baseline sheet is finished hidden, which the reader demands.
        if (hidden) worksheet_hide(worksheet_);
    }

  private:
    static lxw_col_t col(std::size_t column) { return static_cast<lxw_col_t>(column); }

    std::string where(std::size_t column) const {
        // Converts the zero-based column and row to the one-based numbers cell_reference takes for
        // the error's cell name.
        return cell_reference(static_cast<std::uint32_t>(column + 1), row_ + 1);
    }

    // A dropped return code would be a lost cell: every one is checked.
    void check(lxw_error error, std::size_t column) const {
        if (error != LXW_NO_ERROR) library_failed(error, name_, where(column));
    }

    std::string name_;
    lxw_worksheet* worksheet_ = nullptr;
    // The next row to be written; it only grows, so every sheet fills strictly downward.
    lxw_row_t row_ = 0;
    lxw_col_t columns_;
    // Holds the escaped form of the current text, reused across cells.
    std::string buffer_;
};

// Reads only the first 19 characters as year-month-day and time, taken as UTC, so fractional
// seconds or an offset after them are ignored.
std::time_t parse_utc(std::string_view iso) {
    std::tm tm{};
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    const std::string text(iso.substr(0, 19));
    // A text that does not match the pattern, or a year before 1980, yields 0, which
    // set_properties treats as no usable time.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                    &second) != 6 ||
        year < 1980) {
        return 0;
    }
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
#ifdef _WIN32
    return _mkgmtime(&tm);
#else
    return timegm(&tm);
#endif
}

// Builds the JSON array whose canonical text fills a list column.
json::Value text_array(const std::vector<std::string>& items) {
    json::Array array;
    array.reserve(items.size());
    for (const std::string& item : items) array.emplace_back(item);
    return array;
}

class Builder {
  public:
    // Each Sheet constructor adds its worksheet and header at once, so the tab order is the order
    // these members are declared, baseline last.
    Builder(lxw_workbook* workbook, const RoundTripDocument& document,
            const WorkbookProgress& progress)
        : workbook_(workbook),
          document_(document),
          progress_(progress),
          instructions_(workbook, SHEET_INSTRUCTIONS, INSTRUCTIONS_HEADERS),
          conversations_(workbook, SHEET_CONVERSATIONS, CONVERSATION_HEADERS),
          messages_(workbook, SHEET_MESSAGES, MESSAGE_HEADERS),
          tools_(workbook, SHEET_TOOLS, TOOL_HEADERS),
          transfers_(workbook, SHEET_TRANSFERS, TRANSFER_HEADERS),
          metadata_(workbook, SHEET_METADATA, METADATA_HEADERS),
          longtext_(workbook, SHEET_LONGTEXT, LONGTEXT_HEADERS),
          baseline_(workbook, SHEET_BASELINE, BASELINE_HEADERS) {}

    void build() {
        set_properties();
        write_instructions();
        write_conversations();
        for (std::size_t i = 0; i < document_.tools.size(); ++i) write_tool(i);
        for (std::size_t i = 0; i < document_.transfers.size(); ++i) write_transfer(i);
        write_metadata();
        // The canonical JSON is taken from the document as given, before any cell is written, and
        // is what the baseline digest covers.
        const std::string canonical = json::write_canonical(document_.to_dict());
        // The baseline's header fields go through the store before write_longtext_rows, since that
        // call writes only the rows stored so far.
        const std::string schema =
            store_.store("baseline", "document", "document_schema", document_.schema);
        const std::string id =
            store_.store("baseline", "document", "document_id", document_.document_id);
        const std::string generated =
            store_.store("baseline", "document", "generated_at", document_.generated_at);
        write_longtext_rows();
        write_baseline(canonical, schema, id, generated);
        // Finishing comes last because the auto-filter needs each sheet's final row count.
        for (Sheet* sheet : {&instructions_, &conversations_, &messages_, &tools_, &transfers_,
                             &metadata_, &longtext_}) {
            sheet->finish();
        }
        baseline_.finish(/*hidden=*/true);
    }

  private:
    void report(double fraction, std::string_view label) const {
        if (progress_) progress_(fraction, label);
    }

    // The creation time is the document's, so the same document gives the
    // same bytes.
    void set_properties() {
        lxw_doc_properties properties{};
        properties.created = parse_utc(document_.generated_at);
        // Both a failed parse and a year before 1980 give 0 here; the fixed fallback keeps the
        // created time, and so the bytes, the same for the same document.
        if (properties.created == 0) properties.created = 315532800;  // 1980-01-01
        const lxw_error error = workbook_set_properties(workbook_, &properties);
        if (error != LXW_NO_ERROR) library_failed(error);
    }

    void write_instructions() {
        // Each row puts the field name in column 0, lets value fill column 1 and writes the
        // description into column 2.
        auto row = [&](std::string_view field, auto&& value, std::string_view description) {
            instructions_.text(0, field);
            value();
            instructions_.text(2, description);
            instructions_.next_row();
        };
        auto stored = [&](std::string_view field, const std::string& value) {
            // The closure keeps a reference to the document's string, which outlives the row it is
            // called for.
            return [this, field, &value] {
                instructions_.text(1, store_.store("document", "document", field, value));
            };
        };
        // The workbook schema is written as is, not through the store.
        row(
            "workbook_schema", [&] { instructions_.text(1, WORKBOOK_SCHEMA); }, "Do not change");
        row("document_schema", stored("document_schema", document_.schema),
            "Canonical document schema");
        row("document_id", stored("document_id", document_.document_id),
            "Editable document identifier");
        row("generated_at", stored("generated_at", document_.generated_at),
            "Editable generation timestamp");
        row(
            "redacted", [&] { instructions_.boolean(1, document_.redacted); },
            "Irreversible redaction marker");
        row(
            "lossy", [&] { instructions_.boolean(1, document_.lossy); }, "Lossiness marker");
    }

    // Writes a text column through the long-text store.
    void stored_text(Sheet& sheet, std::size_t column, std::string_view owner_type,
                     const std::string& uid, std::string_view field, std::string_view value) {
        // The cell receives whatever the store returns for the value, and the store keeps the rows
        // it needs for the LongText sheet.
        sheet.text(column, store_.store(owner_type, uid, field, value));
    }

    void write_conversations() {
        std::size_t total = 0;
        for (const Conversation& c : document_.conversations) total += c.messages.size();
        // About a hundred reports over all messages: 250 messages give step 2, and each report is
        // 0.85·written/total, so messages use 0 to 0.85 of the progress. The denominator is at
        // least 1 so that no message never divides by zero.
        const std::size_t step = std::max<std::size_t>(1, total / 100);
        const double denominator = static_cast<double>(std::max<std::size_t>(1, total));
        std::size_t written = 0;
        for (std::size_t i = 0; i < document_.conversations.size(); ++i) {
            const Conversation& c = document_.conversations[i];
            Sheet& s = conversations_;
            const std::string& uid = c.record_uid;
            s.text(0, uid);
            // Column 2 holds the position in document order; column 1 is left empty.
            s.integer(2, static_cast<std::int64_t>(i));
            // Columns 3 to 11 take their field name from the header of the same column, so each
            // stored key matches its column.
            const std::array<std::pair<std::size_t, const std::string*>, 9> texts = {{
                {3, &c.id},
                {4, &c.title},
                {5, &c.source_tool_id},
                {6, &c.source_tool_name},
                {7, &c.started_at},
                {8, &c.updated_at},
                {9, &c.workspace_path},
                {10, &c.source_path},
                {11, &c.model},
            }};
            for (const auto& [column, value] : texts) {
                stored_text(s, column, "conversation", uid, CONVERSATION_HEADERS[column], *value);
            }
            s.boolean(12, c.selected);
            // The record reference is the uid itself, written through the store like other texts.
            stored_text(s, 13, "conversation", uid, "record_ref", uid);
            s.next_row();

            // A conversation's messages follow its row at once, so the Messages sheet lists them
            // grouped by conversation in document order.
            for (std::size_t j = 0; j < c.messages.size(); ++j) {
                write_message(c, j);
                ++written;
                if (written % step == 0) {
                    report(0.85 * static_cast<double>(written) / denominator,
                           "Mesajlar yazılıyor…");
                }
            }
        }
    }

    void write_message(const Conversation& owner, std::size_t position) {
        const ChatMessage& m = owner.messages[position];
        Sheet& s = messages_;
        const std::string& uid = m.record_uid;
        s.text(0, uid);
        // Column 2 is the position within the conversation, while column 5 keeps the message's own
        // index, which need not match it.
        s.integer(2, static_cast<std::int64_t>(position));
        stored_text(s, 3, "message", uid, "id", m.id);
        stored_text(s, 4, "message", uid, "conversation_id", owner.id);
        s.integer(5, m.index);
        stored_text(s, 6, "message", uid, "content", m.content);
        stored_text(s, 7, "message", uid, "role", m.role);
        stored_text(s, 8, "message", uid, "timestamp", m.timestamp);
        stored_text(s, 9, "message", uid, "model", m.model);
        stored_text(s, 10, "message", uid, "tool_name", m.tool_name);
        // The owner's uid links the message row back to its conversation row.
        s.text(11, owner.record_uid);
        stored_text(s, 12, "message", uid, "record_ref", uid);
        s.next_row();
    }

    void write_tool(std::size_t position) {
        const DetectedTool& t = document_.tools[position];
        const ToolDefinition& d = t.definition;
        Sheet& s = tools_;
        const std::string& uid = t.record_uid;
        // The field name stored for each text is the header of its column, as for conversations.
        auto put = [&](std::size_t column, std::string_view value) {
            stored_text(s, column, "tool", uid, TOOL_HEADERS[column], value);
        };
        auto put_list = [&](std::size_t column, const std::vector<std::string>& items) {
            // A list is stored as the canonical JSON of its strings, so ["a", "b"] becomes that
            // array's text in one cell.
            put(column, json::write_canonical(text_array(items)));
        };
        s.text(0, uid);
        s.integer(2, static_cast<std::int64_t>(position));
        put(3, d.id);
        put(4, d.name);
        put(5, d.kind);
        put(6, d.vendor);
        put(7, d.website);
        put_list(8, d.executable_names);
        put_list(9, d.command_names);
        put_list(10, d.uninstall_patterns);
        put_list(11, d.path_hints);
        put_list(12, d.data_hints);
        put(13, d.adapter);
        put_list(14, d.launch_args);
        s.boolean(15, d.supports_local_history);
        put(16, d.notes);
        s.boolean(17, t.installed);
        put(18, t.executable_path);
        put(19, t.version);
        put(20, t.install_location);
        put(21, t.detection_method);
        put(22, t.status);
        // Confidence is an integer cell; past the exact range it would become text like any other
        // integer.
        s.integer(23, t.confidence);
        s.boolean(24, t.selected);
        // The last column repeats the uid as the record reference, through the store.
        put(25, uid);
        s.next_row();
    }

    void write_transfer(std::size_t position) {
        const TransferRecord& r = document_.transfers[position];
        Sheet& s = transfers_;
        const std::string& uid = r.record_uid;
        auto put = [&](std::size_t column, std::string_view value) {
            stored_text(s, column, "transfer", uid, TRANSFER_HEADERS[column], value);
        };
        s.text(0, uid);
        s.integer(2, static_cast<std::int64_t>(position));
        put(3, r.id);
        put(4, r.created_at);
        put(5, r.source_tool);
        put(6, r.target_tool);
        s.integer(7, r.conversation_count);
        put(8, r.output_path);
        put(9, r.workspace_path);
        put(10, r.status);
        put(11, r.notes);
        // As on the other record sheets, the uid closes the row as its record reference.
        put(12, uid);
        s.next_row();
    }

    void write_owner_metadata(std::string_view owner_type, const std::string& owner_uid,
                              const json::Object& metadata) {
        // An owner without metadata adds no rows.
        if (metadata.empty()) return;
        // One row per flattened pointer and value; column 3 is left empty, and pointer and value
        // go through the store with keys that include the reference.
        for (const auto& [pointer, value] : flatten_metadata(metadata)) {
            const std::string ref = metadata_pointer_ref(owner_type, owner_uid, pointer);
            // The reference hashes owner type and uid too, so it alone
            // names the triple.
            if (!refs_.insert(ref).second) {
                throw RoundTripWorkbookError(WorkbookFault::duplicate_metadata_ref);
            }
            Sheet& s = metadata_;
            s.text(0, owner_type);
            s.text(1, owner_uid);
            s.text(2, store_.store(owner_type, owner_uid, "metadata_pointer:" + ref, pointer));
            s.text(4, store_.store(owner_type, owner_uid, "metadata_value:" + ref,
                                   json::write_canonical(*value)));
            s.text(5, ref);
            s.next_row();
        }
    }

    void write_metadata() {
        // Document extensions come first, then every conversation's metadata, then every
        // message's, in document order.
        write_owner_metadata("document", "document", document_.extensions);
        for (const Conversation& c : document_.conversations) {
            write_owner_metadata("conversation", c.record_uid, c.metadata);
        }
        for (const Conversation& c : document_.conversations) {
            for (const ChatMessage& m : c.messages) {
                write_owner_metadata("message", m.record_uid, m.metadata);
            }
        }
    }

    void write_longtext_rows() {
        const auto& rows = store_.rows();
        // About fifty reports over the stored rows, from 0.85 to 0.97: with 500 rows the step is
        // 10, and row 250 reports 0.85 + 0.12·0.5 = 0.91.
        const std::size_t step = std::max<std::size_t>(1, rows.size() / 50);
        const double total = static_cast<double>(std::max<std::size_t>(1, rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const LongTextRow& r = rows[i];
            Sheet& s = longtext_;
            s.text(0, r.owner_type);
            s.text(1, r.owner_uid);
            s.text(2, r.field);
            s.integer(3, r.chunk_index);
            s.integer(4, r.chunk_count);
            s.text(5, r.sha256);
            s.text(6, r.text);
            s.next_row();
            if ((i + 1) % step == 0) {
                report(0.85 + 0.12 * static_cast<double>(i + 1) / total,
                       "Uzun metinler yazılıyor…");
            }
        }
    }

    void write_baseline(const std::string& canonical, const std::string& schema,
                        const std::string& id, const std::string& generated) {
        Sheet& s = baseline_;
        auto row = [&](std::string_view key, auto&& value) {
            s.text(0, key);
            value();
            s.next_row();
        };
        // Chunks are cut on the length of what the cell will hold, escapes
        // included: a chunk measured unescaped could exceed the cell limit.
        const auto chunks = split_utf16(canonical, MAX_CELL_UTF16_UNITS, CellMeasure::cell_form);
        // Keys are in column 0 and values in column 1: eight fixed rows, then one row per chunk.
        row("workbook_schema", [&] { s.text(1, WORKBOOK_SCHEMA); });
        row("document_schema", [&] { s.text(1, schema); });
        row("document_id", [&] { s.text(1, id); });
        row("generated_at", [&] { s.text(1, generated); });
        row("redacted", [&] { s.boolean(1, document_.redacted); });
        row("lossy", [&] { s.boolean(1, document_.lossy); });
        // The digest is of the unescaped canonical text, which the chunks rebuild once joined in
        // order.
        row("baseline_sha256", [&] { s.text(1, sha256_hex(canonical)); });
        row("baseline_chunk_count",
            [&] { s.integer(1, static_cast<std::int64_t>(chunks.size())); });
        char key[48];
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // Each chunk key is BASELINE_CHUNK_KEY followed by the index padded to six digits, so
            // chunk 7 ends in 000007.
            std::snprintf(key, sizeof key, "%.*s%06zu", static_cast<int>(BASELINE_CHUNK_KEY.size()),
                          BASELINE_CHUNK_KEY.data(), i);
            row(key, [&] { s.text(1, chunks[i]); });
        }
    }

    lxw_workbook* workbook_;
    const RoundTripDocument& document_;
    const WorkbookProgress& progress_;
    Sheet instructions_;
    Sheet conversations_;
    Sheet messages_;
    Sheet tools_;
    Sheet transfers_;
    Sheet metadata_;
    Sheet longtext_;
    Sheet baseline_;
    LongTextWriter store_;
    std::unordered_set<std::string> refs_;
};

// Builds the workbook into `path`, which the library creates or replaces.
void build_into(const stdfs::path& path, const RoundTripDocument& document,
                const WorkbookProgress& progress) {
    // Every option besides constant memory is left at its zeroed default.
    lxw_workbook_options options{};
    // Rows go to disk as they are written, and texts are written inline:
    // memory stays flat whatever the size of the document.
    options.constant_memory = LXW_TRUE;
    const std::string file = fs::path_text(path);
    lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
    if (workbook == nullptr) library_failed(LXW_ERROR_MEMORY_MALLOC_FAILED);
    // The unique_ptr frees the workbook if building throws before it is closed.
    std::unique_ptr<lxw_workbook, void (*)(lxw_workbook*)> owned(workbook, &lxw_workbook_free);
    Builder(workbook, document, progress).build();
    if (progress) progress(0.97, "Çalışma kitabı kaydediliyor…");
    // workbook_close writes the file and frees the workbook, also when
    // writing fails.
    const lxw_error error = workbook_close(owned.release());
    if (error != LXW_NO_ERROR) library_failed(error);
}

// What we write must be what we read back: a workbook beyond the reader's
// limits (whole file, one part, all parts) is refused before it replaces
// anything, with the code the reader would give.
std::string readable_bytes(const stdfs::path& path) {
    // A failed read is checked against the file's size: past the limit it is workbook_too_large,
    // the reader's code; any other failure is write_failed with the read error.
    auto bytes = fs::read_file(path, MAX_WORKBOOK_BYTES);
    if (!bytes) {
        std::error_code ec;
        const auto size = stdfs::file_size(path, ec);
        if (!ec && size > MAX_WORKBOOK_BYTES) {
            throw RoundTripWorkbookError(WorkbookFault::workbook_too_large);
        }
        throw RoundTripWorkbookError(WorkbookFault::write_failed, {}, {}, bytes.error().message);
    }
    // The archive is opened under the reader's own ZIP policy; a part or a total over its limit
    // gives the fault the reader would give, and any other ZIP fault is write_failed with its
    // description.
    auto archive = zip::Archive::open(bytes.value(), workbook_zip_policy());
    if (!archive) {
        switch (archive.error().fault) {
            case zip::ZipFault::entry_too_large:
                throw RoundTripWorkbookError(WorkbookFault::part_too_large);
            case zip::ZipFault::total_too_large:
                throw RoundTripWorkbookError(WorkbookFault::content_too_large);
            default:
                throw RoundTripWorkbookError(WorkbookFault::write_failed, {}, {},
                                             zip::describe(archive.error().fault));
        }
    }
    return std::move(bytes).value();
}

}  // namespace

stdfs::path write_workbook(const RoundTripDocument& document, const stdfs::path& target,
                           const WorkbookProgress& progress) {
    // A target with no folder is written beside the current directory; the temporary file is made
    // in the target's folder, so committing it replaces the target in place.
    const stdfs::path folder = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    if (target.has_parent_path()) stdfs::create_directories(folder);
    fs::TempFile temp(folder, fs::path_text(target.filename()));
    // Any throw while building or checking leaves the target as it was, since it is replaced only
    // by commit_over.
    build_into(temp.path(), document, progress);
    (void)readable_bytes(temp.path());
    temp.commit_over(target);
    if (progress) progress(1.0, "Çalışma kitabı hazır");
    return target;
}

std::string write_workbook_bytes(const RoundTripDocument& document,
                                 const WorkbookProgress& progress) {
    // Without a target the workbook is built in the system's temporary directory and its checked
    // bytes are returned.
    fs::TempFile temp(stdfs::temp_directory_path(), "quenvarro-workbook");
    build_into(temp.path(), document, progress);
    std::string bytes = readable_bytes(temp.path());
    if (progress) progress(1.0, "Çalışma kitabı hazır");
    return bytes;
}

}  // namespace qv::roundtrip
