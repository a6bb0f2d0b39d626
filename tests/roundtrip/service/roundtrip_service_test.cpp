// The round-trip service: documents built from live records, written in the
// three formats and read back into an import result; the export service's
// round-trip exports on top of it.
#include "roundtrip/roundtrip_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/json/write.h"
#include "export/export_service.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/sample_documents.h"
#include "roundtrip/document/validation.h"
#include "roundtrip/package/package_error.h"
#include "support/progress_recorder.h"
#include "support/test_support.h"

namespace qv::roundtrip {
namespace {

// Text shaped like a secret key, so masking recognises it; it is planted in one message and must
// come back replaced by a marker in every masked copy.
const std::string SECRET = "sk-aB3_aB3_aB3_aB3_aB3_aB3_";

// Collects the issue codes in the order they were reported, so a test can compare the whole list
// or search it for one code.
std::vector<std::string> codes_of(const std::vector<RoundTripIssue>& issues) {
    std::vector<std::string> codes;
    for (const RoundTripIssue& issue : issues) codes.push_back(issue.code);
    return codes;
}

// An empty set of records still yields a document; with masking on, both the redacted and lossy
// flags are set and validation reports only LOSSY_DOCUMENT, so that issue comes from the flag
// itself, while with masking off there is no issue at all.
TEST(RoundTripService, BuildsAValidatedDocumentMarkedAsMaskedOnlyWhenItIs) {
    const RoundTripService service;
    for (const bool mask : {true, false}) {
        SCOPED_TRACE(mask ? "masked" : "not masked");
        test::ProgressRecorder progress;
        const RoundTripDocument empty =
            service.build_document({}, {}, {}, mask, progress.callback());
        EXPECT_EQ(empty.redacted, mask);
        EXPECT_EQ(empty.lossy, mask);
        // A new document id of 32 characters is made even when there are no records.
        EXPECT_EQ(empty.document_id.size(), 32u);
        EXPECT_EQ(codes_of(validate_document(empty)),
                  mask ? std::vector<std::string>{"LOSSY_DOCUMENT"} : std::vector<std::string>{});
        // Building reports exactly two progress steps: validation starts at 0.05 and ends at 1.0.
        progress.expect({{0.05, "Belge doğrulanıyor…"}, {1.0, "Belge doğrulandı"}});
    }
}

TEST(RoundTripService, MasksSecretsInTheCopyAndLeavesTheRecordsAsTheyWere) {
    RoundTripDocument records = samples::valid_document();
    records.conversations[0].messages[0].content = "anahtar: " + SECRET;
    const RoundTripService service;
    // No mask argument is given here, yet the content comes back masked, so masking is the
    // default.
    const RoundTripDocument masked =
        service.build_document(records.conversations, records.tools, records.transfers);
    EXPECT_EQ(masked.conversations[0].messages[0].content, "anahtar: [MASKELENDİ:OPENAI_KEY]");
    // The records passed in still hold the secret, because masking works on a copy.
    EXPECT_EQ(records.conversations[0].messages[0].content, "anahtar: " + SECRET);
    // Tools hold nothing to mask and come through equal.
    EXPECT_EQ(masked.tools, records.tools);
    // The document gets an id of its own rather than reusing the sample's id.
    EXPECT_NE(masked.document_id, records.document_id);

    const RoundTripDocument plain =
        service.build_document(records.conversations, records.tools, records.transfers, false);
    EXPECT_EQ(plain.conversations[0].messages[0].content, "anahtar: " + SECRET);
}

TEST(RoundTripService, RecordsWithErrorsAreRefusedWithOrWithoutMasking) {
    RoundTripDocument records = samples::valid_document();
    // Setting the second message's index to 0 repeats the first message's index, which breaks the
    // order 0, 1, ...
    records.conversations[0].messages[1].index = 0;
    for (const bool mask : {true, false}) {
        SCOPED_TRACE(mask ? "masked" : "not masked");
        // The error is thrown before any document is returned, whether masked or not, and its
        // what() text names the issue code.
        try {
            (void)RoundTripService().build_document(records.conversations, {}, {}, mask);
            ADD_FAILURE() << "no error";
        } catch (const RoundTripValidationError& e) {
            const auto codes = codes_of(e.issues());
            EXPECT_NE(std::find(codes.begin(), codes.end(), "NONCONTIGUOUS_MESSAGE_ORDER"),
                      codes.end());
            EXPECT_NE(std::string(e.what()).find("NONCONTIGUOUS_MESSAGE_ORDER"), std::string::npos);
        }
    }
}

// What an applied import left in the archive stays in the next document:
// text masked once is never declared unmasked again.
TEST(RoundTripService, CarriedStateKeepsExtensionsAndTheMaskedFlags) {
    const RoundTripDocument records = samples::valid_document();
    CarriedState carried;
    carried.extensions.set("kaynak", "içe aktarım");
    carried.redacted = true;
    // The sixth argument is the carried state; mask is false and progress is left empty, so the
    // redacted flag can only come from what was carried.
    const RoundTripDocument next = RoundTripService().build_document(
        records.conversations, records.tools, records.transfers, false, {}, carried);
    EXPECT_TRUE(next.redacted);
    // A carried redacted flag also marks the new document lossy.
    EXPECT_TRUE(next.lossy);
    ASSERT_NE(next.extensions.find("kaynak"), nullptr);
    EXPECT_EQ(next.extensions.find("kaynak")->as_text(), "içe aktarım");

    // A carried lossy flag on its own does not make the document redacted.
    carried.redacted = false;
    carried.lossy = true;
    const RoundTripDocument lossy =
        RoundTripService().build_document(records.conversations, {}, {}, false, {}, carried);
    EXPECT_FALSE(lossy.redacted);
    EXPECT_TRUE(lossy.lossy);
}

// Each writer returns the path it was given. Reading the file back, with the written document as
// the current archive, gives an identical document, no issues and an empty diff.
TEST(RoundTripService, EachFormatIsWrittenAndReadBackToTheSameDocument) {
    test::TempDir dir;
    const RoundTripService service;
    const RoundTripDocument document = samples::valid_document();
    // One row per format: the file name, the source_kind the reader must report for it, and the
    // writer.
    struct Case {
        const char* file;
        const char* kind;
        std::function<std::filesystem::path(const std::filesystem::path&)> write;
    };
    const std::vector<Case> cases = {
        {"belge.quenvarro", "package",
         [&](const auto& p) { return service.export_package(p, document); }},
        {"belge.xlsx", "workbook",
         [&](const auto& p) { return service.export_workbook(p, document); }},
        {"belge.json", "json", [&](const auto& p) { return service.export_json(p, document); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = c.write(dir / c.file);
        EXPECT_EQ(path, dir / c.file);
        test::ProgressRecorder progress;
        const RoundTripImportResult result =
            service.import_path(path, &document, progress.callback());
        EXPECT_EQ(result.source_kind, c.kind);
        EXPECT_EQ(result.document, document);
        EXPECT_EQ(result.diff, RoundTripDiff{});
        // The streamed text is evaluated only when the check fails, that is when issues is
        // non-empty, so front() is valid then.
        EXPECT_TRUE(result.issues.empty()) << result.issues.front().code;
        ASSERT_GE(progress.steps.size(), 3u);
        // The last three steps belong to validation, diff and completion; every step before them
        // belongs to reading.
        const auto tail = test::ProgressSteps(progress.steps.end() - 3, progress.steps.end());
        EXPECT_EQ(tail, (test::ProgressSteps{{0.75, "İçe aktarım doğrulanıyor…"},
                                             {0.9, "Fark hesaplanıyor…"},
                                             {1.0, "İçe aktarım okundu"}}));
        // Reading steps stay at or below 0.7, so they never pass the 0.75 where validation starts.
        for (std::size_t i = 0; i + 3 < progress.steps.size(); ++i) {
            EXPECT_LE(progress.steps[i].first, 0.7) << progress.steps[i].second;
        }
    }
}

TEST(RoundTripService, PackageExportProgressRunsFromValidationToTheFinishedPackage) {
    test::TempDir dir;
    test::ProgressRecorder progress;
    RoundTripService().export_package(dir / "belge.quenvarro", samples::valid_document(),
                                      progress.callback());
    ASSERT_GE(progress.steps.size(), 3u);
    // Validating the document is the first step, at 0.02.
    EXPECT_EQ(progress.steps.front(), std::make_pair(0.02, std::string("Belge doğrulanıyor…")));
    // The package writer's share starts at 0.15.
    EXPECT_GE(progress.steps[1].first, 0.15);
    EXPECT_EQ(progress.steps.back(), std::make_pair(1.0, std::string("Paket hazır")));
    // Progress never moves backwards across validation and packing.
    for (std::size_t i = 1; i < progress.steps.size(); ++i) {
        EXPECT_LE(progress.steps[i - 1].first, progress.steps[i].first) << progress.steps[i].second;
    }
    const auto packing =
        std::find_if(progress.steps.begin(), progress.steps.end(),
                     [](const auto& s) { return s.second == "Paket oluşturuluyor…"; });
    ASSERT_NE(packing, progress.steps.end());
    // The package writer's own steps are scaled into the 0.85 that remains after 0.15, so its
    // packing step at 0.92 lands at 0.15 + 0.92 × 0.85 = 0.932.
    EXPECT_DOUBLE_EQ(packing->first, 0.15 + 0.92 * 0.85);
}

TEST(RoundTripService, ImportReadsByTheCaseFoldedExtensionOnly) {
    test::TempDir dir;
    const RoundTripService service;
    const RoundTripDocument document = samples::valid_document();
    const auto upper = dir / "DATA.JSON";
    service.export_json(upper, document);
    // Without a current archive every record is new.
    const RoundTripImportResult result = service.import_path(upper);
    EXPECT_EQ(result.source_kind, "json");
    // The counts are those of the sample's records: two conversations holding three messages, one
    // tool and one transfer, all reported as added.
    EXPECT_EQ(result.diff.added_conversations, 2u);
    EXPECT_EQ(result.diff.added_messages, 3u);
    EXPECT_EQ(result.diff.added_tools, 1u);
    EXPECT_EQ(result.diff.added_transfers, 1u);

    // The file holds a valid document as JSON, yet the .txt name alone gets it refused, because
    // the format is chosen by the extension and not by the content.
    const auto text = dir.write("export.txt", json::write_canonical(document.to_dict()));
    try {
        (void)service.import_path(text);
        ADD_FAILURE() << "no error";
    } catch (const RoundTripImportError& e) {
        EXPECT_EQ(e.code(), "UNSUPPORTED_FORMAT");
        EXPECT_EQ(e.message(), "Unsupported round-trip import format");
    }

    // Each name maps to a kind by its last extension, compared without case. A name that is only
    // an extension, has no dot, ends in another extension or ends in a dot maps to the empty
    // string.
    const struct {
        const char* name;
        const char* kind;
    } names[] = {{"a.QUENVARRO", "package"},
                 {"a.b.Xlsx", "workbook"},
                 {"x.json", "json"},
                 {".json", ""},
                 {"json", ""},
                 {"a.json.txt", ""},
                 {"a.xlsx.", ""}};
    for (const auto& n : names) {
        EXPECT_EQ(roundtrip_format_of(n.name), n.kind) << n.name;
    }
}

// A readable file with problems is still an import: the review shows its
// errors, and the import modes refuse it later.
TEST(RoundTripService, AReadableFileWithErrorsTravelsWithItsIssues) {
    test::TempDir dir;
    RoundTripDocument document = samples::valid_document();
    // "robot" is not an accepted role, so validation reports INVALID_MESSAGE_ROLE, but reading
    // still succeeds.
    document.conversations[0].messages[0].role = "robot";
    const auto path = dir.write("belge.json", json::write_canonical(document.to_dict()));
    const RoundTripImportResult result = RoundTripService().import_path(path);
    const auto codes = codes_of(result.issues);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "INVALID_MESSAGE_ROLE"), codes.end());
    // The faulty value is kept as read, so the review shows what the file holds.
    EXPECT_EQ(result.document.conversations[0].messages[0].role, "robot");
}

TEST(RoundTripService, ARefusedPackageRaisesItsOwnError) {
    test::TempDir dir;
    // The bytes begin with the two letters a zip archive starts with but are not an archive; the
    // reader raises the package error with its own code instead of a round-trip import error.
    const auto path = dir.write("belge.quenvarro", "PK not a package at all, but long enough");
    try {
        (void)RoundTripService().import_path(path);
        ADD_FAILURE() << "no error";
    } catch (const QuenvarroPackageError& e) {
        EXPECT_EQ(e.code(), "INVALID_PACKAGE_ZIP");
    }
}

// Each round-trip export of ExportService masks the records (the true argument) and builds the
// document in the first part of its progress, then writes the file; reading the file back shows
// the masked text and the redacted flag.
TEST(ExportServiceRoundTrip, WritesEachFormatWithTheDocumentFirstInItsProgress) {
    test::TempDir dir;
    RoundTripDocument records = samples::valid_document();
    records.conversations[0].messages[0].content = "anahtar: " + SECRET;
    const ExportService exports;
    struct Case {
        const char* file;
        double built;  // where building the document ends
        std::function<std::filesystem::path(const std::filesystem::path&, const ProgressCallback&)>
            write;
    };
    // The JSON export gives building 0.4 of its progress, and the workbook and package exports
    // give it 0.25.
    const std::vector<Case> cases = {
        {"belge.xlsx", 0.25,
         [&](const auto& p, const auto& progress) {
             return exports.export_roundtrip_workbook(p, records.conversations, records.tools,
                                                      records.transfers, true, progress);
         }},
        {"belge.quenvarro", 0.25,
         [&](const auto& p, const auto& progress) {
             return exports.export_quenvarro_package(p, records.conversations, records.tools,
                                                     records.transfers, true, progress);
         }},
        {"belge.json", 0.4,
         [&](const auto& p, const auto& progress) {
             return exports.export_roundtrip_json(p, records.conversations, records.tools,
                                                  records.transfers, true, progress);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::ProgressRecorder progress;
        const auto path = c.write(dir / c.file, progress.callback());
        ASSERT_GE(progress.steps.size(), 3u);
        // Building's own steps are scaled into [0, built]. Its validation start at 0.05 becomes
        // 0.0125 for the workbook and 0.02 for JSON, and its end at 1.0 becomes built itself.
        EXPECT_DOUBLE_EQ(progress.steps[0].first, 0.05 * c.built);
        EXPECT_EQ(progress.steps[0].second, "Belge doğrulanıyor…");
        EXPECT_DOUBLE_EQ(progress.steps[1].first, c.built);
        EXPECT_EQ(progress.steps[1].second, "Belge doğrulandı");
        EXPECT_DOUBLE_EQ(progress.steps.back().first, 1.0);
        const RoundTripImportResult read = RoundTripService().import_path(path);
        EXPECT_TRUE(read.redacted);
        EXPECT_EQ(read.document.conversations[0].messages[0].content,
                  "anahtar: [MASKELENDİ:OPENAI_KEY]");
        EXPECT_EQ(read.document.conversations.size(), 2u);
        // Tools hold nothing masked and read back unchanged.
        EXPECT_EQ(read.document.tools, records.tools);
    }

    // Records with errors leave no file behind.
    records.conversations[0].messages[1].index = 0;
    // Tools, transfers and the mask take their defaults, and validation fails before the writer
    // runs.
    EXPECT_THROW(exports.export_quenvarro_package(dir / "bozuk.quenvarro", records.conversations),
                 RoundTripValidationError);
    EXPECT_FALSE(std::filesystem::exists(dir / "bozuk.quenvarro"));
}

}  // namespace
}  // namespace qv::roundtrip
