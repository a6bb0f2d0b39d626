#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/cli/conversation_input.h"
#include "core/fs/files.h"
#include "core/json/write.h"
#include "discovery/catalog/catalog.h"
#include "discovery/detection/installed_tool_detector.h"
#include "export/export_service.h"
#include "roundtrip/document/canonical_reader.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/import_modes.h"
#include "roundtrip/document/validation.h"
#include "roundtrip/package/package_error.h"
#include "roundtrip/roundtrip_service.h"
#include "roundtrip/workbook/workbook_error.h"
#include "transfer/transfer_log.h"

// `quenvarro roundtrip ...`: the round-trip document from the command line.
// Each subcommand is one function below that registers itself on the group.
namespace qv::cli {

namespace {

namespace stdfs = std::filesystem;

void print_error(std::string_view text) {
    std::fprintf(stderr, "quenvarro: %.*s\n", static_cast<int>(text.size()), text.data());
}

// Runs `read` on a round-trip file; a file that cannot be read ends the
// command with the reader's "CODE: message" (a package names its member, a
// workbook its cell) and what went wrong underneath on a line of its own.
template <class Read>
auto read_or_exit(const stdfs::path& path, const Read& read) -> decltype(read()) {
    const auto refuse = [&](const char* text, const std::string& cause) {
        print_error(text);
        if (!cause.empty()) print_error(fs::path_text(path) + ": " + cause);
        return ExitCode{2};
    };
    try {
        return read();
    } catch (const roundtrip::RoundTripImportError& e) {
        throw refuse(e.what(), e.cause());
    } catch (const roundtrip::QuenvarroPackageError& e) {
        throw refuse(e.what(), e.cause());
    } catch (const roundtrip::RoundTripWorkbookError& e) {
        throw refuse(e.what(), {});
    } catch (const roundtrip::RoundTripValidationError& e) {
        for (const roundtrip::RoundTripIssue& issue : e.issues())
            print_error(issue.code + ": " + issue.message);
        throw ExitCode{2};
    }
}

// A canonical JSON file, read strictly.
RoundTripDocument read_or_exit(const stdfs::path& path) {
    return read_or_exit(path, [&] { return roundtrip::read_canonical_json(path); });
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

// export json|xlsx|quenvarro OUT FILE...: the conversations of history
// files, the catalog's tools and the transfer log as a round-trip document.
void add_export(CLI::App& group) {
    auto* cmd = group.add_subcommand(
        "export", "Write the conversations of history files as a round-trip document");
    static std::string format;
    static std::string out;
    static std::vector<std::string> files;
    static std::string catalog_file;
    static bool no_mask = false;
    cmd->add_option("format", format, "Round-trip format")
        ->required()
        ->check(CLI::IsMember({"json", "xlsx", "quenvarro"}));
    cmd->add_option("out", out, "File to write (replaced when it exists)")->required();
    cmd->add_option("files", files, "History files, as `quenvarro read` takes them")
        ->required()
        ->check(CLI::ExistingFile);
    cmd->add_option("--catalog", catalog_file, "Catalog file to read instead of the shipped one");
    cmd->add_flag("--no-mask", no_mask, "Write secrets as they are instead of masking them");
    cmd->callback([] {
        const std::vector<Conversation> conversations = read_conversations(files, {}, catalog_file);
        InstalledToolDetector detector(load_catalog(catalog_file));
        const std::vector<DetectedTool> tools = detector.scan();
        const std::vector<TransferRecord> transfers = load_transfer_log();
        const stdfs::path path = fs::path_from_text(out);
        const ExportService service;
        try {
            if (format == "json") {
                service.export_roundtrip_json(path, conversations, tools, transfers, !no_mask);
            } else if (format == "xlsx") {
                service.export_roundtrip_workbook(path, conversations, tools, transfers, !no_mask);
            } else {
                service.export_quenvarro_package(path, conversations, tools, transfers, !no_mask);
            }
        } catch (const roundtrip::RoundTripValidationError& e) {
            print_error(e.what());
            for (const roundtrip::RoundTripIssue& issue : e.issues()) {
                if (issue.is_error())
                    print_error(issue.location + ": " + issue.code + ": " + issue.message);
            }
            throw ExitCode{2};
        }
        print_line(fs::path_text(path));
    });
}

// import IN [--against FILE] [--mode M] [--out OUT.json]: reads any
// round-trip format strictly and prints what the review would show.
void add_import(CLI::App& group) {
    auto* cmd = group.add_subcommand(
        "import", "Read a round-trip file strictly and print its issues and differences");
    static std::string in;
    static std::string against;
    static std::string mode = "replace";
    static std::string out;
    cmd->add_option("in", in, "The .json, .xlsx or .quenvarro file")->required();
    cmd->add_option("--against", against,
                    "The archive to compare with and apply to (any round-trip format)");
    cmd->add_option("--mode", mode, "How --out applies the import: replace, merge or copy")
        ->check(CLI::IsMember({"replace", "merge", "copy"}));
    cmd->add_option("--out", out, "Write the archive after applying the mode as canonical JSON");
    cmd->callback([] {
        const roundtrip::RoundTripService service;
        std::optional<RoundTripDocument> current;
        if (!against.empty()) {
            const stdfs::path path = fs::path_from_text(against);
            current = read_or_exit(path, [&] { return service.import_path(path).document; });
        }
        const stdfs::path path = fs::path_from_text(in);
        const roundtrip::RoundTripImportResult result = read_or_exit(
            path, [&] { return service.import_path(path, current ? &*current : nullptr); });
        const json::Value report = json::Object{
            {"source_kind", result.source_kind},
            {"redacted", result.redacted},
            {"lossy", result.lossy},
            {"issues", issues_json(result.issues)},
            {"diff", current ? result.diff.to_dict() : json::Value(json::Object{})},
        };
        print_line(json::write_indented(report, 2));
        if (out.empty()) return;
        try {
            const RoundTripDocument applied = roundtrip::apply_import_mode(
                current ? *current : RoundTripDocument(), result.document, mode);
            roundtrip::export_json(fs::path_from_text(out), applied);
        } catch (const roundtrip::RoundTripValidationError& e) {
            for (const roundtrip::RoundTripIssue& issue : e.issues()) {
                if (issue.is_error()) print_error(issue.code + ": " + issue.message);
            }
            throw ExitCode{2};
        }
    });
}

}  // namespace

void add_roundtrip_command(CLI::App& app) {
    auto* group =
        app.add_subcommand("roundtrip", "Check, compare, export and import round-trip documents");
    group->require_subcommand(1);
    add_check(*group);
    add_diff(*group);
    add_export(*group);
    add_import(*group);
}

}  // namespace qv::cli
