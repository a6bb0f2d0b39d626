#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/models/roundtrip_document.h"
#include "roundtrip/workbook/cell_rules.h"
#include "roundtrip/workbook/workbook_layout.h"
#include "roundtrip/workbook/xlsx_reader.h"

// The stages of reading a returned workbook, in the order the reader runs
// them. Each throws RoundTripWorkbookError at the first violation.
namespace qv::roundtrip::stages {

// Sheet names, the hidden baseline; reports each sheet's progress.
void validate_sheets(const XlsxWorkbook& workbook, const WorkbookProgress& progress);

// Every LongText group, verified (also those no cell refers to).
LongTexts read_longtexts(XlsxWorkbook& workbook);

// The document of the hidden sheet, proven untouched by its digest.
RoundTripDocument read_baseline(XlsxWorkbook& workbook, const LongTexts& texts);

struct InstructionValues {
    std::string document_schema;
    std::string document_id;
    std::string generated_at;
    bool redacted = false;
    bool lossy = false;
};
InstructionValues read_instruction_values(XlsxWorkbook& workbook, const LongTexts& texts);

// What a record sheet's rows decided.
struct SheetOutcome {
    std::unordered_set<std::string> deleted;
    // Each row's record reference and the uid its record ends up with.
    std::unordered_map<std::string, std::string> refs;
};

// The conversations in their new order, without messages.
std::vector<Conversation> read_conversations(XlsxWorkbook& workbook,
                                             const RoundTripDocument& baseline,
                                             const LongTexts& texts, SheetOutcome& outcome);
std::vector<DetectedTool> read_tools(XlsxWorkbook& workbook, const RoundTripDocument& baseline,
                                     const LongTexts& texts, SheetOutcome& outcome);
std::vector<TransferRecord> read_transfers(XlsxWorkbook& workbook,
                                           const RoundTripDocument& baseline,
                                           const LongTexts& texts, SheetOutcome& outcome);
// Gives every conversation its messages, in order and numbered 0..n-1.
void read_messages(XlsxWorkbook& workbook, std::vector<Conversation>& conversations,
                   const RoundTripDocument& baseline, const LongTexts& texts,
                   const SheetOutcome& conversation_outcome, SheetOutcome& outcome,
                   const WorkbookProgress& progress);

struct MetadataContext {
    const SheetOutcome& conversations;
    const SheetOutcome& messages;
    const SheetOutcome& tools;
    const SheetOutcome& transfers;
};
void apply_metadata(XlsxWorkbook& workbook, RoundTripDocument& document,
                    const RoundTripDocument& baseline, const LongTexts& texts,
                    const MetadataContext& context);

// The document the visible sheets make of the baseline.
RoundTripDocument apply_visible_overlay(XlsxWorkbook& workbook, const RoundTripDocument& baseline,
                                        const LongTexts& texts, const WorkbookProgress& progress);

}  // namespace qv::roundtrip::stages
