#include <string>

#include "core/fs/files.h"
#include "core/fs/text_files.h"
#include "core/ids/local_time.h"
#include "core/json/write.h"
#include "core/models/masked_records.h"
#include "core/security/redaction.h"
#include "export/export_service.h"

namespace qv {

namespace stdfs = std::filesystem;

namespace {

using security::redact_secrets;

// A value written at the given depth of an indented document: its own lines
// after the first carry the depth's indentation. JSON text holds no raw line
// break, so every line feed in it is one the writer put between lines.
std::string nested(const json::Value& value, std::size_t depth) {
    const std::string flat = json::write_indented(value, 2);
    const std::string indent(2 * depth, ' ');
    std::string out;
    out.reserve(flat.size() + flat.size() / 16);
    for (const char c : flat) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// One member holding an array of items made one by one, so that the whole
// document never has to be held as values.
template <class Items, class ToValue>
void write_array_member(const fs::ByteSink& sink, std::string_view key, const Items& items,
                        const ToValue& to_value, bool last) {
    std::string head = "  ";
    json::append_string_literal(key, head);
    head += ": ";
    if (items.empty()) {
        head += last ? "[]\n" : "[],\n";
        sink(fs::with_line_endings(std::move(head)));
        return;
    }
    head += "[";
    sink(fs::with_line_endings(std::move(head)));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string item = "\n    " + nested(to_value(items[i]), 2);
        if (i + 1 < items.size()) item += ',';
        sink(fs::with_line_endings(std::move(item)));
    }
    sink(fs::with_line_endings(last ? "\n  ]\n" : "\n  ],\n"));
}

}  // namespace

stdfs::path ExportService::export_json(const stdfs::path& path,
                                       const std::vector<Conversation>& conversations,
                                       const std::vector<DetectedTool>& tools,
                                       const std::vector<TransferRecord>& transfers,
                                       bool redact_sensitive_data,
                                       const ProgressCallback& progress) const {
    const bool redact = redact_sensitive_data;
    auto report = [&](double fraction, std::string_view label) {
        if (progress) progress(fraction, label);
    };
    report(0.1, "Sohbetler serileştiriliyor…");
    // Masking the whole document masks every text in it, keys aside; each
    // record is masked as it is written, which gives the same text.
    auto mask = [redact](std::string text) { return redact ? redact_secrets(text) : text; };
    auto masked = [redact](json::Value value) {
        return redact ? security::redact_structure(value) : value;
    };
    if (redact) report(0.5, "Gizli bilgiler maskeleniyor…");
    report(0.8, "JSON yazılıyor…");
    create_parent_folder(path);
    const std::string generated_at = mask(local_iso(local_time(now(clock_))));
    fs::write_file_atomic(
        path,
        [&](const fs::ByteSink& sink) {
            std::string head = "{\n  \"schema\": ";
            json::append_string_literal(mask("quenvarro.export.v1"), head);
            head += ",\n  \"generated_at\": ";
            json::append_string_literal(generated_at, head);
            head += ",\n";
            sink(fs::with_line_endings(std::move(head)));
            write_array_member(
                sink, "conversations", conversations,
                [redact](const Conversation& c) {
                    return redact ? masked_conversation(c).to_dict() : c.to_dict();
                },
                false);
            write_array_member(
                sink, "tools", tools,
                [&](const DetectedTool& t) { return masked(t.as_export_dict()); }, false);
            write_array_member(
                sink, "transfers", transfers,
                [&](const TransferRecord& r) { return masked(r.to_dict()); }, true);
            sink("}");
        },
        fs::FileAccess::usual);
    report(1.0, "JSON hazır");
    return path;
}

void create_parent_folder(const stdfs::path& path) {
    if (path.has_parent_path()) stdfs::create_directories(path.parent_path());
}

}  // namespace qv
