#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/models/roundtrip_document.h"
#include "core/progress.h"
#include "roundtrip/workbook/workbook_codec.h"

namespace qv::roundtrip {

// The .quenvarro package "quenvarro.package.v1": a ZIP of exactly three
// stored members, manifest.json, data.json (the document's canonical JSON)
// and workbook.xlsx (the editable workbook of the same document), the
// manifest binding the other two by size and SHA-256. Holds no state but
// its workbook codec.
class QuenvarroPackageCodec {
  public:
    explicit QuenvarroPackageCodec(RoundTripWorkbookCodec workbook_codec = {})
        : workbook_codec_(workbook_codec) {}

    // Writes the document as given (callers stage it first) and returns the
    // target. The archive is built in memory, checked against the size
    // limits, then written to a temporary sibling, forced to disk and
    // renamed over the target, so the previous file stays whole whatever
    // fails. Throws QuenvarroPackageError (MEMBER_TOO_LARGE,
    // TOTAL_TOO_LARGE, PACKAGE_TOO_LARGE), the workbook codec's errors and
    // std::filesystem::filesystem_error.
    std::filesystem::path write(const RoundTripDocument& document,
                                const std::filesystem::path& target,
                                const ProgressCallback& progress = {}) const;
    // The same archive's bytes.
    std::string write_bytes(const RoundTripDocument& document,
                            const ProgressCallback& progress = {}) const;

    // Reads a package strictly: the raw ZIP preflight, the members inflated
    // under running limits, the manifest, data.json held to its exact bytes,
    // and the workbook: unchanged, the document of data.json is returned;
    // edited, the workbook is read and must name data.json as its baseline.
    // Throws QuenvarroPackageError; the content is not validated.
    RoundTripDocument read(const std::filesystem::path& source,
                           const ProgressCallback& progress = {}) const;
    RoundTripDocument read_bytes(std::string_view source,
                                 const ProgressCallback& progress = {}) const;

    const RoundTripWorkbookCodec& workbook_codec() const noexcept { return workbook_codec_; }

  private:
    RoundTripWorkbookCodec workbook_codec_;
};

}  // namespace qv::roundtrip
