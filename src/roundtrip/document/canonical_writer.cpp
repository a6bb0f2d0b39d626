#include "roundtrip/document/canonical_writer.h"

#include "core/fs/files.h"
#include "core/json/write.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/limits.h"
#include "roundtrip/document/staging.h"

namespace qv::roundtrip {

std::string canonical_json(const RoundTripDocument& document) {
    return json::write_canonical(document.to_dict());
}

std::filesystem::path export_json(const std::filesystem::path& path,
                                  const RoundTripDocument& document,
                                  const ProgressCallback& progress) {
    report_progress(progress, 0.1, "Belge doğrulanıyor…");
    const RoundTripDocument staged = validated_clone(document);
    report_progress(progress, 0.6, "JSON yazılıyor…");
    const std::string bytes = canonical_json(staged);
    if (bytes.size() > MAX_JSON_BYTES)
        throw RoundTripValidationError(
            {RoundTripIssue(RoundTripCode::JSON_BYTE_LIMIT, "document")});
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    fs::write_file_atomic(path, bytes);
    report_progress(progress, 1.0, "JSON hazır");
    return path;
}

}  // namespace qv::roundtrip
