#pragma once

#include <filesystem>
#include <vector>

#include "core/clock.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/models/transfer_record.h"
#include "core/progress.h"

namespace qv {

// Writes the archive of conversations (and for some formats the tools and
// the transfer records) to a file the user chose. Stateless; every
// operation creates the file's folder when missing, replaces the file
// atomically (nothing half-written is ever left under its name), masks
// secrets unless `redact_sensitive_data` is off, and returns the path.
// Each format lives in a file of its own (export_json.cpp, ...); the Excel
// report and form and the round-trip exports join them the same way.
class ExportService {
  public:
    // `clock` gives the creation time the files show (the system clock when
    // empty).
    explicit ExportService(Clock clock = {}) : clock_(std::move(clock)) {}

    // The older "quenvarro.export.v1" JSON form, which the file import reads
    // back: conversations with their messages, tools in their export form,
    // transfer records; two-space indentation, no final line break.
    std::filesystem::path export_json(const std::filesystem::path& path,
                                      const std::vector<Conversation>& conversations,
                                      const std::vector<DetectedTool>& tools = {},
                                      const std::vector<TransferRecord>& transfers = {},
                                      bool redact_sensitive_data = true,
                                      const ProgressCallback& progress = {}) const;

    // One Markdown file with every conversation in its Markdown form.
    std::filesystem::path export_markdown(const std::filesystem::path& path,
                                          const std::vector<Conversation>& conversations,
                                          bool redact_sensitive_data = true,
                                          const ProgressCallback& progress = {}) const;

    // A ZIP of four CSV files ("sohbetler.csv", "mesajlar.csv",
    // "araclar.csv", "aktarimlar.csv"), built in memory.
    std::filesystem::path export_csv_bundle(const std::filesystem::path& path,
                                            const std::vector<Conversation>& conversations,
                                            const std::vector<DetectedTool>& tools = {},
                                            const std::vector<TransferRecord>& transfers = {},
                                            bool redact_sensitive_data = true,
                                            const ProgressCallback& progress = {}) const;

    // The round-trip exports: a validated document of the records (masked
    // unless asked otherwise), written as an editable workbook, a
    // .quenvarro package or canonical JSON. Throw RoundTripValidationError
    // for records with errors (no file is created) and the writer's errors.
    std::filesystem::path export_roundtrip_workbook(
        const std::filesystem::path& path, const std::vector<Conversation>& conversations,
        const std::vector<DetectedTool>& tools = {},
        const std::vector<TransferRecord>& transfers = {}, bool redact_sensitive_data = true,
        const ProgressCallback& progress = {}) const;
    std::filesystem::path export_quenvarro_package(
        const std::filesystem::path& path, const std::vector<Conversation>& conversations,
        const std::vector<DetectedTool>& tools = {},
        const std::vector<TransferRecord>& transfers = {}, bool redact_sensitive_data = true,
        const ProgressCallback& progress = {}) const;
    std::filesystem::path export_roundtrip_json(const std::filesystem::path& path,
                                                const std::vector<Conversation>& conversations,
                                                const std::vector<DetectedTool>& tools = {},
                                                const std::vector<TransferRecord>& transfers = {},
                                                bool redact_sensitive_data = true,
                                                const ProgressCallback& progress = {}) const;

    // The formatted report workbook: a dashboard ("Özet") with key figures
    // and a chart of the installed tools by kind, then one table sheet each
    // for conversations, messages, tools (never masked) and transfers.
    // Throws exports::ExcelExportError when the workbook cannot be written
    // (the previous file then stays as it was).
    std::filesystem::path export_excel_report(const std::filesystem::path& path,
                                              const std::vector<Conversation>& conversations,
                                              const std::vector<DetectedTool>& tools,
                                              const std::vector<TransferRecord>& transfers = {},
                                              bool redact_sensitive_data = true,
                                              const ProgressCallback& progress = {}) const;

    // The planning form: a catalog of the tools, one form row per
    // conversation ("Aktar" from each conversation's `selected` flag, which
    // the caller sets from the live selection) with drop-down lists, and a
    // message sheet. Errors as for the report.
    std::filesystem::path export_excel_transfer_form(const std::filesystem::path& path,
                                                     const std::vector<Conversation>& conversations,
                                                     const std::vector<DetectedTool>& tools,
                                                     bool redact_sensitive_data = true,
                                                     const ProgressCallback& progress = {}) const;

  private:
    Clock clock_;
};

// Creates the folder a file goes into, with its parents.
void create_parent_folder(const std::filesystem::path& path);

}  // namespace qv
