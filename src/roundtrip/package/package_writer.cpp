// Writing a package: QuenvarroPackageCodec::write and write_bytes.
#include <chrono>

#include "core/fs/files.h"
#include "core/ids/local_time.h"
#include "core/json/write.h"
#include "core/zip/zip_writer.h"
#include "roundtrip/package/package_codec.h"
#include "roundtrip/package/package_error.h"
#include "roundtrip/package/package_limits.h"
#include "roundtrip/package/package_manifest.h"

namespace qv::roundtrip {

namespace {

using F = PackageFault;

// The one form of a package's headers: version 2.0 everywhere, the host
// system of the writer, plain ASCII names (no UTF-8 flag), the local time
// of writing and owner-only permission bits.
zip::HeaderStyle package_header_style() {
    const LocalTime now = local_time(std::chrono::system_clock::now());
    zip::HeaderStyle style;
    style.utf8_names = false;
    style.version = 20;
#ifdef _WIN32
    style.host_system = 0;
#else
    style.host_system = 3;
#endif
    // MS-DOS time has two-second steps and starts in 1980.
    const int year = std::max(now.year, 1980);
    style.dos_time =
        static_cast<std::uint16_t>((now.hour << 11) | (now.minute << 5) | (now.second / 2));
    style.dos_date = static_cast<std::uint16_t>(((year - 1980) << 9) | (now.month << 5) | now.day);
    style.external_attributes = 0600u << 16;
    return style;
}

void validate_output_sizes(std::string_view data, std::string_view workbook) {
    if (data.size() > MAX_MEMBER_BYTES)
        throw QuenvarroPackageError(F::member_too_large, DATA_MEMBER);
    if (workbook.size() > MAX_MEMBER_BYTES) {
        throw QuenvarroPackageError(F::member_too_large, WORKBOOK_MEMBER);
    }
    if (data.size() + workbook.size() > MAX_TOTAL_UNCOMPRESSED) {
        throw QuenvarroPackageError(F::total_too_large);
    }
}

zip::ZipWriter assemble(const RoundTripDocument& document, const RoundTripWorkbookCodec& codec,
                        const ProgressCallback& progress) {
    const json::Value payload = document.to_dict();
    const std::string data = json::write_canonical(payload);
    const std::string workbook = codec.write_bytes(document, scaled_progress(progress, 0, 0.9));
    report_progress(progress, 0.92, "Paket oluşturuluyor…");
    validate_output_sizes(data, workbook);
    const std::string manifest = json::write_canonical(build_manifest(payload, data, workbook));
    zip::ZipWriter archive(package_header_style());
    archive.add(std::string(MANIFEST_MEMBER), manifest, zip::Method::stored);
    archive.add(std::string(DATA_MEMBER), data, zip::Method::stored);
    archive.add(std::string(WORKBOOK_MEMBER), workbook, zip::Method::stored);
    if (archive.size() > MAX_PACKAGE_BYTES) throw QuenvarroPackageError(F::package_too_large);
    return archive;
}

}  // namespace

std::string QuenvarroPackageCodec::write_bytes(const RoundTripDocument& document,
                                               const ProgressCallback& progress) const {
    const std::string bytes = assemble(document, workbook_codec_, progress).bytes();
    report_progress(progress, 1.0, "Paket hazır");
    return bytes;
}

std::filesystem::path QuenvarroPackageCodec::write(const RoundTripDocument& document,
                                                   const std::filesystem::path& target,
                                                   const ProgressCallback& progress) const {
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    const zip::ZipWriter archive = assemble(document, workbook_codec_, progress);
    // Forced to disk before the rename: a crash right after must not leave
    // an empty package where the previous one stood.
    archive.write_file(target, fs::FileAccess::usual);
    report_progress(progress, 1.0, "Paket hazır");
    return target;
}

}  // namespace qv::roundtrip
