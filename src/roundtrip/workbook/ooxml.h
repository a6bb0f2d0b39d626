#pragma once

#include <optional>
#include <string_view>

#include "core/xml/xml_parser.h"

// Names of Office Open XML and the few rules on them that the preflight and
// the cell reader share.
namespace qv::roundtrip::ooxml {

inline constexpr std::string_view SPREADSHEET_NS =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view PACKAGE_RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view CONTENT_TYPES_NS =
    "http://schemas.openxmlformats.org/package/2006/content-types";

inline constexpr std::string_view REL_OFFICE_DOCUMENT =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view REL_EXTENDED_PROPERTIES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr std::string_view REL_CUSTOM_PROPERTIES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
inline constexpr std::string_view REL_CORE_PROPERTIES =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view REL_WORKSHEET =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view REL_STYLES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view REL_THEME =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr std::string_view REL_SHARED_STRINGS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view REL_DRAWING =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

// A formula element that only says "this is a plain formula": no
// attributes, or LibreOffice's aca="false".
bool plain_formula_attributes(const xml::Attributes& attributes) noexcept;

// LibreOffice writes every boolean cell as the formula TRUE() or FALSE()
// with its cached value. Such a cell (type "b", formula exactly TRUE() with
// cached 1, or FALSE() with cached 0) is the boolean literal; anything else
// is a formula.
std::optional<bool> boolean_literal_formula(std::string_view cell_type, std::string_view formula,
                                            std::string_view cached) noexcept;

}  // namespace qv::roundtrip::ooxml
