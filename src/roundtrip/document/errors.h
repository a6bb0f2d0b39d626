#pragma once

#include <string>
#include <vector>

#include "core/errors.h"
#include "roundtrip/document/codes.h"
#include "roundtrip/document/issue.h"

namespace qv::roundtrip {

// A document that validation refused, with all its issues (warnings
// included, in their order). Its text counts the errors and lists their
// distinct codes: "Round-trip document has 3 blocking validation issue(s)
// [INVALID_MESSAGE_ROLE,DUPLICATE_RECORD_UID]".
class RoundTripValidationError : public ValueError {
  public:
    explicit RoundTripValidationError(std::vector<RoundTripIssue> issues);
    const std::vector<RoundTripIssue>& issues() const noexcept { return issues_; }

  private:
    std::vector<RoundTripIssue> issues_;
};

// A file that cannot be read as a document. Its text is "CODE: message";
// `cause` says what went wrong underneath (a parser's message with its
// place, an operating system's error), for the curious reader.
class RoundTripImportError : public ValueError {
  public:
    explicit RoundTripImportError(RoundTripCode code, std::string cause = {});
    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const std::string& cause() const noexcept { return cause_; }

  private:
    std::string code_;
    std::string message_;
    std::string cause_;
};

// Throws RoundTripValidationError with all the issues when one is an error.
void raise_for_errors(const std::vector<RoundTripIssue>& issues);

}  // namespace qv::roundtrip
