/*
 * Streams every conversation into one Markdown file through an atomic write. The file holds a
 * byte-order mark, then a heading with the creation time, then each conversation's Markdown form
 * behind a horizontal rule. When redaction is on, each form passes through the masking filter.
 * Each piece goes to the sink with its line endings converted, so the whole text is never held at
 * once.
 */
#include <string>

#include "core/fs/files.h"
#include "core/fs/text_files.h"
#include "core/ids/local_time.h"
#include "core/security/redaction.h"
#include "export/export_service.h"

namespace qv {

namespace stdfs = std::filesystem;

stdfs::path ExportService::export_markdown(const stdfs::path& path,
                                           const std::vector<Conversation>& conversations,
                                           bool redact_sensitive_data,
                                           const ProgressCallback& progress) const {
    // With redaction on, the filter masks secrets in each text; otherwise an empty TextFilter is
    // passed.
    const TextFilter mask =
        redact_sensitive_data
            ? TextFilter([](std::string_view text) { return security::redact_secrets(text); })
            : TextFilter();
    create_parent_folder(path);
    const std::size_t count = conversations.size();
    fs::write_file_atomic(
        path,
        [&](const fs::ByteSink& sink) {
            std::string head(fs::UTF8_BOM);
            head += "# Quenvarro Studio Sohbet Dışa Aktarımı\n\nOluşturulma: ";
            head += local_iso(local_time(now(clock_)));
            head += '\n';
            sink(fs::with_line_endings(std::move(head)));
            // Each conversation's form ends in one line break with no white
            // space before it, so the file ends as it should without
            // trimming the whole text: after the last one nothing follows.
            for (std::size_t i = 0; i < count; ++i) {
                // The heading already ends in a line break, so the first rule needs only one more
                // for a blank line. Later rules need two, since each conversation's form ends in
                // one.
                std::string piece = i == 0 ? "\n---\n\n" : "\n\n---\n\n";
                piece += conversations[i].to_markdown(mask);
                sink(fs::with_line_endings(std::move(piece)));
                // Progress climbs to 0.9 across the conversations, for example 0.45 then 0.9 with
                // two of them. With none, the loop never runs and never divides by zero.
                if (progress)
                    progress(0.9 * static_cast<double>(i + 1) / static_cast<double>(count),
                             "Markdown oluşturuluyor…");
            }
        },
        fs::FileAccess::usual);
    if (progress) progress(1.0, "Markdown hazır");
    return path;
}

}  // namespace qv
