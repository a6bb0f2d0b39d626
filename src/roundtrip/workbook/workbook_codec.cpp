/*
 * Hands each codec call unchanged to the matching free function of the workbook writer or reader,
 * passing the progress callback through. The class holds no state, so calls on one instance do not
 * affect each other.
 */
#include "roundtrip/workbook/workbook_codec.h"

#include "roundtrip/workbook/workbook_reader.h"
#include "roundtrip/workbook/workbook_writer.h"

namespace qv::roundtrip {

std::filesystem::path RoundTripWorkbookCodec::write(const RoundTripDocument& document,
                                                    const std::filesystem::path& target,
                                                    const WorkbookProgress& progress) const {
    return write_workbook(document, target, progress);
}

std::string RoundTripWorkbookCodec::write_bytes(const RoundTripDocument& document,
                                                const WorkbookProgress& progress) const {
    return write_workbook_bytes(document, progress);
}

// read and read_bytes differ only in their source: a file path, or the workbook's bytes in memory.
RoundTripDocument RoundTripWorkbookCodec::read(const std::filesystem::path& source,
                                               const WorkbookProgress& progress) const {
    return read_workbook(source, progress);
}

RoundTripDocument RoundTripWorkbookCodec::read_bytes(std::string_view source,
                                                     const WorkbookProgress& progress) const {
    return read_workbook_bytes(source, progress);
}

}  // namespace qv::roundtrip
