#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/zip/zip_reader.h"

// The raw checks of a .quenvarro package: the one narrow ZIP form our writer
// makes (plus Deflate), through the program's one raw ZIP reader, with the
// package's own rules for names and members. Every refusal is a
// QuenvarroPackageError with its code.
namespace qv::roundtrip {

// The package's bytes from a file: PACKAGE_TOO_LARGE beyond
// MAX_PACKAGE_BYTES (by the reported size and by the bytes read),
// PACKAGE_READ_FAILED when the system cannot read it.
std::string read_package_file(const std::filesystem::path& path);
// PACKAGE_TOO_LARGE for bytes beyond MAX_PACKAGE_BYTES.
void check_package_size(std::string_view bytes);

// The ZIP policy of a package: strict layout, at most MAX_MEMBERS entries,
// the member, total and ratio limits.
zip::Policy package_zip_policy();

// The whole raw preflight: structure, names (safe paths, NFC, no duplicates
// or case-fold collisions, no special files), sizes, exactly the three
// allowed members, contiguous layout. The archive refers to `bytes`, which
// the caller keeps alive.
zip::Archive preflight_package(std::string_view bytes);

// Inflates one member under the running limits of the archive (shared by
// all members read from it) and checks its size and CRC-32.
std::string inflate_package_member(zip::Archive& archive, std::string_view name);

// Whether a member name is a safe relative path on every system: not
// empty, no control characters, not absolute or drive-qualified, no empty,
// "." or ".." step (with "\" read as "/"), no step that ends in a dot or a
// blank or holds a colon, no Windows device name.
bool is_safe_member_path(std::string_view name);

}  // namespace qv::roundtrip
