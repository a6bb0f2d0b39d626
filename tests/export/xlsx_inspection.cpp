/*
 * Helpers that let the export tests see workbooks as outside readers do: openpyxl run by the
 * system Python through a fixture script, and Python's zipfile for raw package parts. A missing
 * tool gives nullopt or an empty string so callers can skip, while a reader that runs but fails
 * records a gtest failure and still returns a value. sheet_of and cell_of walk the openpyxl JSON
 * and return a shared null value at any missing level, so lookups chain without separate checks.
 */
#include "export/xlsx_inspection.h"

#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "support/test_support.h"

namespace qv::test {

namespace {

// Debian's openpyxl belongs to the system's Python.
const std::filesystem::path SYSTEM_PYTHON = "/usr/bin/python3";

bool has_openpyxl() {
    // The import check runs once per process; the static keeps its result for every later call.
    static const bool found = run_command(SYSTEM_PYTHON, {"-c", "import openpyxl"}).exit_code == 0;
    return found;
}

}  // namespace

std::optional<json::Value> inspect_with_openpyxl(const std::filesystem::path& workbook) {
    if (!has_openpyxl()) return std::nullopt;
    const CommandResult run =
        run_command(SYSTEM_PYTHON, {fixture("export/inspect_xlsx.py").string(), workbook.string()});
    // EXPECT rather than ASSERT, so a failed run is recorded and the function still goes on to
    // return something.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto parsed = json::parse(run.out);
    EXPECT_TRUE(parsed.ok()) << run.out.substr(0, 500);
    // Unparsable output gives an empty object, not nullopt, so the caller does not skip; the
    // failure is already recorded and every later lookup finds nothing.
    if (!parsed.ok()) return json::Value(json::Object{});
    return std::move(parsed).value();
}

std::string openpyxl_missing_message() {
    return "python3-openpyxl is not installed (scripts/install-deps.sh installs it); skipping";
}

std::string workbook_part(const std::filesystem::path& workbook, std::string_view name) {
    const auto zip = read_zip_with_python(workbook);
    // Without Python this returns empty, the same as a part that is not in the package.
    if (!zip) return {};
    EXPECT_EQ(zip->error, "");
    for (const PythonZipEntry& entry : zip->entries) {
        if (entry.name == name) return entry.data;
    }
    return {};
}

json::Value json_of(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    // On failure a default Value is returned after the failure is recorded.
    return parsed.ok() ? std::move(parsed).value() : json::Value();
}

const json::Value& sheet_of(const json::Value& inspection, std::string_view sheet) {
    // Results are returned by reference, so a missing sheet points at this static null instead of
    // a temporary.
    static const json::Value none;
    const json::Value* info = inspection.find("info");
    if (info == nullptr) return none;
    const json::Value* found = info->find(sheet);
    return found == nullptr ? none : *found;
}

const json::Value& cell_of(const json::Value& inspection, std::string_view sheet,
                           std::string_view cell) {
    static const json::Value none;
    // A missing info key or sheet gives the shared null through sheet_of, and a missing cells key
    // or cell gives null here too.
    const json::Value* cells = sheet_of(inspection, sheet).find("cells");
    if (cells == nullptr) return none;
    const json::Value* found = cells->find(cell);
    return found == nullptr ? none : *found;
}

}  // namespace qv::test
