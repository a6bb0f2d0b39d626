#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/models/detected_tool.h"
#include "discovery/extraction/file_status.h"
#include "discovery/formats/format_reader.h"

namespace qv::discovery::formats {

class ShapeProbe;

// The readers of the concrete formats, asked in turn whether they know a
// file; the first that does reads it. A file none of them knows is left to
// the generic rules, exactly as they read it.
class FormatRegistry {
  public:
    FormatRegistry();
    ~FormatRegistry();
    FormatRegistry(const FormatRegistry&) = delete;
    FormatRegistry& operator=(const FormatRegistry&) = delete;

    // The registry of every shipped reader.
    static const FormatRegistry& shipped();

    // The source `path` belongs to, when a reader knows it. Reads the file's
    // first ShapeProbe::HEAD_BYTES only.
    std::optional<Source> recognise(const std::filesystem::path& path) const;
    std::optional<Source> recognise(const ShapeProbe& probe) const;

    const std::vector<std::unique_ptr<FormatReader>>& readers() const noexcept { return readers_; }

  private:
    std::vector<std::unique_ptr<FormatReader>> readers_;
};

// What the discovery cache compares for a source: a file's own status, or
// for several files the newest modification time and their total size.
// None when no file of the source can be read.
std::optional<FileStatus> source_status(const Source& source);

// The tool a source picked by hand is attributed to.
DetectedTool attributed_tool(const Source& source);

// The text that identifies a path in the sets of a walk: absolute, lexically
// normal, case-folded.
std::string path_key(const std::filesystem::path& path);

}  // namespace qv::discovery::formats
