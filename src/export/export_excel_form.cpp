/*
 * Writes the transfer spreadsheet as three sheets in order: a catalog of detected tools, a form
 * with one row per conversation padded to at least 50 rows, and a message entry sheet with one row
 * per message. Each sheet first checks that its rows fit, uses the shared report styles, and gets
 * list validations so later edits keep to fixed choices. Only titles, workspace paths and message
 * contents are redacted.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "export/cells.h"
#include "export/export_service.h"
#include "export/report_styles.h"
#include "export/xlsx_book.h"

namespace qv {

namespace stdfs = std::filesystem;
using exports::cell;
using exports::CellRange;
using exports::ReportStyles;
using exports::XlsxSheet;

namespace {

constexpr std::array<std::string_view, 2> YES_NO = {"Evet", "Hayır"};

// Returns the same two words as YES_NO, so written values pass the validations built from YES_NO;
// changing one needs the other.
std::string_view yes_no(bool value) { return value ? "Evet" : "Hayır"; }

constexpr std::array<std::string_view, 6> CATALOG_HEADERS = {
    "Araç", "Tür", "Üretici", "Yerel Durum", "Geçmiş Okuma", "Adaptör"};

void write_catalog(exports::XlsxBook& book, const ReportStyles& s,
                   const std::vector<DetectedTool>& tools) {
    exports::ensure_rows_fit("Araç Kataloğu", 1, tools.size());
    XlsxSheet sheet = book.add_sheet("Araç Kataloğu");
    sheet.hide_gridlines();
    sheet.widths(std::array{34.0, 18.0, 18.0, 24.0, 24.0, 24.0});
    sheet.texts(0, CATALOG_HEADERS, s.header);
    std::uint32_t row = 1;
    for (const DetectedTool& t : tools) {
        sheet.text(row, 0, cell(t.name(), false), s.body);
        sheet.text(row, 1, cell(t.kind(), false), s.body);
        sheet.text(row, 2, cell(t.definition.vendor, false), s.body);
        sheet.text(row, 3, cell(t.status, false), s.body);
        sheet.text(row, 4, yes_no(t.supports_local_history()), s.body);
        sheet.text(row, 5, cell(t.adapter(), false), s.body);
        ++row;
    }
    // With three tools the table spans rows 0 to 3 and columns 0 to 5; it is skipped when there
    // are no tools.
    if (!tools.empty()) {
        sheet.table("AracKatalogu", 2, CellRange{0, 0, static_cast<std::uint32_t>(tools.size()), 5},
                    CATALOG_HEADERS, s.header);
    }
    sheet.freeze(1);
}

constexpr std::array<std::string_view, 10> FORM_HEADERS = {
    "Aktar",         "Kaynak Araç",  "Sohbet Kimliği",      "Sohbet Başlığı", "Hedef Araç(lar)",
    "Proje Klasörü", "Aktarım Modu", "Gizli Bilgi Maskele", "Durum",          "Notlar"};
// Rows 0 and 1 hold the merged title and subtitle, row 2 stays empty, row 3 holds the headers, and
// data starts at row 4.
constexpr std::uint32_t FIRST_FORM_ROW = 4;
constexpr std::size_t MIN_FORM_ROWS = 50;

void write_form(exports::XlsxBook& book, const ReportStyles& s,
                const std::vector<Conversation>& conversations, bool redact) {
    // Padding to MIN_FORM_ROWS leaves styled blank rows for manual entry; 12 conversations still
    // give 50 rows, from row 4 to row 53.
    const std::size_t rows = std::max(conversations.size(), MIN_FORM_ROWS);
    exports::ensure_rows_fit("Aktarım Formu", FIRST_FORM_ROW, rows);
    XlsxSheet sheet = book.add_sheet("Aktarım Formu");
    sheet.hide_gridlines();
    sheet.tab_color(0x7C5CFC);
    sheet.widths(std::array{10.0, 22.0, 23.0, 42.0, 32.0, 40.0, 20.0, 20.0, 20.0, 38.0});
    sheet.row_height(0, 30);
    sheet.row_height(1, 27);
    sheet.merged_text({0, 0, 0, 9}, "QUENVARRO STUDIO · AKTARIM FORMU", s.title);
    sheet.merged_text({1, 0, 1, 9},
                      "Bu dosyayı planlama, ekip onayı veya sonradan Quenvarro Studio'ya geri "
                      "aktarma için kullanabilirsiniz.",
                      s.subtitle);
    sheet.texts(3, FORM_HEADERS, s.header);

    std::uint32_t row = FIRST_FORM_ROW;
    for (const Conversation& c : conversations) {
        sheet.text(row, 0, yes_no(c.selected), s.body);
        sheet.text(row, 1, cell(c.source_tool_name, false), s.body);
        sheet.text(row, 2, cell(c.id, false), s.body);
        sheet.text(row, 3, cell(c.title, redact), s.body);
        // Target tools and notes are left blank but styled, for the user to fill in.
        sheet.blank(row, 4, s.body);
        sheet.text(row, 5, cell(c.workspace_path, redact), s.body);
        sheet.text(row, 6, "Güvenli Handoff", s.body);
        // The mask column records whether this export was redacted, and it is the same on every
        // row.
        sheet.text(row, 7, yes_no(redact), s.body);
        sheet.text(row, 8, "Bekliyor", s.body);
        sheet.blank(row, 9, s.body);
        ++row;
    }
    for (; row < FIRST_FORM_ROW + rows; ++row) {
        for (std::uint16_t column = 0; column < 10; ++column) sheet.blank(row, column, s.body);
    }

    // With 50 rows, last is 4 + 50 − 1 = 53; every validation, format and the filter spans rows 4
    // to last.
    const std::uint32_t last = FIRST_FORM_ROW + static_cast<std::uint32_t>(rows) - 1;
    auto column = [&](std::uint16_t c) { return CellRange{FIRST_FORM_ROW, c, last, c}; };
    sheet.list_validation(column(0), YES_NO, "Aktar?");
    sheet.list_validation(
        column(6), std::array<std::string_view, 4>{"Güvenli Handoff", "Dosya Paketi",
                                                   "Pano + Hedefi Aç", "Yalnızca Dışa Aktar"});
    sheet.list_validation(column(7), YES_NO);
    sheet.list_validation(column(8), std::array<std::string_view, 5>{"Bekliyor", "Hazır",
                                                                     "Aktarıldı", "Hata", "İptal"});
    // Status cells containing "Aktarıldı" take the success style, and those containing "Hata" the
    // danger style.
    sheet.format_when_containing(column(8), "Aktarıldı", s.success);
    sheet.format_when_containing(column(8), "Hata", s.danger);
    // The filter starts one row above the data, so it includes header row 3.
    sheet.autofilter({FIRST_FORM_ROW - 1, 0, last, 9});
    sheet.freeze(FIRST_FORM_ROW);
}

constexpr std::array<std::string_view, 7> ENTRY_HEADERS = {
    "Sohbet Kimliği", "Sıra", "Rol", "Zaman", "Model", "Araç Adı", "İçerik"};

void write_entries(exports::XlsxBook& book, const ReportStyles& s,
                   const std::vector<Conversation>& conversations, bool redact,
                   const ProgressCallback& progress) {
    std::size_t messages = 0;
    for (const Conversation& c : conversations) messages += c.message_count();
    // The role list reaches 101 rows past the last message, at least to
    // row 251; it must fit as well.
    const std::uint32_t list_end =
        static_cast<std::uint32_t>(std::max<std::size_t>(messages + 101, 250));
    // The check covers the larger of the message count and list_end, so the role validation fits
    // even with few messages: 30 messages check 250 rows, 500 check 601.
    exports::ensure_rows_fit("Mesaj Girişi", 1, std::max<std::size_t>(messages, list_end));
    XlsxSheet sheet = book.add_sheet("Mesaj Girişi");
    sheet.hide_gridlines();
    sheet.widths(std::array{23.0, 8.0, 18.0, 18.0, 18.0, 18.0, 90.0});
    sheet.texts(0, ENTRY_HEADERS, s.header);
    std::uint32_t row = 1;
    const std::size_t count = conversations.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Conversation& c = conversations[i];
        // The id is cut once per conversation and is not redacted, as on the form sheet.
        const std::string id = cell(c.id, false);
        for (const ChatMessage& m : c.messages) {
            sheet.text(row, 0, id, s.body);
            sheet.number(row, 1, static_cast<double>(m.index + 1), s.body);
            sheet.text(row, 2, cell(m.role.view(), false), s.body);
            sheet.text(row, 3, cell(m.timestamp.view(), false), s.body);
            sheet.text(row, 4, cell(m.model.view(), false), s.body);
            sheet.text(row, 5, cell(m.tool_name.view(), false), s.body);
            // Only content is redacted here, and it gets the wrapping style.
            sheet.text(row, 6, cell(m.content, redact), s.wrap);
            ++row;
        }
        // Progress advances from 0.2 to 0.9 as conversations finish; 1 of 4 gives 0.2 + 0.7 × 0.25
        // = 0.375.
        if (progress) {
            progress(0.2 + 0.7 * static_cast<double>(i + 1) / static_cast<double>(count),
                     "Mesaj girişleri yazılıyor…");
        }
    }
    sheet.list_validation(
        CellRange{1, 2, list_end, 2},
        std::array<std::string_view, 5>{"user", "assistant", "system", "tool", "unknown"});
    sheet.freeze(1);
    // The filter spans header row 0 to the last message row, and still reaches row 1 when there
    // are no messages.
    sheet.autofilter({0, 0, std::max<std::uint32_t>(static_cast<std::uint32_t>(messages), 1), 6});
}

}  // namespace

stdfs::path ExportService::export_excel_transfer_form(
    const stdfs::path& path, const std::vector<Conversation>& conversations,
    const std::vector<DetectedTool>& tools, bool redact_sensitive_data,
    const ProgressCallback& progress) const {
    exports::XlsxBook book(path);
    // No document properties but the creation time, which the library would
    // otherwise take from the clock of the moment it writes.
    exports::XlsxBook::Properties properties;
    properties.created = std::chrono::system_clock::to_time_t(now(clock_));
    book.set_properties(properties);
    // Styles are registered once in the book and shared by the three sheets that follow.
    const ReportStyles styles = exports::add_report_styles(book);
    write_catalog(book, styles, tools);
    write_form(book, styles, conversations, redact_sensitive_data);
    write_entries(book, styles, conversations, redact_sensitive_data, progress);
    if (progress) progress(0.95, "Form kaydediliyor…");
    book.save();
    if (progress) progress(1.0, "Form hazır");
    return path;
}

}  // namespace qv
