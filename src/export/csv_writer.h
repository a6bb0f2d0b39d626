#pragma once

#include <string>
#include <string_view>

#include "core/json/value.h"

namespace qv::exports {

// Records in the CSV dialect of the program's exports, appended to a text:
// comma between fields; a field is quoted only when it holds a comma, a
// quote, a carriage return or a line feed, with its quotes doubled; every
// record ends with CR LF. Numbers are written in decimal (fractions in
// their shortest form), booleans as True and False.
class CsvWriter {
  public:
    explicit CsvWriter(std::string& out) : out_(out) {}

    CsvWriter& field(std::string_view text);
    // A cell from csv_cell(): text, number or boolean.
    CsvWriter& value(const json::Value& cell);
    void end_record();

  private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace qv::exports
