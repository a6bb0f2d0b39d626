/*
 * Two small tests on formula cells: whether a formula element's attributes mark it as nothing more
 * than a plain formula, and whether a boolean cell's formula is only a literal TRUE() or FALSE()
 * that matches its cached value.
 */
#include "roundtrip/workbook/ooxml.h"

namespace qv::roundtrip::ooxml {

bool plain_formula_attributes(const xml::Attributes& attributes) noexcept {
    for (std::size_t i = 0, n = attributes.size(); i < n; ++i) {
        const xml::Name name = attributes.name(i);
        const std::string_view value = attributes.value(i);
        // Each attribute must be the unnamespaced aca with value "false" or "0". Any other name,
        // any namespace, or aca="1" rejects the element. With no attributes the loop never runs
        // and the result is true.
        if (!name.ns.empty() || name.local != "aca" || (value != "false" && value != "0")) {
            return false;
        }
    }
    return true;
}

std::optional<bool> boolean_literal_formula(std::string_view cell_type, std::string_view formula,
                                            std::string_view cached) noexcept {
    if (cell_type != "b") return std::nullopt;
    // Comparisons are exact, so "TRUE()" with cached "0", or "true()", gives nullopt and the cell
    // counts as a formula.
    if (formula == "TRUE()" && cached == "1") return true;
    if (formula == "FALSE()" && cached == "0") return false;
    return std::nullopt;
}

}  // namespace qv::roundtrip::ooxml
