/*
 * Writes each package file into the staged folder and, when an archive is kept, adds the same file
 * to it under the folder's own name. Callers add or copy files, then commit, then write the
 * archive.
 */
#include "transfer/package_builder.h"

#include <stdexcept>

#include "core/fs/files.h"

namespace qv::handoff {

PackageBuilder::PackageBuilder(const std::filesystem::path& folder, bool with_archive)
    : folder_(folder), prefix_(fs::path_text(folder.filename()) + "/") {
    if (with_archive) archive_.emplace();
}

void PackageBuilder::add(std::string_view relative, std::string_view bytes,
                         std::shared_ptr<const zip::EntryData> entry) {
    folder_.write_file(fs::path_from_text(relative), bytes);
    add_entry(relative, bytes, std::move(entry));
}

void PackageBuilder::copy(const std::filesystem::path& from, std::string_view relative,
                          std::shared_ptr<const zip::EntryData> entry) {
    // copy passes no bytes to add_entry, so without a ready entry the archive would get an empty
    // file.
    if (archive_ && !entry) throw std::logic_error("a copied file needs its archive entry");
    folder_.copy_file(from, fs::path_from_text(relative));
    add_entry(relative, {}, std::move(entry));
}

void PackageBuilder::add_entry(std::string_view relative, std::string_view bytes,
                               std::shared_ptr<const zip::EntryData> entry) {
    if (!archive_) return;
    std::string name = prefix_ + std::string(relative);
    if (entry) {
        archive_->add(std::move(name), std::move(entry));
    } else {
        archive_->add(std::move(name), bytes);
    }
}

// Does nothing when the builder was made without an archive.
void PackageBuilder::write_archive(const std::filesystem::path& path) const {
    if (archive_) archive_->write_file(path);
}

}  // namespace qv::handoff
