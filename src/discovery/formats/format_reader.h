#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

namespace qv::discovery::formats {

class FormatReader;
class ShapeProbe;

// The catalog tool whose files a format is: files of the format picked by
// hand are attributed to it.
struct ToolRef {
    std::string_view id;
    std::string_view name;
};

// One unit a reader turns into conversations: a history file, or the files
// that together keep one session.
struct Source {
    const FormatReader* reader = nullptr;
    // The file read, or the file or folder that stands for a session kept in
    // several files. The conversations' source_path and the source's key in
    // the discovery cache.
    std::filesystem::path path;
    // Every file of the source (`path` among them when it is a file), so
    // that a walk meeting one of them again skips it. Bounded by the reader.
    std::vector<std::filesystem::path> files;
};

// Reads one concrete format of one tool (or of a family of tools sharing
// it). A reader recognises its format from a file's content (keys, event
// types; the file's name only together with them) and never throws for a
// damaged file: what cannot be read is skipped.
class FormatReader {
  public:
    virtual ~FormatReader() = default;

    // The name in each conversation's metadata "format".
    virtual std::string_view format() const = 0;

    // The path of the source the probed file belongs to (the file itself for
    // a format kept in one file); none when the file is not of this format.
    virtual std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const = 0;

    // The files of the source at `path`: by default the file itself.
    virtual std::vector<std::filesystem::path> files(const std::filesystem::path& path) const;

    // The tool the source belongs to when it is imported by hand.
    virtual ToolRef tool(const std::filesystem::path& path) const = 0;

    // Whether the format is read this way only for the reader's own tool: a
    // folder another tool shares (an IDE's configuration holds its plugins'
    // files) is read by the generic rules for that other tool.
    virtual bool own_tool_only() const { return false; }

    // The source's conversations, attributed to `tool`: one per session it
    // holds, none when nothing in it can be read.
    virtual std::vector<Conversation> read(const Source& source,
                                           const DetectedTool& tool) const = 0;
};

}  // namespace qv::discovery::formats
