#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs/staged_folder.h"
#include "core/zip/zip_writer.h"

namespace qv::handoff {

// One target's package while it is written: a folder built beside its final
// place, and the archive of the same files, whose entries are named
// "<folder name>/<path in the folder>" in the order the files are written.
class PackageBuilder {
  public:
    // `with_archive`: keep the archive's entries too.
    PackageBuilder(const std::filesystem::path& folder, bool with_archive);

    // Writes a file at `relative` ("/" between steps); the archive entry is
    // compressed here unless it comes ready made.
    void add(std::string_view relative, std::string_view bytes,
             std::shared_ptr<const zip::EntryData> entry = nullptr);
    // The same with a copy of a file written before (whose entry is ready).
    void copy(const std::filesystem::path& from, std::string_view relative,
              std::shared_ptr<const zip::EntryData> entry);

    // Renames the folder into place.
    void commit() { folder_.commit(); }
    // Writes the archive (after commit) through the atomic file writer.
    void write_archive(const std::filesystem::path& path) const;

  private:
    void add_entry(std::string_view relative, std::string_view bytes,
                   std::shared_ptr<const zip::EntryData> entry);

    fs::StagedFolder folder_;
    std::string prefix_;
    std::optional<zip::ZipWriter> archive_;
};

}  // namespace qv::handoff
