/*
 * Joins the round-trip codecs behind RoundTripService. A document is built from the live records,
 * validated and optionally masked. It is exported by handing a validated clone to the workbook or
 * package codec, or to the free export_json. An import chooses a reader from the file extension,
 * validates what was read, refuses only structure-limit errors, and diffs the result against the
 * current document; scaled_progress gives each phase its own span of progress.
 */
#include "roundtrip/roundtrip_service.h"

#include "core/fs/files.h"
#include "core/security/redaction.h"
#include "core/text/unicode.h"
#include "roundtrip/document/canonical_reader.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/staging.h"
#include "roundtrip/document/validation.h"

namespace qv::roundtrip {

std::string roundtrip_format_of(const std::filesystem::path& path) {
    const std::string name = fs::path_text(path.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    // For example, "Report.XLSX" gives ".xlsx" and so "workbook", and "a.tar.json" gives ".json".
    const std::string extension = text::casefold(std::string_view(name).substr(dot));
    if (extension == ".quenvarro") return "package";
    if (extension == ".xlsx") return "workbook";
    if (extension == ".json") return "json";
    return {};
}

RoundTripDocument RoundTripService::build_document(const std::vector<Conversation>& conversations,
                                                   const std::vector<DetectedTool>& tools,
                                                   const std::vector<TransferRecord>& transfers,
                                                   bool redact_sensitive_data,
                                                   const ProgressCallback& progress,
                                                   const CarriedState& carried) const {
    report_progress(progress, 0.05, "Belge doğrulanıyor…");
    RoundTripDocument document;
    document.conversations = conversations;
    document.tools = tools;
    document.transfers = transfers;
    document.extensions = carried.extensions;
    // Text masked before stays masked: the flags never go back to false.
    document.redacted = redact_sensitive_data || carried.redacted;
    // redact_sensitive_data forces both flags, and a carried redacted also forces lossy; for
    // example, a carried redacted with masking off gives both true.
    document.lossy = redact_sensitive_data || carried.redacted || carried.lossy;
    if (redact_sensitive_data) {
        // Records with errors are refused before anything is masked.
        const RoundTripDocument staged = validated_clone(document);
        // Masking works on the dict form, and the document is rebuilt from the masked dict.
        json::Value masked = security::redact_structure(staged.to_dict());
        // The flags are set in the masked dict so the rebuilt document carries them whatever
        // redact_structure did to those fields.
        masked.as_object().set("redacted", true);
        masked.as_object().set("lossy", true);
        document = RoundTripDocument::from_dict(masked);
    }
    // Validated again after masking; the clone is returned, not the document that was built.
    RoundTripDocument result = validated_clone(document);
    report_progress(progress, 1.0, "Belge doğrulandı");
    return result;
}

std::filesystem::path RoundTripService::export_workbook(const std::filesystem::path& path,
                                                        const RoundTripDocument& document,
                                                        const ProgressCallback& progress) const {
    report_progress(progress, 0.02, "Belge doğrulanıyor…");
    const RoundTripDocument staged = validated_clone(document);
    // The workbook codec reports progress from 0.15 to 1.0, after the staging step.
    return workbook_codec_.write(staged, path, scaled_progress(progress, 0.15, 1.0));
}

std::filesystem::path RoundTripService::export_package(const std::filesystem::path& path,
                                                       const RoundTripDocument& document,
                                                       const ProgressCallback& progress) const {
    report_progress(progress, 0.02, "Belge doğrulanıyor…");
    const RoundTripDocument staged = validated_clone(document);
    return package_codec_.write(staged, path, scaled_progress(progress, 0.15, 1.0));
}

std::filesystem::path RoundTripService::export_json(const std::filesystem::path& path,
                                                    const RoundTripDocument& document,
                                                    const ProgressCallback& progress) const {
    return roundtrip::export_json(path, document, progress);
}

RoundTripImportResult RoundTripService::import_path(const std::filesystem::path& path,
                                                    const RoundTripDocument* current,
                                                    const ProgressCallback& progress) const {
    // An empty kind, from an unknown or missing extension, falls through to UNSUPPORTED_FORMAT.
    const std::string kind = roundtrip_format_of(path);
    const ProgressCallback reading = scaled_progress(progress, 0, 0.7);
    RoundTripImportResult result;
    if (kind == "package") {
        result.document = package_codec_.read(path, reading);
    } else if (kind == "workbook") {
        result.document = workbook_codec_.read(path, reading);
    } else if (kind == "json") {
        // The JSON reader is given no progress callback, so progress jumps from the start to 0.75.
        result.document = read_canonical_json(path);
    } else {
        throw RoundTripImportError(RoundTripCode::UNSUPPORTED_FORMAT);
    }
    result.source_kind = kind;
    report_progress(progress, 0.75, "İçe aktarım doğrulanıyor…");
    result.issues = validate_document(result.document);
    std::vector<RoundTripIssue> limits;
    for (const RoundTripIssue& issue : result.issues) {
        // Only structure-limit errors abort the import; every other issue, errors included, stays
        // in result.issues.
        if (issue.severity == "error" && issue.code == "DOCUMENT_STRUCTURE_LIMIT") {
            limits.push_back(issue);
        }
    }
    if (!limits.empty()) throw RoundTripValidationError(std::move(limits));
    report_progress(progress, 0.9, "Fark hesaplanıyor…");
    // With no current document, every record shows up in the diff as new against an empty
    // document.
    result.diff = current != nullptr ? diff_documents(*current, result.document)
                                     : diff_documents(RoundTripDocument(), result.document);
    report_progress(progress, 1.0, "İçe aktarım okundu");
    result.redacted = result.document.redacted;
    result.lossy = result.document.lossy;
    return result;
}

}  // namespace qv::roundtrip
