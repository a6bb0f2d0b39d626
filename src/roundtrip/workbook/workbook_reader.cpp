/*
 * Reads a returned workbook in a fixed order: read_workbook loads the file's bytes, and
 * read_workbook_bytes checks their size, runs the preflight (the one place the worksheets are
 * parsed) and hands those parsed sheets to XlsxWorkbook::open. The sheet set is then checked, long
 * texts are read before the baseline that needs them, and the visible sheets are laid over that
 * baseline. Progress runs from 0.02 at opening, through 0.05–0.45 for the sheets, 0.5 and 0.7, to
 * 0.85–0.99 for the overlay and 1.0 at the end.
 */
#include "roundtrip/workbook/workbook_reader.h"

#include <algorithm>
#include <set>

#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_preflight.h"
#include "roundtrip/workbook/workbook_stages.h"

namespace qv::roundtrip {

namespace stages {

void validate_sheets(const XlsxWorkbook& workbook, const WorkbookProgress& progress) {
    std::set<std::string> names;
    for (const SheetInfo& sheet : workbook.sheets()) {
        // A second sheet with a name already seen fails insert, so any repeated name is refused
        // before the set is compared.
        if (!names.insert(sheet.name).second)
            throw RoundTripWorkbookError(WorkbookFault::duplicate_sheet);
    }
    const std::set<std::string> required(REQUIRED_SHEETS.begin(), REQUIRED_SHEETS.end());
    if (names != required) {
        // An unknown name wins over a missing one: names {A, B, X} against required {A, B, C}
        // gives unexpected_sheet_name, although C is missing as well.
        const bool extra = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return required.count(n) == 0;
        });
        throw RoundTripWorkbookError(extra ? WorkbookFault::unexpected_sheet_name
                                           : WorkbookFault::missing_sheet);
    }
    const SheetInfo* baseline = workbook.find(SHEET_BASELINE);
    // Only the two hidden states pass; a visible baseline sheet, or any other state, is refused.
    if (baseline->state != "hidden" && baseline->state != "veryHidden") {
        throw RoundTripWorkbookError(WorkbookFault::baseline_not_hidden, SHEET_BASELINE);
    }
    // Formulas were refused by the preflight in the very cells replayed
    // here, and each sheet's reader refuses one again as it reads: the
    // sheets are not gone through once more just to look for them.
    const auto& sheets = workbook.sheets();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (progress) {
            // Sheet i of n reports 0.05 + 0.4·i/n, so with 8 sheets the fifth reports 0.25, and
            // the last stays below 0.45.
            progress(0.05 + 0.4 * static_cast<double>(i) / static_cast<double>(sheets.size()),
                     "Sayfa okunuyor: " + sheets[i].name);
        }
    }
}

RoundTripDocument apply_visible_overlay(XlsxWorkbook& workbook, const RoundTripDocument& baseline,
                                        const LongTexts& texts, const WorkbookProgress& progress) {
    // The header fields come from the Instructions sheet, not the baseline, so edits made there
    // take effect; only the extensions start from the baseline.
    const InstructionValues instructions = read_instruction_values(workbook, texts);
    RoundTripDocument document;
    document.schema = instructions.document_schema;
    document.document_id = instructions.document_id;
    document.generated_at = instructions.generated_at;
    document.redacted = instructions.redacted;
    document.lossy = instructions.lossy;
    document.extensions = baseline.extensions;

    SheetOutcome conversation_rows;
    SheetOutcome tool_rows;
    SheetOutcome transfer_rows;
    SheetOutcome message_rows;
    // Conversations go first because read_messages needs their outcome to place each message;
    // apply_metadata comes last because it resolves owners through all four outcomes.
    document.conversations = read_conversations(workbook, baseline, texts, conversation_rows);
    document.tools = read_tools(workbook, baseline, texts, tool_rows);
    document.transfers = read_transfers(workbook, baseline, texts, transfer_rows);
    read_messages(workbook, document.conversations, baseline, texts, conversation_rows,
                  message_rows, progress);
    apply_metadata(workbook, document, baseline, texts,
                   MetadataContext{conversation_rows, message_rows, tool_rows, transfer_rows});
    return document;
}

}  // namespace stages

RoundTripDocument read_workbook_bytes(std::string_view bytes, const WorkbookProgress& progress) {
    const auto report = [&](double fraction, std::string_view label) {
        if (progress) progress(fraction, label);
    };
    // The size is checked before the preflight opens the archive, so oversized bytes are never
    // parsed.
    check_workbook_size(bytes);
    // The worksheets are parsed once, here; the reader replays them.
    std::map<std::string, RawSheet> worksheets = preflight_workbook(bytes);
    report(0.02, "Çalışma kitabı açılıyor…");
    std::optional<XlsxWorkbook> workbook;
    try {
        // A RoundTripWorkbookError passes through with its own fault; any other standard exception
        // from opening becomes invalid_workbook.
        workbook.emplace(XlsxWorkbook::open(bytes, workbook_zip_policy(), std::move(worksheets)));
    } catch (const RoundTripWorkbookError&) {
        throw;
    } catch (const std::exception&) {
        throw RoundTripWorkbookError(WorkbookFault::invalid_workbook);
    }
    stages::validate_sheets(*workbook, progress);
    report(0.5, "Uzun metinler okunuyor…");
    const LongTexts texts = stages::read_longtexts(*workbook);
    report(0.7, "Temel veri okunuyor…");
    const RoundTripDocument baseline = stages::read_baseline(*workbook, texts);
    report(0.85, "Düzenlemeler uygulanıyor…");
    WorkbookProgress overlay_progress;
    if (progress) {
        // The overlay's own 0–1 progress is mapped onto 0.85–0.99: f = 0.5 reports 0.92. The
        // lambda holds progress by reference, which stays valid because the overlay runs inside
        // this call.
        overlay_progress = [&](double f, std::string_view label) {
            progress(0.85 + 0.14 * f, label);
        };
    }
    RoundTripDocument document =
        stages::apply_visible_overlay(*workbook, baseline, texts, overlay_progress);
    report(1.0, "Çalışma kitabı okundu");
    return document;
}

RoundTripDocument read_workbook(const std::filesystem::path& path,
                                const WorkbookProgress& progress) {
    // The file is measured before it is read, and its bytes then go through the same checks as
    // bytes passed in directly.
    const std::string bytes = read_workbook_file(path);
    return read_workbook_bytes(bytes, progress);
}

}  // namespace qv::roundtrip
