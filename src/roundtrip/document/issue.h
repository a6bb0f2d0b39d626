#pragma once

#include <string>
#include <vector>

#include "roundtrip/document/codes.h"

namespace qv::roundtrip {

// One finding of validation: a code, its severity, its fixed message and
// where it was found ("conversations[3].messages[7].role", "document", ...).
// It never carries a value from the document.
struct RoundTripIssue {
    std::string code;
    std::string severity;
    std::string message;
    std::string location;

    RoundTripIssue() = default;
    RoundTripIssue(RoundTripCode what, std::string where);

    bool is_error() const noexcept { return severity == "error"; }

    friend bool operator==(const RoundTripIssue&, const RoundTripIssue&) = default;
};

// Gathers the issues of one validation run: at most MAX_ISSUES errors and
// MAX_ISSUES warnings (more are dropped); full once it holds MAX_ISSUES
// errors.
class IssueCollector {
  public:
    void add(RoundTripCode code, std::string location);
    bool full() const noexcept;
    bool has_errors() const noexcept { return !errors_.empty(); }
    // The errors in the order found, then as many warnings as fit under
    // MAX_ISSUES in all.
    std::vector<RoundTripIssue> result() &&;

  private:
    std::vector<RoundTripIssue> errors_;
    std::vector<RoundTripIssue> warnings_;
};

}  // namespace qv::roundtrip
