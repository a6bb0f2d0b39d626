/*
 * Builds the CSV export as a zip of four UTF-8 CSV files with a BOM: conversations, messages,
 * tools and transfers. Conversation and message files have fixed headers. The tool and transfer
 * files take their header from the keys of the first record's dictionary. Message rows are made
 * one conversation per task in reusable slots and appended in input order by the second callback
 * passed to run_ordered, which also reports progress.
 */
#include <array>
#include <string>

#include "core/concurrency/ordered_work.h"
#include "core/fs/files.h"
#include "core/fs/text_files.h"
#include "core/zip/zip_writer.h"
#include "export/cells.h"
#include "export/csv_writer.h"
#include "export/export_service.h"

namespace qv {

namespace stdfs = std::filesystem;
using exports::csv_cell;
using exports::CsvWriter;

namespace {

void header(std::string& out, std::initializer_list<std::string_view> names) {
    CsvWriter row(out);
    for (std::string_view name : names) row.field(name);
    row.end_record();
}

// A file of records in their dictionary form: its keys as the header (the
// fallback names when there are no records), one row of values each.
template <class Records, class ToDict>
std::string records_file(const Records& records, const ToDict& to_dict,
                         std::initializer_list<std::string_view> fallback, bool redact) {
    std::string out(fs::UTF8_BOM);
    // With no records there are no dictionary keys, so the fallback names form the header alone.
    if (records.empty()) {
        header(out, fallback);
        return out;
    }
    bool first = true;
    for (const auto& record : records) {
        const json::Value dict = to_dict(record);
        const json::Object& object = dict.as_object();
        // The header comes from the first record only, and values are written by position. Every
        // record must therefore yield the same keys in the same order for the columns to line up.
        if (first) {
            CsvWriter row(out);
            for (const auto& [key, value] : object) row.field(key);
            row.end_record();
            first = false;
        }
        CsvWriter row(out);
        for (const auto& [key, value] : object) row.value(csv_cell(value, redact));
        row.end_record();
    }
    return out;
}

std::string conversations_file(const std::vector<Conversation>& conversations, bool redact) {
    std::string out(fs::UTF8_BOM);
    header(out, {"Sohbet ID", "Başlık", "Kaynak Araç", "Mesaj Sayısı", "Başlangıç", "Güncelleme",
                 "Proje", "Kaynak Yol"});
    for (const Conversation& c : conversations) {
        CsvWriter(out)
            .field(csv_cell(c.id, redact))
            .field(csv_cell(c.title, redact))
            .field(csv_cell(c.source_tool_name, redact))
            .value(json::Value(static_cast<std::int64_t>(c.message_count())))
            .field(csv_cell(c.started_at, redact))
            .field(csv_cell(c.updated_at, redact))
            .field(csv_cell(c.workspace_path, redact))
            .field(csv_cell(c.source_path, redact))
            .end_record();
    }
    return out;
}

void append_message_rows(std::string& out, const Conversation& c, bool redact) {
    // The conversation id is converted once and reused on every message row of that conversation.
    const std::string id = csv_cell(c.id, redact);
    for (const ChatMessage& m : c.messages) {
        CsvWriter(out)
            .field(id)
            .value(json::Value(m.index + 1))
            .field(csv_cell(m.role.view(), redact))
            .field(csv_cell(m.timestamp.view(), redact))
            .field(csv_cell(m.model.view(), redact))
            .field(csv_cell(m.tool_name.view(), redact))
            .field(csv_cell(m.content, redact))
            .field(csv_cell(m.id.view(), redact))
            .end_record();
    }
}

}  // namespace

stdfs::path ExportService::export_csv_bundle(const stdfs::path& path,
                                             const std::vector<Conversation>& conversations,
                                             const std::vector<DetectedTool>& tools,
                                             const std::vector<TransferRecord>& transfers,
                                             bool redact_sensitive_data,
                                             const ProgressCallback& progress) const {
    const bool redact = redact_sensitive_data;
    zip::ZipWriter archive;
    archive.add("sohbetler.csv", conversations_file(conversations, redact));

    // Rows are made (and masked) on every core, a conversation at a time,
    // and joined in order.
    std::string messages(fs::UTF8_BOM);
    // Sized once: growing a text of hundreds of MB by doubling copies it
    // again and again.
    std::size_t estimate = 256;
    // Each message adds its content, role, timestamp and id sizes plus 64 spare bytes. For
    // example, two messages with 1,000 content bytes and 40 other bytes give 256 + 2 × 1,104 =
    // 2,464, and a sixteenth more is reserved.
    for (const Conversation& c : conversations) {
        for (const ChatMessage& m : c.messages)
            estimate += m.content.size() + m.role.size() + m.timestamp.size() + m.id.size() + 64;
    }
    messages.reserve(estimate + estimate / 16);
    header(messages, {"Sohbet ID", "Sıra", "Rol", "Zaman", "Model", "Araç", "İçerik", "Mesaj ID"});
    const std::size_t count = conversations.size();
    const concurrency::OrderedWorkOptions work{.threads = 0,
                                               .window = 2 * concurrency::worker_count()};
    // Conversation i uses slot i % window, and that slot is refilled for i + window. This relies
    // on run_ordered not starting i + window before i has been appended.
    std::vector<std::string> slots(work.window);
    concurrency::run_ordered(
        count,
        [&](std::size_t i) {
            std::string& rows = slots[i % work.window];
            rows.clear();
            append_message_rows(rows, conversations[i], redact);
        },
        [&](std::size_t i) {
            messages += slots[i % work.window];
            if (progress)
                progress(0.1 + 0.7 * static_cast<double>(i + 1) / static_cast<double>(count),
                         "CSV mesajları yazılıyor…");
        },
        work);
    slots.clear();
    archive.add("mesajlar.csv", messages);
    // messages is reset right after it is added, so this function no longer holds the joined text
    // while the tool and transfer files are built.
    messages = std::string();

    archive.add("araclar.csv", records_file(
                                   tools, [](const DetectedTool& t) { return t.as_export_dict(); },
                                   {"id", "name"}, redact));
    archive.add("aktarimlar.csv",
                records_file(
                    transfers, [](const TransferRecord& r) { return r.to_dict(); },
                    {"id", "created_at", "source_tool", "target_tool", "status"}, redact));

    if (progress) progress(0.9, "CSV paketi sıkıştırılıyor…");
    create_parent_folder(path);
    archive.write_file(path);
    if (progress) progress(1.0, "CSV paketi hazır");
    return path;
}

}  // namespace qv
