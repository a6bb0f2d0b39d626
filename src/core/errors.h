#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Invalid input to a record or a service; the message names the place.
class ValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value of the wrong kind where a record cannot convert it (a missing
// required field, a whole number that is no number).
class TypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace qv
