/*
 * Builds the formatted report workbook with libxlsxwriter. It has a dashboard sheet with four key
 * figures and a column chart of installed tools by kind, then table sheets for conversations,
 * messages, tools and transfers, in that order. export_excel_report counts the messages first,
 * adds the styles to the book before any sheet uses them, calls each sheet writer in turn and
 * saves last. Every data sheet starts from data_sheet and ends with add_table, which turns the
 * written rows into an Excel table. On the message sheet, the texts are prepared on worker threads
 * while a single writer fills the rows in conversation order.
 */
#include <xlsxwriter.h>

#include <array>
#include <chrono>
#include <map>
#include <string>

#include "core/concurrency/ordered_work.h"
#include "core/ids/local_time.h"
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

// Colour of the dashboard's tab and of the chart's bars.
constexpr std::uint32_t ACCENT = 0x7C5CFC;

using Headers = std::span<const std::string_view>;

// Header row, widths, frozen first row and no grid: what every data sheet
// of the report starts with.
XlsxSheet data_sheet(exports::XlsxBook& book, std::string_view name, Headers headers,
                     std::span<const double> widths, const ReportStyles& styles, std::size_t rows) {
    // The row check runs before any sheet is added to the book, and it counts the header as one
    // row on top of `rows`.
    exports::ensure_rows_fit(name, 1, rows);
    XlsxSheet sheet = book.add_sheet(name);
    sheet.hide_gridlines();
    sheet.widths(widths);
    sheet.texts(0, headers, styles.header);
    // Freezing row 1 keeps the header in view while scrolling, and every writer starts its data at
    // row 1 below it.
    sheet.freeze(1);
    return sheet;
}

void add_table(XlsxSheet& sheet, std::string_view name, int style, Headers headers,
               std::size_t rows, const ReportStyles& styles) {
    // A sheet holding only its header gets no table, since the range would contain no data row.
    if (rows == 0) return;
    // The range starts at the header in row 0 and ends at row `rows`, the last data row. With 3
    // records and 10 headers it spans rows 0 to 3 and columns 0 to 9.
    sheet.table(name, style,
                CellRange{0, 0, static_cast<std::uint32_t>(rows),
                          static_cast<std::uint16_t>(headers.size() - 1)},
                headers, styles.header);
}

void write_dashboard(exports::XlsxBook& book, const ReportStyles& s,
                     const std::vector<Conversation>& conversations,
                     const std::vector<DetectedTool>& tools, std::size_t transfer_count,
                     std::size_t message_count, const std::string& created) {
    XlsxSheet sheet = book.add_sheet("Özet");
    sheet.hide_gridlines();
    sheet.tab_color(ACCENT);
    // Column 0 is a narrow margin, and columns 1 to 8 hold the title, the tiles and the section
    // line.
    sheet.widths(std::array{2.0});
    sheet.widths(std::array{15.0, 15.0, 15.0, 15.0, 15.0, 15.0, 15.0, 15.0}, 1);
    sheet.row_height(1, 26);
    sheet.row_height(2, 26);
    sheet.row_height(3, 24);
    // The title is merged over rows 1 and 2 across columns 1 to 8, and the subtitle fills row 3
    // below it.
    sheet.merged_text({1, 1, 2, 8}, "QUENVARRO STUDIO · DIŞA AKTARIM RAPORU", s.title);
    sheet.merged_text({3, 1, 3, 8}, "Oluşturulma: " + created + " · Kaynaklar salt okunur tarandı.",
                      s.subtitle);

    // Only installed tools are counted. The map keeps the kinds in name order, which becomes the
    // order of the table rows and of the chart bars.
    std::map<std::string, std::size_t> kinds;
    std::size_t installed = 0;
    for (const DetectedTool& t : tools) {
        if (!t.installed) continue;
        ++installed;
        ++kinds[t.kind()];
    }
    const std::array<std::pair<std::string_view, std::size_t>, 4> tiles = {
        std::pair<std::string_view, std::size_t>{"Sohbet", conversations.size()},
        {"Mesaj", message_count},
        {"Yüklü Araç", installed},
        {"Aktarım", transfer_count}};
    // Each tile takes two columns, so tile i spans columns 1+2i and 2+2i: 1-2, 3-4, 5-6 and 7-8,
    // the same width as the title. Its label sits on row 5 and its figure is merged over rows 6
    // and 7.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto left = static_cast<std::uint16_t>(1 + 2 * i);
        const auto right = static_cast<std::uint16_t>(left + 1);
        sheet.merged_text({5, left, 5, right}, tiles[i].first, s.kpi_label);
        sheet.merged_number({6, left, 7, right}, static_cast<double>(tiles[i].second), s.kpi_value);
    }

    sheet.merged_text({10, 1, 10, 8}, "Araç türlerine göre yüklü öğeler", s.section);
    sheet.texts(12, std::array<std::string_view, 2>{"Tür", "Adet"}, s.header, 1);
    // Kind rows start just under the header on row 12. After the loop `row` is one past the last
    // row, so 3 kinds fill rows 13 to 15 and leave `row` at 16.
    std::uint32_t row = 13;
    for (const auto& [kind, count] : kinds) {
        sheet.text(row, 1, cell(kind, false), s.body);
        sheet.number(row, 2, static_cast<double>(count), s.body);
        ++row;
    }
    // With no installed tool the chart has no data, and its range would end at row 12, above its
    // start.
    if (kinds.empty()) return;

    lxw_chart* chart = book.add_column_chart();
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    // A series that cannot be created aborts the whole export with the report's error type.
    if (series == nullptr) throw exports::ExcelExportError("Excel grafiği oluşturulamadı.");
    // Categories come from column 1 and values from column 2, over rows 13 to row - 1. The sheet
    // name given here must match the one passed to add_sheet above.
    chart_series_set_categories(series, "Özet", 13, 1, row - 1, 1);
    chart_series_set_values(series, "Özet", 13, 2, row - 1, 2);
    chart_series_set_name(series, "Yüklü araçlar");
    lxw_chart_fill fill{};
    fill.color = ACCENT;
    chart_series_set_fill(series, &fill);
    // One no-line setting is reused for the series, the chart area and the plot area.
    lxw_chart_line no_line{};
    no_line.none = LXW_TRUE;
    chart_series_set_line(series, &no_line);
    chart_title_set_name(chart, "Yerel kurulum dağılımı");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    chart_axis_major_gridlines_set_visible(chart->y_axis, LXW_FALSE);
    // The value axis is pinned to start at 0, so bar heights are compared from zero.
    chart_axis_set_min(chart->y_axis, 0);
    lxw_chart_fill white{};
    white.color = 0xFFFFFF;
    chart_chartarea_set_fill(chart, &white);
    chart_chartarea_set_line(chart, &no_line);
    chart_plotarea_set_fill(chart, &white);
    chart_plotarea_set_line(chart, &no_line);
    // The chart sits at row 12, column 4, beside the kind table in columns 1 and 2, with column 3
    // left empty between them.
    sheet.insert_chart(12, 4, chart, 1.2, 1.05);
}

constexpr std::array<std::string_view, 10> CONVERSATION_HEADERS = {
    "Sohbet ID",  "Başlık", "Kaynak Araç", "Mesaj Sayısı", "Başlangıç",
    "Güncelleme", "Model",  "Proje",       "Kaynak Yol",   "Önizleme"};

void write_conversations(exports::XlsxBook& book, const ReportStyles& s,
                         const std::vector<Conversation>& conversations, bool redact) {
    // Ten widths, one per header, in header order.
    XlsxSheet sheet =
        data_sheet(book, "Sohbetler", CONVERSATION_HEADERS,
                   std::array{23.0, 42.0, 22.0, 12.0, 22.0, 22.0, 20.0, 36.0, 55.0, 60.0}, s,
                   conversations.size());
    // Row 0 holds the headers, so records start at row 1 and each record takes one row.
    std::uint32_t row = 1;
    for (const Conversation& c : conversations) {
        // Every text goes through cell with the redact flag, and the message count is the only
        // number written.
        sheet.text(row, 0, cell(c.id, redact), s.body);
        sheet.text(row, 1, cell(c.title, redact), s.wrap);
        sheet.text(row, 2, cell(c.source_tool_name, redact), s.body);
        sheet.number(row, 3, static_cast<double>(c.message_count()), s.body);
        sheet.text(row, 4, cell(c.started_at, redact), s.body);
        sheet.text(row, 5, cell(c.updated_at, redact), s.body);
        sheet.text(row, 6, cell(c.model, redact), s.body);
        sheet.text(row, 7, cell(c.workspace_path, redact), s.wrap);
        sheet.text(row, 8, cell(c.source_path, redact), s.wrap);
        sheet.text(row, 9, cell(c.preview(), redact), s.wrap);
        ++row;
    }
    add_table(sheet, "SohbetlerTablosu", 2, CONVERSATION_HEADERS, conversations.size(), s);
}

constexpr std::array<std::string_view, 8> MESSAGE_HEADERS = {
    "Sohbet ID", "Sohbet Başlığı", "Sıra", "Rol", "Zaman", "Model", "Araç Adı", "İçerik"};

// The texts of one conversation's message rows, masked and made cells: the
// costly part, done on every core while the rows are written in order.
struct MessageRows {
    // The conversation's id and title are prepared once and then repeated on each of its message
    // rows.
    std::string id;
    std::string title;
    // Role, timestamp, model, tool name and content of each message.
    std::vector<std::array<std::string, 5>> texts;
};

// Fills a slot that may still hold an earlier conversation's texts. Every field is assigned and
// `texts` is resized to this conversation's message count, so no stale entry remains.
void prepare(MessageRows& rows, const Conversation& c, bool redact) {
    rows.id = exports::xlsx_text(cell(c.id, redact));
    rows.title = exports::xlsx_text(cell(c.title, redact));
    rows.texts.resize(c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        const ChatMessage& m = c.messages[i];
        // The five entries follow sheet columns 3 to 7: role, timestamp, model, tool name and
        // content.
        rows.texts[i] = {exports::xlsx_text(cell(m.role.view(), redact)),
                         exports::xlsx_text(cell(m.timestamp.view(), redact)),
                         exports::xlsx_text(cell(m.model.view(), redact)),
                         exports::xlsx_text(cell(m.tool_name.view(), redact)),
                         exports::xlsx_text(cell(m.content, redact))};
    }
}

void write_messages(exports::XlsxBook& book, const ReportStyles& s,
                    const std::vector<Conversation>& conversations, std::size_t message_count,
                    bool redact, const ProgressCallback& progress) {
    XlsxSheet sheet =
        data_sheet(book, "Mesajlar", MESSAGE_HEADERS,
                   std::array{23.0, 38.0, 8.0, 18.0, 18.0, 18.0, 18.0, 95.0}, s, message_count);
    // The window of twice the worker count also sets how many slots exist.
    const concurrency::OrderedWorkOptions work{.threads = 0,
                                               .window = 2 * concurrency::worker_count()};
    // Conversation i uses slot i % window, so conversations that are window apart share a slot.
    // This relies on run_ordered never preparing i + window before i has been written.
    std::vector<MessageRows> slots(work.window);
    // `row` is shared across conversations and touched only in the writing callback, which runs in
    // index order, so the rows follow conversation order.
    std::uint32_t row = 1;
    const std::size_t count = conversations.size();
    concurrency::run_ordered(
        count, [&](std::size_t i) { prepare(slots[i % work.window], conversations[i], redact); },
        [&](std::size_t i) {
            const MessageRows& rows = slots[i % work.window];
            const Conversation& c = conversations[i];
            for (std::size_t m = 0; m < rows.texts.size(); ++m) {
                const auto& t = rows.texts[m];
                sheet.ready_text(row, 0, rows.id, s.body);
                sheet.ready_text(row, 1, rows.title, s.wrap);
                // The order column shows each message's own index plus one, not its position
                // within the slot.
                sheet.number(row, 2, static_cast<double>(c.messages[m].index + 1), s.body);
                sheet.ready_text(row, 3, t[0], s.body);
                sheet.ready_text(row, 4, t[1], s.body);
                sheet.ready_text(row, 5, t[2], s.body);
                sheet.ready_text(row, 6, t[3], s.body);
                sheet.ready_text(row, 7, t[4], s.wrap);
                ++row;
            }
            if (progress) {
                // This sheet fills the progress from 0.2 to 0.85. With 4 conversations it reports
                // 0.2 + 0.65 × 2/4 = 0.525 after the second one.
                progress(0.2 + 0.65 * static_cast<double>(i + 1) / static_cast<double>(count),
                         "Mesajlar yazılıyor…");
            }
        },
        work);
    // The table is sized by the total counted beforehand, which has to equal the number of message
    // rows actually written.
    add_table(sheet, "MesajlarTablosu", 4, MESSAGE_HEADERS, message_count, s);
}

constexpr std::array<std::string_view, 13> TOOL_HEADERS = {
    "ID",           "Araç",   "Tür",   "Üretici",
    "Yüklü",        "Durum",  "Sürüm", "Çalıştırılabilir",
    "Kurulum Yolu", "Tespit", "Güven", "Adaptör",
    "Yerel Geçmiş"};

void write_tools(exports::XlsxBook& book, const ReportStyles& s,
                 const std::vector<DetectedTool>& tools) {
    XlsxSheet sheet = data_sheet(
        book, "Araçlar", TOOL_HEADERS,
        std::array{24.0, 34.0, 15.0, 20.0, 10.0, 30.0, 14.0, 45.0, 45.0, 30.0, 10.0, 20.0, 15.0}, s,
        tools.size());
    std::uint32_t row = 1;
    // Tool values are the program's own findings, shown as they are.
    for (const DetectedTool& t : tools) {
        sheet.text(row, 0, cell(t.id(), false), s.body);
        sheet.text(row, 1, cell(t.name(), false), s.body);
        sheet.text(row, 2, cell(t.kind(), false), s.body);
        sheet.text(row, 3, cell(t.definition.vendor, false), s.body);
        // Booleans are written as two fixed words, not as Excel boolean values.
        sheet.text(row, 4, t.installed ? "Evet" : "Hayır", s.body);
        sheet.text(row, 5, cell(t.status, false), s.wrap);
        sheet.text(row, 6, cell(t.version, false), s.body);
        sheet.text(row, 7, cell(t.executable_path, false), s.wrap);
        sheet.text(row, 8, cell(t.install_location, false), s.wrap);
        sheet.text(row, 9, cell(t.detection_method, false), s.wrap);
        // Confidence is the only numeric column on this sheet.
        sheet.number(row, 10, static_cast<double>(t.confidence), s.body);
        sheet.text(row, 11, cell(t.adapter(), false), s.body);
        sheet.text(row, 12, t.supports_local_history() ? "Evet" : "Hayır", s.body);
        ++row;
    }
    add_table(sheet, "AraclarTablosu", 2, TOOL_HEADERS, tools.size(), s);
}

constexpr std::array<std::string_view, 9> TRANSFER_HEADERS = {
    "Aktarım ID", "Oluşturulma", "Kaynak", "Hedef", "Sohbet Sayısı",
    "Çıktı",      "Proje",       "Durum",  "Not"};

void write_transfers(exports::XlsxBook& book, const ReportStyles& s,
                     const std::vector<TransferRecord>& transfers, bool redact) {
    XlsxSheet sheet = data_sheet(book, "Aktarımlar", TRANSFER_HEADERS,
                                 std::array{23.0, 22.0, 30.0, 28.0, 14.0, 55.0, 45.0, 16.0, 50.0},
                                 s, transfers.size());
    std::uint32_t row = 1;
    for (const TransferRecord& r : transfers) {
        sheet.text(row, 0, cell(r.id, redact), s.body);
        sheet.text(row, 1, cell(r.created_at, redact), s.body);
        sheet.text(row, 2, cell(r.source_tool, redact), s.wrap);
        sheet.text(row, 3, cell(r.target_tool, redact), s.body);
        sheet.number(row, 4, static_cast<double>(r.conversation_count), s.body);
        sheet.text(row, 5, cell(r.output_path, redact), s.wrap);
        sheet.text(row, 6, cell(r.workspace_path, redact), s.wrap);
        sheet.text(row, 7, cell(r.status, redact), s.body);
        sheet.text(row, 8, cell(r.notes, redact), s.wrap);
        ++row;
    }
    add_table(sheet, "AktarimlarTablosu", 5, TRANSFER_HEADERS, transfers.size(), s);
}

}  // namespace

stdfs::path ExportService::export_excel_report(const stdfs::path& path,
                                               const std::vector<Conversation>& conversations,
                                               const std::vector<DetectedTool>& tools,
                                               const std::vector<TransferRecord>& transfers,
                                               bool redact_sensitive_data,
                                               const ProgressCallback& progress) const {
    // Progress calls are skipped when no callback is given.
    auto report = [&](double fraction, std::string_view label) {
        if (progress) progress(fraction, label);
    };
    // One moment feeds both the workbook's created property and the dashboard's creation text, so
    // the two agree.
    const auto moment = now(clock_);
    std::size_t message_count = 0;
    // The total is needed up front: the dashboard shows it, and the messages sheet uses it for its
    // row check and its table size.
    for (const Conversation& c : conversations) message_count += c.message_count();

    exports::XlsxBook book(path);
    book.set_properties({.title = "Quenvarro Studio Dışa Aktarım Raporu",
                         .subject = "AI IDE ve kodlama ajanı sohbet aktarım raporu",
                         .author = "Quenvarro Studio",
                         .company = "Quenvarro Studio",
                         .comments = "Salt okunur kaynaklardan oluşturulmuştur.",
                         .created = std::chrono::system_clock::to_time_t(moment)});
    // Styles are added to the book before any sheet writes with them.
    const ReportStyles styles = exports::add_report_styles(book);

    report(0.05, "Özet sayfası yazılıyor…");
    write_dashboard(book, styles, conversations, tools, transfers.size(), message_count,
                    local_iso(local_time(moment)));
    report(0.15, "Sohbetler yazılıyor…");
    write_conversations(book, styles, conversations, redact_sensitive_data);
    // write_messages reports its own progress, landing between the 0.15 step before it and the
    // 0.88 step after it.
    write_messages(book, styles, conversations, message_count, redact_sensitive_data, progress);
    report(0.88, "Araçlar yazılıyor…");
    write_tools(book, styles, tools);
    write_transfers(book, styles, transfers, redact_sensitive_data);
    report(0.95, "Rapor kaydediliyor…");
    // The book is saved only after every sheet has been written.
    book.save();
    report(1.0, "Rapor hazır");
    return path;
}

}  // namespace qv
