#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "core/fs/files.h"
#include "core/json/write.h"
#include "roundtrip/document/canonical_reader.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/validation.h"

// `quenvarro roundtrip ...`: the round-trip document from the command line.
// Each subcommand is one function below that registers itself on the group.
namespace qv::cli {

namespace {

namespace stdfs = std::filesystem;

void print_error(std::string_view text) {
    std::fprintf(stderr, "quenvarro: %.*s\n", static_cast<int>(text.size()), text.data());
}

// Reads a canonical JSON file; a file that cannot be read is reported as
// "CODE: message", with what went wrong underneath on a line of its own.
RoundTripDocument read_or_exit(const stdfs::path& path) {
    try {
        return roundtrip::read_canonical_json(path);
    } catch (const roundtrip::RoundTripImportError& e) {
        print_error(e.what());
        if (!e.cause().empty()) print_error(fs::path_text(path) + ": " + e.cause());
        throw ExitCode{2};
    } catch (const roundtrip::RoundTripValidationError& e) {
        for (const roundtrip::RoundTripIssue& issue : e.issues())
            print_error(issue.code + ": " + issue.message);
        throw ExitCode{2};
    }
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

}  // namespace

void add_roundtrip_command(CLI::App& app) {
    auto* group = app.add_subcommand("roundtrip", "Check and compare round-trip documents");
    group->require_subcommand(1);
    add_check(*group);
    add_diff(*group);
}

}  // namespace qv::cli
