/*
 * Builds the texts of the round-trip error types and raises a validation error when any issue is
 * an error.
 */
#include "roundtrip/document/errors.h"

#include <algorithm>

namespace qv::roundtrip {

namespace {

// Counts error issues only, skipping warnings, and lists each error code once in order of first
// appearance: errors A, B, A give "3 blocking validation issue(s) [A,B]".
std::string validation_text(const std::vector<RoundTripIssue>& issues) {
    std::size_t errors = 0;
    std::vector<std::string_view> codes;
    for (const RoundTripIssue& issue : issues) {
        if (!issue.is_error()) continue;
        ++errors;
        if (std::find(codes.begin(), codes.end(), issue.code) == codes.end())
            codes.push_back(issue.code);
    }
    std::string text =
        "Round-trip document has " + std::to_string(errors) + " blocking validation issue(s)";
    // With no errors the bracketed list is left out.
    if (!codes.empty()) {
        text += " [";
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (i > 0) text += ',';
            text += codes[i];
        }
        text += ']';
    }
    return text;
}

}  // namespace

RoundTripValidationError::RoundTripValidationError(std::vector<RoundTripIssue> issues)
    : ValueError(validation_text(issues)), issues_(std::move(issues)) {}

// The text, the code and the message all come from the code's row, so the text reads "name:
// message"; the cause is stored apart and never joins the text.
RoundTripImportError::RoundTripImportError(RoundTripCode code, std::string cause)
    : ValueError(std::string(code_row(code).name) + ": " + std::string(code_row(code).message)),
      code_(code_row(code).name),
      message_(code_row(code).message),
      cause_(std::move(cause)) {}

void raise_for_errors(const std::vector<RoundTripIssue>& issues) {
    // The error receives the full list, warnings included.
    if (std::any_of(issues.begin(), issues.end(),
                    [](const RoundTripIssue& issue) { return issue.is_error(); }))
        throw RoundTripValidationError(issues);
}

}  // namespace qv::roundtrip
