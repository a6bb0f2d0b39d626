#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command.h"
#include "core/fs/files.h"
#include "core/json/write.h"
#include "core/text/unicode.h"
#include "roundtrip/document/canonical_reader.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/staging.h"
#include "roundtrip/document/validation.h"
#include "roundtrip/workbook/workbook_codec.h"
#include "roundtrip/workbook/workbook_error.h"

// `quenvarro roundtrip ...`: the round-trip document from the command line.
// Each subcommand is one function below that registers itself on the group.
namespace qv::cli {

namespace {

namespace stdfs = std::filesystem;

void print_error(std::string_view text) {
    std::fprintf(stderr, "quenvarro: %.*s\n", static_cast<int>(text.size()), text.data());
}

// The files a document can live in, chosen by the file's case-folded
// suffix. A further carrier is one more row: its reader and its writer.
// Readers are strict (the first violation throws its coded error); writers
// leave the previous file whole whatever fails.
struct DocumentFormat {
    std::string_view suffix;
    RoundTripDocument (*read)(const stdfs::path& path);
    void (*write)(const RoundTripDocument& document, const stdfs::path& path);
};

constexpr std::array<DocumentFormat, 2> DOCUMENT_FORMATS{{
    {".json", [](const stdfs::path& path) { return roundtrip::read_canonical_json(path); },
     [](const RoundTripDocument& document, const stdfs::path& path) {
         (void)roundtrip::export_json(path, document);
     }},
    {".xlsx",
     [](const stdfs::path& path) { return roundtrip::RoundTripWorkbookCodec{}.read(path); },
     [](const RoundTripDocument& document, const stdfs::path& path) {
         (void)roundtrip::RoundTripWorkbookCodec{}.write(document, path);
     }},
}};

// The format of a path by its suffix; "UNSUPPORTED_FORMAT: ..." and exit 2
// for any other suffix.
const DocumentFormat& format_or_exit(const stdfs::path& path) {
    const std::string suffix = text::casefold(fs::path_text(path.extension()));
    for (const DocumentFormat& format : DOCUMENT_FORMATS) {
        if (format.suffix == suffix) return format;
    }
    const roundtrip::RoundTripImportError error(roundtrip::RoundTripCode::UNSUPPORTED_FORMAT);
    print_error(error.what());
    print_error(fs::path_text(path) + ": the file name ends in neither .json nor .xlsx");
    throw ExitCode{2};
}

// Runs a step that reads or writes a document; every refusal it raises is
// printed as "CODE: message" (a validation refusal with each error on a line
// of its own) and ends the program with exit code 2.
template <typename Step>
auto refused_with_code(const stdfs::path& path, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const roundtrip::RoundTripImportError& e) {
        print_error(e.what());
        if (!e.cause().empty()) print_error(fs::path_text(path) + ": " + e.cause());
        throw ExitCode{2};
    } catch (const roundtrip::RoundTripValidationError& e) {
        for (const roundtrip::RoundTripIssue& issue : e.issues()) {
            if (issue.is_error()) print_error(issue.code + ": " + issue.message);
        }
        throw ExitCode{2};
    } catch (const roundtrip::RoundTripWorkbookError& e) {
        print_error(e.what());
        throw ExitCode{2};
    }
}

// Reads a canonical JSON file; a file that cannot be read is reported as
// "CODE: message", with what went wrong underneath on a line of its own.
RoundTripDocument read_or_exit(const stdfs::path& path) {
    return refused_with_code(path, [&] { return roundtrip::read_canonical_json(path); });
}

json::Value issues_json(const std::vector<roundtrip::RoundTripIssue>& issues) {
    json::Array out;
    out.reserve(issues.size());
    for (const roundtrip::RoundTripIssue& issue : issues) {
        out.push_back(json::Object{{"code", issue.code},
                                   {"severity", issue.severity},
                                   {"message", issue.message},
                                   {"location", issue.location}});
    }
    return out;
}

// check FILE.json: reads the file strictly, validates it and prints its
// issues. Exit 0 when it can be imported; 2 with "CODE: message" when it is
// refused (unreadable, or with validation errors).
void add_check(CLI::App& group) {
    auto* cmd = group.add_subcommand(
        "check", "Read a canonical JSON document strictly, validate it and print its issues");
    static std::string file;
    cmd->add_option("FILE", file, "The canonical JSON file")->required();
    cmd->callback([] {
        const RoundTripDocument document = read_or_exit(fs::path_from_text(file));
        const std::vector<roundtrip::RoundTripIssue> issues =
            roundtrip::validate_document(document);
        print_line(json::write_indented(issues_json(issues), 2));
        for (const roundtrip::RoundTripIssue& issue : issues) {
            if (!issue.is_error()) continue;
            print_error(issue.code + ": " + issue.message);
            throw ExitCode{2};
        }
    });
}

// diff BEFORE.json AFTER.json: what importing AFTER over BEFORE would change.
void add_diff(CLI::App& group) {
    auto* cmd = group.add_subcommand(
        "diff", "Print what changes from one canonical JSON document to another");
    static std::string before;
    static std::string after;
    cmd->add_option("BEFORE", before, "The document as it was")->required();
    cmd->add_option("AFTER", after, "The document as it is now")->required();
    cmd->callback([] {
        const RoundTripDocument old_document = read_or_exit(fs::path_from_text(before));
        const RoundTripDocument new_document = read_or_exit(fs::path_from_text(after));
        print_line(json::write_indented(
            roundtrip::diff_documents(old_document, new_document).to_dict(), 2));
    });
}

// convert IN OUT: reads IN strictly in the format of its suffix, validates
// it and writes it in OUT's format. A refused IN writes nothing; OUT is
// replaced only once it is written in full.
void add_convert(CLI::App& group) {
    auto* cmd = group.add_subcommand(
        "convert", "Read a round-trip document strictly, validate it and write it in another form");
    static std::string input;
    static std::string output;
    cmd->add_option("IN", input, "The document to read (.json or .xlsx)")->required();
    cmd->add_option("OUT", output, "The file to write (.json or .xlsx)")->required();
    cmd->callback([] {
        const stdfs::path in = fs::path_from_text(input);
        const stdfs::path out = fs::path_from_text(output);
        const DocumentFormat& reader = format_or_exit(in);
        const DocumentFormat& writer = format_or_exit(out);
        // Staging validates (refusing a document with errors) and gives the
        // writers the same normalised copy an export would.
        const RoundTripDocument document =
            refused_with_code(in, [&] { return roundtrip::validated_clone(reader.read(in)); });
        refused_with_code(out, [&] { writer.write(document, out); });
    });
}

}  // namespace

void add_roundtrip_command(CLI::App& app) {
    auto* group =
        app.add_subcommand("roundtrip", "Check, compare and convert round-trip documents");
    group->require_subcommand(1);
    add_check(*group);
    add_diff(*group);
    add_convert(*group);
}

}  // namespace qv::cli
