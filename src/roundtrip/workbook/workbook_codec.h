#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/models/roundtrip_document.h"
#include "roundtrip/workbook/workbook_layout.h"

namespace qv::roundtrip {

// The editable workbook "quenvarro.workbook.v1": seven visible sheets a
// person edits in any spreadsheet program and a hidden, digest-protected
// baseline the edits are laid over when the workbook comes back. Holds no
// state; see workbook_writer.h and workbook_reader.h for the rules.
class RoundTripWorkbookCodec {
  public:
    std::filesystem::path write(const RoundTripDocument& document,
                                const std::filesystem::path& target,
                                const WorkbookProgress& progress = {}) const;
    std::string write_bytes(const RoundTripDocument& document,
                            const WorkbookProgress& progress = {}) const;

    RoundTripDocument read(const std::filesystem::path& source,
                           const WorkbookProgress& progress = {}) const;
    RoundTripDocument read_bytes(std::string_view source,
                                 const WorkbookProgress& progress = {}) const;
};

}  // namespace qv::roundtrip
