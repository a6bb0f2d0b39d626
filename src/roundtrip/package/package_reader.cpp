// Reading a package: QuenvarroPackageCodec::read and read_bytes.
#include <exception>

#include "core/ids/ids.h"
#include "core/json/write.h"
#include "roundtrip/document/limits.h"
#include "roundtrip/document/value_equality.h"
#include "roundtrip/package/package_codec.h"
#include "roundtrip/package/package_error.h"
#include "roundtrip/package/package_limits.h"
#include "roundtrip/package/package_manifest.h"
#include "roundtrip/package/package_preflight.h"
#include "roundtrip/workbook/workbook_layout.h"
#include "roundtrip/workbook/workbook_preflight.h"
#include "roundtrip/workbook/xlsx_reader.h"

namespace qv::roundtrip {

namespace {

using F = PackageFault;

// The three inflated members as owned strings, so they outlive the archive that unpack opens in
// its own frame.
struct Members {
    std::string manifest;
    std::string data;
    std::string workbook;
};

// Checks the package, then inflates the manifest, data and workbook members in that order. Any
// exception other than a package error becomes invalid_zip carrying its message, so callers only
// ever see QuenvarroPackageError.
Members unpack(std::string_view bytes) {
    try {
        zip::Archive archive = preflight_package(bytes);
        Members members;
        members.manifest = inflate_package_member(archive, MANIFEST_MEMBER);
        members.data = inflate_package_member(archive, DATA_MEMBER);
        members.workbook = inflate_package_member(archive, WORKBOOK_MEMBER);
        return members;
    } catch (const QuenvarroPackageError&) {
        throw;
    } catch (const std::exception& e) {
        throw QuenvarroPackageError(F::invalid_zip, {}, e.what());
    }
}

// data.json exactly as the writer makes it, and the very document the
// manifest describes.
RoundTripDocument read_canonical_document(std::string_view bytes, const Manifest& manifest) {
    // data.json must parse strictly as an object and then serialize back to exactly the same
    // bytes, so any byte difference from write_canonical's output is refused.
    const json::Value value =
        strict_json_object(bytes, F::data_json_malformed, F::data_json_not_object, DATA_MEMBER);
    if (json::write_canonical(value) != bytes) {
        throw QuenvarroPackageError(F::data_json_not_canonical, DATA_MEMBER);
    }
    RoundTripDocument document;
    try {
        document = RoundTripDocument::from_dict(value);
    } catch (const std::exception& e) {
        throw QuenvarroPackageError(F::data_json_model, DATA_MEMBER, e.what());
    }
    // Value equality here, not type-exact: a flag written as 1 passes.
    if (!json_values_equal(document.to_dict(), value)) {
        throw QuenvarroPackageError(F::data_json_model, DATA_MEMBER);
    }
    // The metadata is compared with the manifest before the schema is judged, so a package whose
    // two parts disagree reports the mismatch rather than an unsupported schema.
    if (manifest.document_schema != document.schema ||
        manifest.document_id != document.document_id || manifest.redacted != document.redacted ||
        manifest.lossy != document.lossy) {
        throw QuenvarroPackageError(F::document_metadata_mismatch, DATA_MEMBER);
    }
    if (document.schema != DOCUMENT_SCHEMA) {
        throw QuenvarroPackageError(F::document_schema_unsupported, DATA_MEMBER);
    }
    // The counts come from the parsed JSON value, not from the rebuilt document.
    if (document_counts(value) != manifest.counts) {
        throw QuenvarroPackageError(F::document_count_mismatch, DATA_MEMBER);
    }
    return document;
}

// The digest the workbook's hidden baseline sheet names: column B of the
// first row whose column A is "baseline_sha256".
std::string workbook_baseline_digest(std::string_view workbook) {
    // Opens the workbook a second time under its own ZIP policy, apart from the full read. The
    // first row whose column A holds the marker wins, because the early return skips every later
    // row; a missing or non-text column B gives an empty digest, which then fails the hex check.
    XlsxWorkbook book = XlsxWorkbook::open(workbook, workbook_zip_policy());
    const SheetInfo* sheet = book.find(SHEET_BASELINE);
    if (sheet == nullptr) throw std::runtime_error("the workbook has no baseline sheet");
    std::optional<std::string> digest;
    book.for_each_row(*sheet, [&digest](const Row& row) {
        if (digest) return;
        const Cell* a = nullptr;
        const Cell* b = nullptr;
        for (const Cell& cell : row.cells) {
            if (cell.column == 1) a = &cell;
            if (cell.column == 2) b = &cell;
        }
        if (a == nullptr || a->value.type != CellType::text || a->value.text != "baseline_sha256") {
            return;
        }
        digest = b != nullptr && b->value.type == CellType::text ? b->value.text : std::string();
    });
    // Only exactly 64 lowercase hex characters pass, so an uppercase digest is refused here rather
    // than compared.
    const bool hex = digest && digest->size() == 64 &&
                     digest->find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex) throw std::runtime_error("the baseline sheet names no SHA-256 digest");
    return *digest;
}

}  // namespace

// The manifest's size and SHA-256 vouch for data.json, and the canonical document is built from
// it. If the workbook also matches the manifest, it is unedited and the canonical document is
// returned. Otherwise the workbook's own reading is the result, but only when its baseline sheet
// names this data.json's hash.
RoundTripDocument QuenvarroPackageCodec::read_bytes(std::string_view source,
                                                    const ProgressCallback& progress) const {
    check_package_size(source);
    const Members members = unpack(source);
    const Manifest manifest = read_manifest(members.manifest);
    if (static_cast<std::int64_t>(members.data.size()) != manifest.data.size) {
        throw QuenvarroPackageError(F::canonical_size_mismatch, DATA_MEMBER);
    }
    const std::string data_digest = sha256_hex(members.data);
    if (data_digest != manifest.data.sha256) {
        throw QuenvarroPackageError(F::canonical_hash_mismatch, DATA_MEMBER);
    }
    RoundTripDocument document = read_canonical_document(members.data, manifest);
    // The size is compared first, so the workbook is only hashed when the sizes agree.
    if (static_cast<std::int64_t>(members.workbook.size()) == manifest.workbook.size &&
        sha256_hex(members.workbook) == manifest.workbook.sha256) {
        report_progress(progress, 1.0, "Paket okundu");
        return document;
    }
    // The user edited the workbook: it must be an edit of this very data.
    RoundTripDocument edited;
    std::string baseline;
    try {
        // Errors from both the workbook read and the digest lookup become workbook_invalid, with
        // the original message.
        edited = workbook_codec_.read_bytes(members.workbook, scaled_progress(progress, 0.1, 1.0));
        baseline = workbook_baseline_digest(members.workbook);
    } catch (const std::exception& e) {
        throw QuenvarroPackageError(F::workbook_invalid, WORKBOOK_MEMBER, e.what());
    }
    if (baseline != data_digest) {
        throw QuenvarroPackageError(F::workbook_baseline_mismatch, WORKBOOK_MEMBER);
    }
    // The workbook takes the document's schema as the user left it; a
    // document of another schema would be accepted here and then refused
    // when its own package is read back.
    if (edited.schema != DOCUMENT_SCHEMA) {
        throw QuenvarroPackageError(F::document_schema_unsupported, WORKBOOK_MEMBER);
    }
    return edited;
}

RoundTripDocument QuenvarroPackageCodec::read(const std::filesystem::path& source,
                                              const ProgressCallback& progress) const {
    // The file is read under the package size cap, and read_bytes then does all the checking.
    return read_bytes(read_package_file(source), progress);
}

}  // namespace qv::roundtrip
