// The three round-trip exports of the export page: a validated document of
// the records (masked unless asked otherwise), written by the round-trip
// service in the chosen format.
#include "export/export_service.h"
#include "roundtrip/roundtrip_service.h"

namespace qv {

namespace {

// The document's part of the progress: building it is quick next to the
// workbook, slower next to the plain JSON.
template <class Write>
std::filesystem::path export_roundtrip(const std::vector<Conversation>& conversations,
                                       const std::vector<DetectedTool>& tools,
                                       const std::vector<TransferRecord>& transfers,
                                       bool redact_sensitive_data, const ProgressCallback& progress,
                                       double built, const Write& write) {
    // The same service both builds the document and writes it.
    const roundtrip::RoundTripService service;
    // Building reports its progress into the range from 0 to `built`.
    const RoundTripDocument document =
        service.build_document(conversations, tools, transfers, redact_sensitive_data,
                               scaled_progress(progress, 0, built));
    // The writer reports into the range from `built` to 1. With 0.25, building takes the first
    // quarter of the bar and writing takes the remaining three quarters.
    return write(service, document, scaled_progress(progress, built, 1));
}

}  // namespace

std::filesystem::path ExportService::export_roundtrip_workbook(
    const std::filesystem::path& path, const std::vector<Conversation>& conversations,
    const std::vector<DetectedTool>& tools, const std::vector<TransferRecord>& transfers,
    bool redact_sensitive_data, const ProgressCallback& progress) const {
    // The three round-trip exports differ only in the writer method called and the progress split.
    // The lambda captures `path` by reference and returns whatever path the writer returns.
    return export_roundtrip(conversations, tools, transfers, redact_sensitive_data, progress, 0.25,
                            [&](const auto& service, const auto& document, const auto& scaled) {
                                return service.export_workbook(path, document, scaled);
                            });
}

std::filesystem::path ExportService::export_quenvarro_package(
    const std::filesystem::path& path, const std::vector<Conversation>& conversations,
    const std::vector<DetectedTool>& tools, const std::vector<TransferRecord>& transfers,
    bool redact_sensitive_data, const ProgressCallback& progress) const {
    return export_roundtrip(conversations, tools, transfers, redact_sensitive_data, progress, 0.25,
                            [&](const auto& service, const auto& document, const auto& scaled) {
                                return service.export_package(path, document, scaled);
                            });
}

std::filesystem::path ExportService::export_roundtrip_json(
    const std::filesystem::path& path, const std::vector<Conversation>& conversations,
    const std::vector<DetectedTool>& tools, const std::vector<TransferRecord>& transfers,
    bool redact_sensitive_data, const ProgressCallback& progress) const {
    // Here building is given 0.4 of the bar and writing the remaining 0.6.
    return export_roundtrip(conversations, tools, transfers, redact_sensitive_data, progress, 0.4,
                            [&](const auto& service, const auto& document, const auto& scaled) {
                                return service.export_json(path, document, scaled);
                            });
}

}  // namespace qv
