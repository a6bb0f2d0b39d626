#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "core/json/value.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/models/roundtrip_document.h"
#include "core/models/transfer_record.h"
#include "core/progress.h"
#include "roundtrip/document/import_modes.h"
#include "roundtrip/package/package_codec.h"
#include "roundtrip/workbook/workbook_codec.h"

namespace qv::roundtrip {

// What an archive keeps of the last applied import besides its records:
// the document's extensions and whether its text was masked or is
// otherwise incomplete. The next document built from the archive carries
// them, so an export never claims "redacted: false" for text that was
// masked before.
struct CarriedState {
    json::Object extensions;
    bool redacted = false;
    bool lossy = false;
};

// The one entry point of the round trip: builds a validated document from
// the live records, writes it in the three formats and reads any of them
// back into an import result (issues and the difference from the current
// archive). Holds nothing but its codecs; every operation works on copies.
class RoundTripService {
  public:
    explicit RoundTripService(RoundTripWorkbookCodec workbook_codec = {})
        : workbook_codec_(workbook_codec), package_codec_(workbook_codec) {}
    RoundTripService(RoundTripWorkbookCodec workbook_codec, QuenvarroPackageCodec package_codec)
        : workbook_codec_(workbook_codec), package_codec_(std::move(package_codec)) {}

    // A validated document of copies of the records, masked unless
    // `redact_sensitive_data` is off (then marked redacted and lossy).
    // `carried` adds what the archive kept of an import. Throws
    // RoundTripValidationError before anything is masked when the records
    // have errors.
    RoundTripDocument build_document(const std::vector<Conversation>& conversations,
                                     const std::vector<DetectedTool>& tools = {},
                                     const std::vector<TransferRecord>& transfers = {},
                                     bool redact_sensitive_data = true,
                                     const ProgressCallback& progress = {},
                                     const CarriedState& carried = {}) const;

    // Each stages the document first (errors raise before any file is
    // touched) and returns the path written.
    std::filesystem::path export_workbook(const std::filesystem::path& path,
                                          const RoundTripDocument& document,
                                          const ProgressCallback& progress = {}) const;
    std::filesystem::path export_package(const std::filesystem::path& path,
                                         const RoundTripDocument& document,
                                         const ProgressCallback& progress = {}) const;
    std::filesystem::path export_json(const std::filesystem::path& path,
                                      const RoundTripDocument& document,
                                      const ProgressCallback& progress = {}) const;

    // Reads a ".quenvarro", ".xlsx" or ".json" file (the extension compared
    // case-folded) strictly, validates it and compares it with `current`
    // (an empty document when null). Throws RoundTripImportError
    // UNSUPPORTED_FORMAT for any other extension, the reader's error for a
    // refused file, and RoundTripValidationError for a document beyond the
    // structure limits; every other issue travels in the result.
    RoundTripImportResult import_path(const std::filesystem::path& path,
                                      const RoundTripDocument* current = nullptr,
                                      const ProgressCallback& progress = {}) const;

    const RoundTripWorkbookCodec& workbook_codec() const noexcept { return workbook_codec_; }
    const QuenvarroPackageCodec& package_codec() const noexcept { return package_codec_; }

  private:
    RoundTripWorkbookCodec workbook_codec_;
    QuenvarroPackageCodec package_codec_;
};

// The round-trip format a file name asks for: "package", "workbook",
// "json", or empty for any other extension. The extension is what follows
// the last dot, case-folded; a name that only begins with a dot has none.
std::string roundtrip_format_of(const std::filesystem::path& path);

}  // namespace qv::roundtrip
