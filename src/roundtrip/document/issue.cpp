/*
 * Builds each issue from its code's table row and gathers issues into an error list and a warning
 * list, each capped at MAX_ISSUES. result() hands back the errors first and fills the room that is
 * left with warnings.
 */
#include "roundtrip/document/issue.h"

#include <algorithm>
#include <iterator>

#include "roundtrip/document/limits.h"

namespace qv::roundtrip {

RoundTripIssue::RoundTripIssue(RoundTripCode what, std::string where)
    : code(code_row(what).name),
      severity(severity_name(code_row(what).severity)),
      message(code_row(what).message),
      location(std::move(where)) {}

void IssueCollector::add(RoundTripCode code, std::string location) {
    std::vector<RoundTripIssue>& list =
        code_row(code).severity == Severity::error ? errors_ : warnings_;
    if (list.size() < MAX_ISSUES) list.emplace_back(code, std::move(location));
}

// Only errors count here, so a document with many warnings is still validated to the end.
bool IssueCollector::full() const noexcept { return errors_.size() >= MAX_ISSUES; }

std::vector<RoundTripIssue> IssueCollector::result() && {
    std::vector<RoundTripIssue> out = std::move(errors_);
    // Example: 30 errors leave room for 70 warnings, and 100 errors leave none.
    const std::size_t room = MAX_ISSUES - std::min(out.size(), MAX_ISSUES);
    const std::size_t taken = std::min(room, warnings_.size());
    out.insert(out.end(), std::make_move_iterator(warnings_.begin()),
               std::make_move_iterator(warnings_.begin() + static_cast<std::ptrdiff_t>(taken)));
    return out;
}

}  // namespace qv::roundtrip
