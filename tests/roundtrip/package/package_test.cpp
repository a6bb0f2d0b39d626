// The .quenvarro package: written and read back, checked by real ZIP
// clients, and refused with its own code for every structure broken on
// purpose.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ids/ids.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/package/package_codec.h"
#include "roundtrip/package/package_error.h"
#include "roundtrip/package/package_limits.h"
#include "roundtrip/package/package_manifest.h"
#include "roundtrip/package/package_preflight.h"
#include "roundtrip/workbook/sample_document.h"
#include "roundtrip/workbook/workbook_editor.h"
#include "support/progress_recorder.h"
#include "support/test_support.h"
#include "support/zip_bytes.h"

namespace qv::roundtrip {
namespace {

namespace tz = test::zip;

struct Unpacked {
    std::string manifest;
    std::string data;
    std::string workbook;
};

const RoundTripDocument& document() {
    static const RoundTripDocument d = test::sample_document();
    return d;
}

const std::string& package() {
    // The package bytes are written once from the sample document and shared by every test that
    // reads them, so all of them see the same package_id. A test that needs a second package must
    // call write_bytes itself.
    static const std::string bytes = QuenvarroPackageCodec().write_bytes(document());
    return bytes;
}

Unpacked unpack(std::string_view bytes) {
    zip::Archive archive = preflight_package(bytes);
    return {inflate_package_member(archive, "manifest.json"),
            inflate_package_member(archive, "data.json"),
            inflate_package_member(archive, "workbook.xlsx")};
}

const Unpacked& members() {
    // This unpacks the shared package once. Its three members serve as the known-good parts that
    // the mutation cases rebuild and alter.
    static const Unpacked m = unpack(package());
    return m;
}

// The false argument asks for each member to be stored rather than deflated (the deflate field it
// sets is the one switched on in the deflated case below). Stored members keep header sizes equal
// to the data lengths, which the size-mismatch cases rely on.
std::vector<tz::Member> stored_members() {
    return {tz::Member("manifest.json", members().manifest, false),
            tz::Member("data.json", members().data, false),
            tz::Member("workbook.xlsx", members().workbook, false)};
}

// The optional comment goes into the ZIP end record. Only the result's bytes are kept; the layout
// offsets are dropped.
std::string zip_of(const std::vector<tz::Member>& list, std::string_view comment = {}) {
    return tz::build(list, comment).bytes;
}

// The error a read of the bytes ends with, or none.
std::optional<QuenvarroPackageError> refusal(std::string_view bytes) {
    // Only QuenvarroPackageError is caught. Any other exception escapes the helper and fails the
    // calling test, so a case cannot pass by throwing something else.
    try {
        (void)QuenvarroPackageCodec().read_bytes(bytes);
    } catch (const QuenvarroPackageError& e) {
        return e;
    }
    return std::nullopt;
}

json::Value manifest_value() { return json::parse(members().manifest).value(); }

// The manifest is written in canonical form. When data and workbook are left out, the sample's own
// members are reused, so a case changes only what it passes.
std::string with_manifest(const json::Value& manifest, std::string data = members().data,
                          std::string workbook = members().workbook) {
    return zip_of({tz::Member("manifest.json", json::write_canonical(manifest), false),
                   tz::Member("data.json", std::move(data), false),
                   tz::Member("workbook.xlsx", std::move(workbook), false)});
}

TEST(PackageCodec, WritesThreeStoredMembersThatRealClientsAcceptAndReadsThemBack) {
    test::TempDir dir;
    test::ProgressRecorder writing;
    const auto path = QuenvarroPackageCodec().write(document(), dir / "out" / "belge.quenvarro",
                                                    writing.callback());
    ASSERT_FALSE(writing.steps.empty());
    // The last progress step must be exactly 1.0 with the finishing label; earlier steps are not
    // checked.
    EXPECT_EQ(writing.steps.back(), std::make_pair(1.0, std::string("Paket hazır")));

    const std::string bytes = test::read_bytes(path);
    zip::Archive archive = preflight_package(bytes);
    // The reader's preflight must accept exactly three entries, in the fixed order listed below.
    ASSERT_EQ(archive.entries().size(), 3u);
    const char* const order[] = {"manifest.json", "data.json", "workbook.xlsx"};
    for (std::size_t i = 0; i < 3; ++i) {
        const zip::Entry& e = archive.entries()[i];
        EXPECT_EQ(e.name, order[i]);
        // Every member must use method 0 (stored) and have no flags set. The version and attribute
        // values are compared as exact constants.
        EXPECT_EQ(e.method, 0);
        EXPECT_EQ(e.flags, 0);
        EXPECT_EQ(e.version_needed, 20);
        // Only the low byte of version_made_by is compared; the high byte is not checked.
        EXPECT_EQ(e.version_made_by & 0xFF, 20);
        EXPECT_EQ(e.external_attr, 0x1800000u);
    }
    // data.json is the canonical form; the workbook names it as baseline.
    const Unpacked m = unpack(bytes);
    // The data member must equal the canonical JSON of the document's dict byte for byte. The
    // manifest's hash and size are then checked against the unpacked bytes.
    EXPECT_EQ(m.data, json::write_canonical(document().to_dict()));
    const Manifest manifest = read_manifest(m.manifest);
    EXPECT_EQ(manifest.data.sha256, sha256_hex(m.data));
    EXPECT_EQ(manifest.workbook.size, static_cast<std::int64_t>(m.workbook.size()));
    EXPECT_EQ(manifest.counts, (RecordCounts{2, 5, 2, 1}));

    test::ProgressRecorder reading;
    EXPECT_EQ(QuenvarroPackageCodec().read(path, reading.callback()), document());
    // Reading reports exactly one progress step, at 1.0.
    reading.expect({{1.0, "Paket okundu"}});

    // If python3 is missing, the test fails. If unzip is missing, the test is only skipped, and
    // this happens at the end, so the earlier checks still count.
    if (auto python = test::read_zip_with_python(path)) {
        EXPECT_EQ(python->error, "");
        ASSERT_EQ(python->entries.size(), 3u);
        // Entry 1 is data.json, so Python must read back the same canonical bytes.
        EXPECT_EQ(python->entries[1].data, m.data);
    } else {
        ADD_FAILURE() << test::client_missing_message("python3");
    }
    if (auto unzip = test::test_zip_with_unzip(path)) {
        EXPECT_EQ(unzip->exit_code, 0) << unzip->out << unzip->err;
    } else {
        GTEST_SKIP() << test::client_missing_message("unzip");
    }
}

TEST(PackageCodec, TwoPackagesOfOneDocumentShareTheirDataOnly) {
    const Unpacked again = unpack(QuenvarroPackageCodec().write_bytes(document()));
    EXPECT_EQ(again.data, members().data);
    const json::Value first = manifest_value();
    const json::Value second = json::parse(again.manifest).value();
    // Each write gets a fresh package_id while the document_id comes from the document. Two writes
    // therefore differ in the manifest but agree on data.json.
    EXPECT_NE(*first.find("package_id"), *second.find("package_id"));
    EXPECT_EQ(*first.find("document_id"), *second.find("document_id"));
}

TEST(PackageCodec, AnEmptyDocumentHasZeroCountsAndItsWorkbookNamesTheData) {
    // A default-built document has no records of any kind, so all four counts are 0.
    const RoundTripDocument empty;
    const Unpacked m = unpack(QuenvarroPackageCodec().write_bytes(empty));
    EXPECT_EQ(read_manifest(m.manifest).counts, (RecordCounts{0, 0, 0, 0}));
    // The empty package is repacked through with_manifest to show that the generic packer's output
    // of its members also reads back as the empty document.
    EXPECT_EQ(QuenvarroPackageCodec().read_bytes(
                  with_manifest(json::parse(m.manifest).value(), m.data, m.workbook)),
              empty);
}

TEST(PackageCodec, AnEditedWorkbookIsReadAsTheEditOfThePackagedData) {
    test::WorkbookEditor editor(members().workbook);
    const std::uint32_t row =
        editor.find_row("Conversations", "record_uid", document().conversations[0].record_uid);
    editor.set("Conversations", row, "title", "Yeni başlık");
    // The manifest and data.json stay as written and only the workbook changes, this time
    // deflated. The reader accepts the edit because the workbook still shares the packaged data
    // baseline.
    const std::string edited = zip_of({tz::Member("manifest.json", members().manifest, false),
                                       tz::Member("data.json", members().data, false),
                                       tz::Member("workbook.xlsx", editor.save(), true)});
    const RoundTripDocument read = QuenvarroPackageCodec().read_bytes(edited);
    EXPECT_EQ(read.conversations[0].title, "Yeni başlık");
    const RoundTripDiff diff = diff_documents(document(), read);
    EXPECT_EQ(diff.changed_conversations, 1u);
    // The diff must see exactly one changed conversation with a single field change, so the edit
    // adds no other changes.
    EXPECT_EQ(diff.field_changes, std::vector<std::string>{"conversation.title"});
}

// Found by fuzzing: the workbook's reader takes an edited document schema
// as it stands, and the package then gave a document whose own package
// could not be read back.
TEST(PackageCodec, AnEditedWorkbookMustKeepTheDocumentSchema) {
    test::WorkbookEditor editor(members().workbook);
    // The document schema is kept as a field/value row on the Instructions sheet. Changing its
    // value must be refused with the error naming the workbook, not data.json.
    const std::uint32_t row = editor.find_row("Instructions", "field", "document_schema");
    editor.set("Instructions", row, "value", "quenvarro.ment_sch.v1");
    const std::string edited = zip_of({tz::Member("manifest.json", members().manifest, false),
                                       tz::Member("data.json", members().data, false),
                                       tz::Member("workbook.xlsx", editor.save(), true)});
    try {
        QuenvarroPackageCodec().read_bytes(edited);
        FAIL() << "an edited document schema was accepted";
    } catch (const QuenvarroPackageError& e) {
        EXPECT_EQ(e.code(), "DOCUMENT_SCHEMA_UNSUPPORTED");
        EXPECT_EQ(e.member(), "workbook.xlsx");
    }
}

TEST(PackageCodec, FailedWritesLeaveThePreviousPackage) {
    test::TempDir dir;
    const auto target = dir.write("belge.quenvarro", "eski");
    // A folder where the temporary file would go cannot be written.
    RoundTripDocument bad = document();
    // 1.0 / 0.0 is positive infinity. The test expects a write holding it in metadata to throw
    // before the target is replaced.
    bad.conversations[0].metadata = json::Object{{"x", json::Value(1.0 / 0.0)}};
    EXPECT_ANY_THROW(QuenvarroPackageCodec().write(bad, target));
    EXPECT_EQ(test::read_bytes(target), "eski");
    std::size_t files = 0;
    // Counting directory entries shows that only the original file remains, so the failed write
    // leaves no temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// A package beyond the outer limit: refused when assembled, before the
// target is touched, and refused on reading by the size the system reports
// (the file here is sparse) as well as by the bytes themselves.
TEST(PackageCodec, APackageBeyondTheOuterLimitIsRefusedOnWriteAndRead) {
    test::TempDir dir;
    const auto target = dir.write("buyuk.quenvarro", "eski");
    RoundTripDocument big = document();
    // Base64-like text compresses to three quarters at best, so about 32 MB
    // of it in data.json and in the workbook make more than the 50 MiB.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto& messages = big.conversations[0].messages;
    const ChatMessage model = messages[0];
    // 320 messages of 100,000 characters make 32,000,000 characters. data.json is stored, so it
    // alone holds about 32 MB. The workbook, at the comment's three-quarter bound, adds about 24
    // MB, giving roughly 56 MB against 52,428,800 bytes.
    for (int i = 0; i < 320; ++i) {
        ChatMessage m = model;
        m.id = "buyuk-" + std::to_string(i);
        // Each added message gets its own id, record_uid and index at the end of the list, so the
        // document stays consistent and the write fails only on size.
        m.record_uid = new_record_uid();
        m.index = static_cast<std::int64_t>(messages.size());
        m.content.resize(100000);
        for (char& c : m.content) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = alphabet[state % 64];
        }
        messages.push_back(std::move(m));
    }
    try {
        (void)QuenvarroPackageCodec().write(big, target);
        ADD_FAILURE() << "the package was written";
    } catch (const QuenvarroPackageError& e) {
        EXPECT_EQ(e.code(), "PACKAGE_TOO_LARGE");
        EXPECT_EQ(e.member(), "");
        // With no member, what() has the form "CODE: message"; compare the form with a member near
        // the end of the file.
        EXPECT_STREQ(e.what(), "PACKAGE_TOO_LARGE: Package exceeds the outer byte limit");
    }
    // The target still holds its old contents, so the size check runs before anything is written
    // to the target.
    EXPECT_EQ(test::read_bytes(target), "eski");

    const auto sparse = dir.write("seyrek.quenvarro", "PK");
    // The file holds two bytes but is resized one byte past the limit. A read can only be refused
    // by the size the file system reports, not by parsing the content.
    std::filesystem::resize_file(sparse, MAX_PACKAGE_BYTES + 1);
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { (void)QuenvarroPackageCodec().read(sparse); },
             [&] { check_package_size(std::string(MAX_PACKAGE_BYTES + 1, 'P')); }}) {
        try {
            read();
            ADD_FAILURE() << "the package was read";
        } catch (const QuenvarroPackageError& e) {
            EXPECT_EQ(e.code(), "PACKAGE_TOO_LARGE");
        }
    }
    // A string of exactly MAX_PACKAGE_BYTES passes, so the limit is inclusive and only MAX + 1 is
    // refused.
    EXPECT_NO_THROW(check_package_size(std::string(MAX_PACKAGE_BYTES, 'P')));
}

// Describes one crafted package: its label for the trace, a builder for its bytes, and the
// expected error code, member and message. An empty member means the error names none.
struct Mutation {
    const char* what;
    std::function<std::string()> bytes;
    const char* code;  // nullptr: the package passes
    const char* member;
    const char* message;
};

// The edit runs on a fresh copy of the three stored members, so cases cannot affect each other or
// the shared members.
std::vector<tz::Member> with_member(std::function<void(std::vector<tz::Member>&)> edit) {
    auto list = stored_members();
    edit(list);
    return list;
}

// A prefix before the first member, with every offset moved past it (a
// self-extracting stub).
std::string with_stub(std::string_view stub) {
    // The archive is built normally first, and then every stored offset is shifted by the stub's
    // length. The offsets stay consistent, so only the unreferenced bytes in front remain wrong.
    tz::Layout layout = tz::build(stored_members());
    for (std::size_t at : layout.central_offsets) {
        // Reads the little-endian 32-bit offset at byte 42 of each central-directory record. The
        // last byte is widened before the shift of 24 so it does not shift into the sign bit of an
        // int.
        const auto old = static_cast<std::uint32_t>(
            static_cast<unsigned char>(layout.bytes[at + 42]) |
            static_cast<unsigned char>(layout.bytes[at + 43]) << 8 |
            static_cast<unsigned char>(layout.bytes[at + 44]) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(layout.bytes[at + 45])) << 24);
        tz::put32(layout.bytes, at + 42, static_cast<std::uint32_t>(old + stub.size()));
    }
    // The end record's offset to the central directory, at byte 16, moves by the same amount.
    tz::put32(layout.bytes, layout.end_record + 16,
              static_cast<std::uint32_t>(layout.central_directory + stub.size()));
    return std::string(stub) + layout.bytes;
}

TEST(PackagePreflight, EachBrokenStructureGivesItsOwnCode) {
    // The cases run in order and each expects the first fault the reader reports. The first two
    // cases must be accepted, so they show that deflate and an archive comment are allowed.
    const std::vector<Mutation> cases = {
        {"as written", [] { return package(); }, nullptr, "", ""},
        {"deflated members and a comment",
         [] {
             auto list = stored_members();
             for (auto& m : list) m.deflate = true;
             return zip_of(list, std::string(100, 'c'));
         },
         nullptr, "", ""},
        {"shorter than an end record", [] { return std::string("PK\5\6"); }, "INVALID_PACKAGE_ZIP",
         "", "ZIP end record is missing"},
        {"bytes after the end record", [] { return package() + "x"; }, "INVALID_PACKAGE_ZIP", "",
         "ZIP end record is missing or malformed"},
        {"only an end record", [] { return zip_of({}); }, "MISSING_MEMBER", "data.json",
         "Package is missing a required member"},
        {"a fourth member",
         [] {
             // An extra member is refused by name as not allowlisted, while the three required
             // members are all present.
             return zip_of(with_member([](auto& l) { l.emplace_back("notes.txt", "x", false); }));
         },
         "UNEXPECTED_MEMBER", "notes.txt", "Package member is not allowlisted"},
        {"a path out of the folder",
         [] { return zip_of(with_member([](auto& l) { l[1].name = "../data.json"; })); },
         "UNSAFE_MEMBER_PATH", "../data.json", "Archive member path is unsafe"},
        {"a Windows device name",
         [] {
             return zip_of(with_member([](auto& l) { l.emplace_back("Com3.txt", "x", false); }));
         },
         "UNSAFE_MEMBER_PATH", "Com3.txt", "Archive member path is unsafe"},
        {"a drive letter",
         [] { return zip_of(with_member([](auto& l) { l.emplace_back("c:x", "x", false); })); },
         "UNSAFE_MEMBER_PATH", "c:x", "Archive member path is unsafe"},
        {"a name in NFD",
         [] {
             return zip_of(with_member(
                 [](auto& l) { l.emplace_back("cafe\xcc\x81.txt", "x", false, 0x0800); }));
         },
         "UNSAFE_MEMBER_PATH", "cafe??.txt", "ZIP member name is not NFC-normalized"},
        {"a name that is no UTF-8",
         [] {
             return zip_of(
                 with_member([](auto& l) { l.emplace_back("a\xff.txt", "x", false, 0x0800); }));
         },
         "INVALID_MEMBER_NAME", "", "ZIP member name encoding is invalid"},
        {"a repeated member",
         [] { return zip_of(with_member([](auto& l) { l.push_back(l[1]); })); }, "DUPLICATE_MEMBER",
         "data.json", "Package contains a duplicate member"},
        {"names that differ in case",
         [] {
             // DATA.JSON is reported as a case-insensitive collision with data.json rather than as
             // an unexpected member, so the collision check comes first.
             return zip_of(with_member([](auto& l) { l.emplace_back("DATA.JSON", "x", false); }));
         },
         "CASEFOLD_COLLISION", "DATA.JSON", "Package member names collide on Windows"},
        {"a symbolic link",
         [] {
             return zip_of(with_member([](auto& l) {
                 // Both the version_made_by and external_attr values are set, so the attributes
                 // are read the way the case label says: as a symbolic link.
                 l[1].version_made_by = 0x0314;
                 l[1].external_attr = 0120777u << 16;
             }));
         },
         "SPECIAL_MEMBER", "data.json", "Symlinks and special files are forbidden"},
        {"a directory entry",
         [] { return zip_of(with_member([](auto& l) { l[2].external_attr = 0x10; })); },
         "SPECIAL_MEMBER", "workbook.xlsx", "Symlinks and special files are forbidden"},
        {"an encrypted member", [] { return zip_of(with_member([](auto& l) { l[0].flags = 1; })); },
         "ENCRYPTED_MEMBER", "manifest.json", "Encrypted package members are forbidden"},
        {"a data descriptor flag without a descriptor",
         [] { return zip_of(with_member([](auto& l) { l[1].flags = 0x0008; })); },
         "UNSUPPORTED_ZIP_FEATURE", "data.json", "ZIP data descriptors are not supported"},
        {"an unknown flag",
         [] { return zip_of(with_member([](auto& l) { l[1].flags = 0x0002; })); },
         "UNSUPPORTED_ZIP_FEATURE", "data.json", "ZIP member flags are unsupported"},
        {"a ZIP64 extra field",
         [] {
             return zip_of(with_member([](auto& l) { l[1].extra = std::string("\1\0\0\0", 4); }));
         },
         "UNSUPPORTED_ZIP_FEATURE", "data.json",
         "ZIP64 and alternate path metadata are unsupported"},
        {"a truncated extra field",
         [] { return zip_of(with_member([](auto& l) { l[1].extra = "abc"; })); },
         "INVALID_PACKAGE_ZIP", "data.json", "ZIP extra field is truncated"},
        {"a newer version needed",
         [] { return zip_of(with_member([](auto& l) { l[1].version_needed = 45; })); },
         "UNSUPPORTED_ZIP_FEATURE", "data.json",
         "ZIP compression method or version is unsupported"},
        {"seventeen members",
         [] {
             return zip_of(with_member([](auto& l) {
                 // 3 required members plus 14 extra ones make 17. The count limit is reported
                 // before any of the unexpected names.
                 for (int i = 0; i < 14; ++i) l.emplace_back("x" + std::to_string(i), "x", false);
             }));
         },
         "TOO_MANY_MEMBERS", "", "Package has too many ZIP entries"},
        {"a ZIP64 size",
         [] {
             tz::Layout layout = tz::build(stored_members());
             // Byte 24 of a central record is the size being overwritten here. Setting it to
             // 0xFFFFFFFF marks a ZIP64 size, which is refused for data.json.
             tz::put32(layout.bytes, layout.central_offsets[1] + 24, 0xFFFFFFFFu);
             return layout.bytes;
         },
         "UNSUPPORTED_ZIP_FEATURE", "data.json", "ZIP64 members are unsupported"},
        {"a wrong CRC in both headers",
         [] {
             tz::Layout layout = tz::build(stored_members());
             // The wrong CRC is written into both the central and the local header so that the
             // headers agree with each other. Only the check against the actual data can then
             // fail.
             tz::put32(layout.bytes, layout.central_offsets[1] + 16, 0x12345678u);
             tz::put32(layout.bytes, layout.local_offsets[1] + 14, 0x12345678u);
             return layout.bytes;
         },
         "MEMBER_CRC_MISMATCH", "data.json", "Actual member CRC differs from ZIP headers"},
        {"local and central times that differ",
         [] {
             tz::Layout layout = tz::build(stored_members());
             // Only the local header's time field changes, so the two headers disagree while the
             // CRC and sizes still match the data.
             tz::put16(layout.bytes, layout.local_offsets[2] + 10, 0x1234);
             return layout.bytes;
         },
         "LOCAL_HEADER_MISMATCH", "workbook.xlsx", "ZIP local and central headers disagree"},
        {"a self-extracting stub", [] { return with_stub("MZ stub"); }, "UNREFERENCED_ZIP_DATA",
         "manifest.json", "ZIP local-record boundaries are not contiguous"},
        {"a multi-disk end record",
         [] {
             tz::Layout layout = tz::build(stored_members());
             // A nonzero disk number at byte 4 of the end record is refused before any member is
             // checked, so member is empty.
             tz::put16(layout.bytes, layout.end_record + 4, 1);
             return layout.bytes;
         },
         "UNSUPPORTED_ZIP_FEATURE", "", "Multi-disk ZIP packages are unsupported"},
        {"a stored member whose sizes claim more than it holds",
         [] {
             tz::Layout layout = tz::build(stored_members());
             // The manifest's declared size one byte short: the data runs
             // one byte past it.
             const std::size_t size = members().manifest.size() - 1;
             // The size is changed in both headers to keep them in agreement. The error then comes
             // from expanding the data, not from comparing headers.
             tz::put32(layout.bytes, layout.central_offsets[0] + 24,
                       static_cast<std::uint32_t>(size));
             tz::put32(layout.bytes, layout.local_offsets[0] + 22,
                       static_cast<std::uint32_t>(size));
             return layout.bytes;
         },
         "MEMBER_SIZE_MISMATCH", "manifest.json", "Expanded member exceeds its declared size"},
        {"a stored member whose sizes claim less than it holds",
         [] {
             tz::Layout layout = tz::build(stored_members());
             // Declaring one byte more than data.json holds gives a different message than
             // declaring too few bytes. The two directions are reported differently.
             const std::size_t size = members().data.size() + 1;
             tz::put32(layout.bytes, layout.central_offsets[1] + 24,
                       static_cast<std::uint32_t>(size));
             tz::put32(layout.bytes, layout.local_offsets[1] + 22,
                       static_cast<std::uint32_t>(size));
             return layout.bytes;
         },
         "MEMBER_SIZE_MISMATCH", "data.json", "Actual member size differs from ZIP headers"},
    };
    for (const Mutation& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = refusal(c.bytes());
        if (c.code == nullptr) {
            // The streamed what() is evaluated only when the expectation fails, which is when an
            // error is present, so dereferencing error is valid there.
            EXPECT_FALSE(error) << error->what();
            continue;
        }
        // An unexpected acceptance ends the whole test at that case, because ASSERT returns from
        // the test body and later cases do not run.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code) << error->what();
        EXPECT_EQ(error->member(), c.member) << error->what();
        EXPECT_EQ(error->message(), c.message) << error->what();
    }
}

TEST(PackagePreflight, AVeryRepetitiveDataJsonReZippedWithDeflatePasses) {
    // Twenty long messages of one repeated letter: data.json deflates far
    // beyond 100:1 (per-message fields such as ids keep many short messages
    // well below it).
    RoundTripDocument big;
    Conversation conversation;
    conversation.id = "tekrar";
    // 20 messages of 100,000 copies of 'a' make about 2,000,000 characters of nearly uniform text.
    for (int i = 0; i < 20; ++i) {
        ChatMessage message;
        message.index = i;
        message.role = "user";
        message.content = std::string(100000, 'a');
        conversation.messages.push_back(message);
    }
    big.conversations.push_back(conversation);
    const Unpacked m = unpack(QuenvarroPackageCodec().write_bytes(big));
    const std::string deflated = tz::deflate_raw(m.data, 9);
    // This assertion ensures the case really exceeds a 100:1 ratio. The acceptance below then
    // shows that no ratio check refuses it.
    ASSERT_GT(m.data.size(), deflated.size() * 100);
    // All three members are deflated here, unlike the stored members the codec writes.
    const std::string zipped = zip_of({tz::Member("manifest.json", m.manifest, true),
                                       tz::Member("data.json", m.data, true),
                                       tz::Member("workbook.xlsx", m.workbook, true)});
    const auto error = refusal(zipped);
    EXPECT_FALSE(error) << error->what();
}

TEST(PackageReader, ManifestAndDataChecksInOrder) {
    // Each manifest edit starts from a fresh parse of the written manifest and is repacked with
    // the original data and workbook. This isolates one change per case.
    const auto edit = [](std::function<void(json::Object&)> change) {
        json::Value manifest = manifest_value();
        change(manifest.as_object());
        return with_manifest(manifest);
    };
    // Assumes that "members" and the named entry exist, since both find results are dereferenced
    // without a check.
    const auto member_entry = [](json::Object& m, std::string_view name) -> json::Object& {
        return m.find("members")->as_object().find(name)->as_object();
    };
    // Indenting by 2 gives the same JSON value as data.json but different bytes, so only the
    // byte-level checks can tell them apart.
    std::string pretty = json::write_indented(json::parse(members().data).value(), 2);
    const std::vector<Mutation> cases = {
        {"not JSON", [] { return with_manifest(json::Value("x")); }, "MANIFEST_INVALID",
         "manifest.json", "JSON root must be an object"},
        {"another schema", [&] { return edit([](auto& m) { m.set("schema", "quenvarro.v2"); }); },
         "PACKAGE_SCHEMA_UNSUPPORTED", "manifest.json", "Package schema is unsupported"},
        {"another workbook schema",
         [&] { return edit([](auto& m) { m.set("workbook_schema", 1); }); },
         "WORKBOOK_SCHEMA_UNSUPPORTED", "manifest.json", "Workbook schema is unsupported"},
        {"version 0.2", [&] { return edit([](auto& m) { m.set("application_version", "0.2"); }); },
         "MANIFEST_INVALID", "manifest.json",
         "Manifest application version must be valid semantic versioning"},
        {"version 0.3.0",
         [&] { return edit([](auto& m) { m.set("application_version", "0.3.0"); }); },
         "APPLICATION_VERSION_UNSUPPORTED", "manifest.json",
         "Package application version is not supported by this reader"},
        {"an empty package id", [&] { return edit([](auto& m) { m.set("package_id", ""); }); },
         "MANIFEST_INVALID", "manifest.json", "Manifest fields have invalid types"},
        {"a flag as 0", [&] { return edit([](auto& m) { m.set("lossy", 0); }); },
         "MANIFEST_INVALID", "manifest.json", "Manifest flags must be booleans"},
        {"a fifth count",
         [&] { return edit([](auto& m) { m.find("counts")->as_object().set("notes", 0); }); },
         "MANIFEST_INVALID", "manifest.json",
         "Manifest counts must contain exactly the supported record types"},
        {"a count of 1.0",
         [&] { return edit([](auto& m) { m.find("counts")->as_object().set("tools", 2.0); }); },
         "MANIFEST_INVALID", "manifest.json", "Manifest counts must be nonnegative integers"},
        {"the manifest listing itself",
         [&] {
             return edit([](auto& m) {
                 m.find("members")->as_object().set("manifest.json", json::Object{});
             });
         },
         "MANIFEST_INVALID", "manifest.json", "Manifest member metadata is incomplete"},
        {"an upper-case digest",
         [&] {
             return edit([&](auto& m) {
                 auto& e = member_entry(m, "data.json");
                 std::string sha = e.find("sha256")->as_text();
                 for (char& c : sha) c = static_cast<char>(std::toupper(c));
                 e.set("sha256", sha);
             });
         },
         "MANIFEST_INVALID", "manifest.json", "Manifest member hash is invalid"},
        {"a declared size beyond the limit",
         [&] {
             // The declared size is one byte past 100 MiB. It is refused from the manifest alone,
             // before the workbook is expanded.
             return edit([&](auto& m) { member_entry(m, "workbook.xlsx").set("size", 104857601); });
         },
         "MEMBER_TOO_LARGE", "workbook.xlsx", "Declared member size exceeds the limit"},
        {"counts that differ from the data",
         [&] { return edit([](auto& m) { m.find("counts")->as_object().set("messages", 4); }); },
         "DOCUMENT_COUNT_MISMATCH", "data.json",
         "Manifest record counts do not match canonical data"},
        {"another document id",
         [&] { return edit([](auto& m) { m.set("document_id", "baska"); }); },
         "DOCUMENT_METADATA_MISMATCH", "data.json",
         "Manifest identity does not match canonical data"},
        {"re-indented data", [&] { return with_manifest(manifest_value(), pretty); },
         "MEMBER_SIZE_MISMATCH", "data.json",
         "Canonical member size differs from the manifest baseline"},
        {"re-indented data with a manifest to match",
         [&] {
             return with_manifest(
                 [&] {
                     json::Value v = manifest_value();
                     auto& e = member_entry(v.as_object(), "data.json");
                     e.set("sha256", sha256_hex(pretty));
                     e.set("size", static_cast<std::int64_t>(pretty.size()));
                     return v;
                 }(),
                 pretty);
         },
         "DATA_JSON_NOT_CANONICAL", "data.json",
         "Canonical data JSON is not in deterministic form"},
        {"a workbook of another document",
         [&] {
             // A workbook written for a different document_id fails the baseline check even though
             // its manifest and data are the original ones.
             RoundTripDocument other = document();
             other.document_id = "baska-belge";
             return with_manifest(manifest_value(), members().data,
                                  unpack(QuenvarroPackageCodec().write_bytes(other)).workbook);
         },
         "WORKBOOK_BASELINE_MISMATCH", "workbook.xlsx",
         "Edited workbook does not share the canonical data baseline"},
        {"a workbook that is no workbook",
         [&] { return with_manifest(manifest_value(), members().data, "not a workbook"); },
         "WORKBOOK_INVALID", "workbook.xlsx", "Edited workbook failed secure validation"},
    };
    // Unlike the preflight cases, every case here must be refused; none is expected to pass.
    for (const Mutation& c : cases) {
        SCOPED_TRACE(c.what);
        const auto error = refusal(c.bytes());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code) << error->what();
        EXPECT_EQ(error->member(), c.member) << error->what();
        EXPECT_EQ(error->message(), c.message) << error->what();
    }
}

TEST(PackageReader, ErrorTextsNameTheMemberAndKeepItPrintable) {
    // With a member, what() has the form "CODE member: message", with a space before the member
    // and a colon after it.
    EXPECT_STREQ(QuenvarroPackageError(PackageFault::member_too_large, "data.json").what(),
                 "MEMBER_TOO_LARGE data.json: Package member exceeds the byte limit");
    EXPECT_STREQ(QuenvarroPackageError(PackageFault::total_too_large).what(),
                 "TOTAL_TOO_LARGE: Package content exceeds the byte limit");
    const QuenvarroPackageError odd(PackageFault::unexpected_member,
                                    "\xc3\xa7\n" + std::string(300, 'x'));
    // Each of the first three bytes becomes '?', and the member is cut to 160 characters: three
    // '?' followed by 157 of the 300 x's.
    EXPECT_EQ(odd.member(), "???" + std::string(157, 'x'));
}

TEST(PackageReader, SemanticVersionsFollowTheStandard) {
    // Pre-release and build suffixes are accepted. Leading zeros, empty or empty-part suffixes, a
    // fourth number, a "v" prefix and the empty string are all refused.
    for (const char* good : {"0.2.0", "1.0.0-alpha.1", "1.0.0+build.5", "10.20.30-rc.1+x-y"}) {
        EXPECT_TRUE(is_semantic_version(good)) << good;
    }
    for (const char* bad :
         {"0.2", "01.2.0", "1.2.3-01", "1.2.3-", "1.2.3+", "1.2.3.4", "v1.2.3", "1.2.3-a..b", ""}) {
        EXPECT_FALSE(is_semantic_version(bad)) << bad;
    }
}

}  // namespace
}  // namespace qv::roundtrip
