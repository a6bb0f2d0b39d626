/*
 * Tests that reading a workbook refuses every package shape outside a narrow allowed set, and
 * accepts both the writer's own output and a fixed set of changes made on save by another
 * spreadsheet program. Each case starts from the bytes the codec writes for the sample document,
 * which written() builds once. The test rezip helpers rebuild that ZIP with one part added,
 * dropped, edited or re-flagged, and the result goes through the full read. verdict reduces the
 * outcome to "ok" or the error's exact "CODE: message" text, so one string comparison checks both
 * that the read failed and which rule stopped it.
 */
#include "roundtrip/workbook/workbook_preflight.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "roundtrip/workbook/sample_document.h"
#include "roundtrip/workbook/workbook_codec.h"
#include "roundtrip/workbook/workbook_editor.h"
#include "roundtrip/workbook/workbook_error.h"
#include "support/test_support.h"

namespace qv::roundtrip {
namespace {

const std::string& written() {
    // A function-local static, so the sample document is written once on first use and every test
    // below derives its bytes from that same archive.
    static const std::string bytes = RoundTripWorkbookCodec().write_bytes(test::sample_document());
    return bytes;
}

// The error text of the preflight (and of the checks after opening), or
// "ok".
std::string verdict(const std::string& bytes) {
    // read_bytes runs the whole read, so a RoundTripWorkbookError from any stage becomes its text;
    // any other exception type escapes and fails the calling test.
    try {
        (void)RoundTripWorkbookCodec().read_bytes(bytes);
        return "ok";
    } catch (const RoundTripWorkbookError& e) {
        return e.what();
    }
}

void replace_once(std::string& text, std::string_view from, std::string_view to) {
    // Only the first occurrence is replaced, so each edit below touches one spot even where the
    // pattern repeats.
    const auto at = text.find(from);
    // A gtest ASSERT in a void helper returns from the helper only: the test is marked failed and
    // carries on with the text unchanged, and the pattern is printed to show which edit missed.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Edits one part's text.
std::string with_part(std::string_view part, const std::function<void(std::string&)>& edit) {
    // Every part is kept (the callback returns true) and only the part whose name matches exactly
    // goes through edit.
    return test::rezip_parts(written(), [&](std::string& name, std::string& data) {
        if (name == part) edit(data);
        return true;
    });
}

// Besides the preflight passing, the writer must emit exactly these sixteen parts; names are
// sorted because the comparison is about the set, not the archive order.
TEST(WorkbookPreflight, OurOwnWorkbookPassesAndIsWhatTheAllowListNames) {
    EXPECT_NO_THROW(preflight_workbook(written()));
    std::vector<std::string> names;
    (void)test::rezip_parts(written(), [&](std::string& name, std::string&) {
        names.push_back(name);
        return true;
    });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(
        names,
        (std::vector<std::string>{
            "[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
            "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/theme/theme1.xml", "xl/workbook.xml",
            "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
            "xl/worksheets/sheet4.xml", "xl/worksheets/sheet5.xml", "xl/worksheets/sheet6.xml",
            "xl/worksheets/sheet7.xml", "xl/worksheets/sheet8.xml"}));
}

// Each case makes one change to the written workbook and expects the exact code and message. Where
// the error carries a location, as in "Messages!C2", that location is part of the text.
TEST(WorkbookPreflight, RefusesEachBrokenRuleWithItsCode) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // Keeps every existing part and appends the extra members given as name and data pairs.
    auto add = [](std::vector<std::pair<std::string, std::string>> extra) {
        return test::rezip_parts(
            written(), [](std::string&, std::string&) { return true; }, extra);
    };
    // Omits the one named part by returning false for it.
    auto drop = [](std::string_view part) {
        return test::rezip_parts(written(),
                                 [&](std::string& name, std::string&) { return name != part; });
    };
    // Several rows contrast close cases. "xl/Workbook.xml" differs from the real part only in case
    // yet counts as a duplicate. A ninth sheet gets UNEXPECTED_SHEET while other unknown parts get
    // UNEXPECTED_XLSX_PART. Both a macro part and an executable are reported as active content
    // rather than as unknown parts. The sheet-name rows show that removing the hidden state,
    // renaming a sheet, and reusing an existing name each give their own code.
    const std::vector<Case> cases = {
        {"not a ZIP", "PK\x03\x04 garbage", "INVALID_XLSX_ZIP: Workbook is not a valid XLSX ZIP"},
        {"a second workbook part differing in case", add({{"xl/Workbook.xml", "<x/>"}}),
         "DUPLICATE_ZIP_MEMBER: Workbook contains duplicate ZIP members"},
        {"a ninth sheet", add({{"xl/worksheets/sheet9.xml", "<x/>"}}),
         "UNEXPECTED_SHEET: Workbook contains an unrecognized OOXML part"},
        {"a part of nobody's", add({{"docProps/other.xml", "<x/>"}}),
         "UNEXPECTED_XLSX_PART: Workbook contains an unrecognized OOXML part"},
        {"macros", add({{"xl/vbaProject.bin", "x"}}),
         "ACTIVE_CONTENT_FORBIDDEN: Active or external content is forbidden"},
        {"a program", add({{"run.exe", "x"}}),
         "ACTIVE_CONTENT_FORBIDDEN: Active or external content is forbidden"},
        {"no styles", drop("xl/styles.xml"),
         "MISSING_XLSX_PART: Workbook is missing a required OOXML part"},
        {"relationship climbing out",
         with_part("xl/_rels/workbook.xml.rels",
                   [](std::string& x) {
                       // The target "../xl/worksheets/sheet1.xml", resolved from xl/, still names
                       // xl/worksheets/sheet1.xml; it is refused for climbing, not for pointing
                       // elsewhere.
                       replace_once(x, "worksheets/sheet1.xml", "../xl/worksheets/sheet1.xml");
                   }),
         "RELATIONSHIP_FORBIDDEN: Workbook relationship schema is invalid"},
        {"doubled slash",
         with_part("xl/_rels/workbook.xml.rels",
                   [](std::string& x) {
                       // An empty path segment is refused even though the rest of the target is
                       // unchanged.
                       replace_once(x, "worksheets/sheet1.xml", "worksheets//sheet1.xml");
                   }),
         "RELATIONSHIP_FORBIDDEN: Workbook relationship schema is invalid"},
        {"target mode",
         with_part("_rels/.rels",
                   [](std::string& x) {
                       // Any TargetMode attribute is refused, even one spelling out "Internal".
                       replace_once(x, "Target=\"xl/workbook.xml\"",
                                    "Target=\"xl/workbook.xml\" TargetMode=\"Internal\"");
                   }),
         "RELATIONSHIP_FORBIDDEN: Workbook relationship schema is invalid"},
        {"a formula",
         with_part("xl/worksheets/sheet3.xml",
                   [](std::string& x) {
                       // The cached value 0 equals what 1-1 gives, yet the cell is still refused:
                       // a formula's presence alone is enough.
                       replace_once(x, "<c r=\"C2\"><v>0</v></c>",
                                    "<c r=\"C2\"><f>1-1</f><v>0</v></c>");
                   }),
         "FORMULA_FORBIDDEN: Messages!C2: Formula cells are forbidden"},
        {"TRUE() over a false value",
         with_part("xl/worksheets/sheet2.xml",
                   [](std::string& x) {
                       // TRUE() with a cached 0 disagrees with its value, so this boolean formula
                       // is refused, unlike the matching form libreoffice_shaped adds.
                       replace_once(x, "<c r=\"M2\" t=\"b\"><v>1</v></c>",
                                    "<c r=\"M2\" t=\"b\"><f>TRUE()</f><v>0</v></c>");
                   }),
         "FORMULA_FORBIDDEN: Conversations!M2: Formula cells are forbidden"},
        {"a shared formula that looks boolean",
         with_part("xl/worksheets/sheet2.xml",
                   [](std::string& x) {
                       // Here the cached value matches, but a shared formula (t="shared") still
                       // falls outside the accepted boolean form.
                       replace_once(
                           x, "<c r=\"M2\" t=\"b\"><v>1</v></c>",
                           "<c r=\"M2\" t=\"b\"><f t=\"shared\" si=\"0\">TRUE()</f><v>1</v></c>");
                   }),
         "FORMULA_FORBIDDEN: Conversations!M2: Formula cells are forbidden"},
        {"a document type in a worksheet",
         with_part("xl/worksheets/sheet4.xml",
                   [](std::string& x) {
                       // An inline DOCTYPE with an entity makes the worksheet XML invalid rather
                       // than being expanded.
                       replace_once(x, "<worksheet ",
                                    "<!DOCTYPE worksheet [<!ENTITY e \"x\">]><worksheet ");
                   }),
         "INVALID_WORKSHEET_XML: Worksheet XML is invalid"},
        {"a Default for binaries",
         with_part("[Content_Types].xml",
                   [](std::string& x) {
                       // A Default for the bin extension is refused as an invalid content-types
                       // part, not as active content.
                       replace_once(x, "<Default ",
                                    "<Default Extension=\"bin\" "
                                    "ContentType=\"application/octet-stream\"/><Default ");
                   }),
         "CONTENT_TYPES_INVALID: Workbook content types are invalid"},
        {"a missing worksheet override",
         with_part("[Content_Types].xml",
                   [](std::string& x) {
                       // Renaming sheet8's Override element to an unknown element removes the
                       // override, so that sheet has no declared content type.
                       replace_once(x, "<Override PartName=\"/xl/worksheets/sheet8.xml\"",
                                    "<Ignored PartName=\"/x\"");
                   }),
         "CONTENT_TYPES_INVALID: Workbook content types are invalid"},
        {"macro-enabled content type",
         with_part("[Content_Types].xml",
                   [](std::string& x) {
                       // Switching a main content type to its macro-enabled form is reported as
                       // active content, not as an invalid content type.
                       replace_once(x, "sheet.main+xml", "sheet.macroEnabled.main+xml");
                   }),
         "ACTIVE_CONTENT_FORBIDDEN: Active or external content is forbidden"},
        {"a visible baseline",
         with_part("xl/workbook.xml",
                   [](std::string& x) { replace_once(x, " state=\"hidden\"", ""); }),
         "BASELINE_NOT_HIDDEN: __Quenvarro: Baseline sheet must remain hidden"},
        {"a renamed sheet",
         with_part("xl/workbook.xml",
                   [](std::string& x) { replace_once(x, "name=\"Tools\"", "name=\"Araclar\""); }),
         "UNEXPECTED_SHEET: Workbook sheet allowlist mismatch"},
        {"a sheet named twice",
         with_part("xl/workbook.xml",
                   [](std::string& x) { replace_once(x, "name=\"Tools\"", "name=\"Messages\""); }),
         "DUPLICATE_SHEET: Duplicate sheet names are forbidden"},
    };
    // EXPECT_EQ rather than ASSERT, so every case runs and each failure is labelled with its what
    // text.
    for (const Case& c : cases) {
        EXPECT_EQ(verdict(c.bytes), c.expected) << c.what;
    }
}

TEST(WorkbookPreflight, AcceptsRelationshipTargetsInEveryPlainForm) {
    // The leading-slash form is absolute within the package, and the backslash form uses the other
    // separator. Both name the same part as "worksheets/sheet1.xml" and must be accepted.
    for (const std::string_view target : {"/xl/worksheets/sheet1.xml", "worksheets\\sheet1.xml"}) {
        const std::string bytes = with_part("xl/_rels/workbook.xml.rels", [&](std::string& x) {
            replace_once(x, "Target=\"worksheets/sheet1.xml\"",
                         "Target=\"" + std::string(target) + "\"");
        });
        EXPECT_EQ(verdict(bytes), "ok") << target;
    }
    // veryHidden also meets the rule that the baseline sheet stay hidden.
    const std::string very_hidden = with_part("xl/workbook.xml", [](std::string& x) {
        replace_once(x, "state=\"hidden\"", "state=\"veryHidden\"");
    });
    EXPECT_EQ(verdict(very_hidden), "ok");
}

TEST(WorkbookPreflight, RefusesEncryptedPartsAndAcceptsDataDescriptors) {
    // Bit 0 of the ZIP general purpose flags marks a member as encrypted; setting it on one part
    // is enough to refuse the whole workbook.
    const std::string encrypted = test::rezip(written(), [](test::zip::Member& m) {
        if (m.name == "xl/styles.xml") m.flags = 1;
        return true;
    });
    EXPECT_EQ(verdict(encrypted), "ENCRYPTED_ZIP_MEMBER: Encrypted workbook parts are forbidden");
    // Every member is rewritten with a data descriptor, with the flags set to 0x0800, the UTF-8
    // name bit; this layout must still read as ok.
    const std::string descriptors = test::rezip(written(), [](test::zip::Member& m) {
        m.descriptor = true;
        m.flags = 0x0800;
        return true;
    });
    EXPECT_EQ(verdict(descriptors), "ok");
}

TEST(WorkbookPreflight, DamagedPartDataStopsTheRead) {
    // Members are stored without deflate so the sheet XML lies in the archive as plain bytes and
    // can be altered in place.
    auto layout = test::rezip(written(), [](test::zip::Member& m) {
        m.deflate = false;
        return true;
    });
    // Flip one byte inside the stored sheet data: the CRC no longer holds.
    const auto at = layout.find("<sheetData>");
    ASSERT_NE(at, std::string::npos);
    // The first "<sheetData>" found is turned into "<SheetData>". The member's bytes no longer
    // match its stored CRC-32, and the read stops with the ZIP error rather than an XML one.
    layout[at + 1] = 'S';
    EXPECT_EQ(verdict(layout), "INVALID_XLSX_ZIP: Workbook is not a valid XLSX ZIP");
}

TEST(WorkbookPreflight, SizeIsCheckedBeforeTheFileIsRead) {
    test::TempDir dir;
    const auto path = dir / "huge.xlsx";
    {
        std::ofstream out(path, std::ios::binary);
        // Seeking to MAX_WORKBOOK_BYTES and writing one byte gives a file exactly one byte over
        // the limit without writing the bytes before it.
        out.seekp(static_cast<std::streamoff>(MAX_WORKBOOK_BYTES));
        out.put('\0');
    }
    try {
        (void)read_workbook_file(path);
        ADD_FAILURE() << "accepted";
    } catch (const RoundTripWorkbookError& e) {
        EXPECT_STREQ(e.what(), "WORKBOOK_TOO_LARGE: Workbook exceeds the byte limit");
    }
    try {
        (void)read_workbook_file(dir / "missing.xlsx");
        ADD_FAILURE() << "accepted";
    } catch (const RoundTripWorkbookError& e) {
        EXPECT_STREQ(e.what(), "WORKBOOK_READ_FAILED: Workbook could not be read");
    }
    // The in-memory check refuses the same size: MAX_WORKBOOK_BYTES + 1 bytes throws.
    EXPECT_THROW(check_workbook_size(std::string(MAX_WORKBOOK_BYTES + 1, '\0')),
                 RoundTripWorkbookError);
}

// What LibreOffice 7.4 does to an unedited workbook on save, on our own
// workbook: custom properties, an empty drawing per sheet with a sheet
// relationship part pointing to it, image defaults and overrides for
// relationship parts, no theme, and booleans as TRUE() or FALSE().
std::string libreoffice_shaped(std::string_view drawing_target = "../drawings/drawing1.xml") {
    // An empty drawing part, added as xl/drawings/drawing1.xml.
    const std::string drawing =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<xdr:wsDr "
        "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>";
    // The sheet relationship part for sheet1. The default target "../drawings/drawing1.xml",
    // resolved from xl/worksheets/, names the added drawing part; callers pass other targets to
    // test refusal.
    const std::string sheet_rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
        "Target=\"" +
        std::string(drawing_target) + "\"/></Relationships>";
    const std::string custom =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Properties "
        "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\"/>";
    // The theme part is removed and three parts are added: custom properties, the drawing and
    // sheet1's relationships. The relationship and content-type parts are edited to match.
    return test::rezip_parts(
        written(),
        [](std::string& name, std::string& data) {
            // Returning false drops the theme part from the rebuilt archive.
            if (name == "xl/theme/theme1.xml") return false;
            if (name == "xl/_rels/workbook.xml.rels") {
                // Erases the rId9 entry from its start through its closing "/>", which is why the
                // end index is advanced by 2.
                const auto start = data.find("<Relationship Id=\"rId9\"");
                const auto end = data.find("/>", start);
                data.erase(start, end + 2 - start);
            } else if (name == "_rels/.rels") {
                // The id rId9 is reused here in the package relationships to point at the added
                // custom properties part.
                replace_once(
                    data, "</Relationships>",
                    "<Relationship Id=\"rId9\" "
                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                    "custom-properties\" Target=\"docProps/custom.xml\"/></Relationships>");
            } else if (name == "[Content_Types].xml") {
                // The theme's override goes because its part is removed.
                replace_once(
                    data,
                    "<Override PartName=\"/xl/theme/theme1.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>",
                    "");
                // Adds image defaults and overrides for the package relationships, the sheet
                // relationships, the drawing and the custom properties, all before the closing
                // tag.
                replace_once(
                    data, "</Types>",
                    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                    "<Override PartName=\"/_rels/.rels\" "
                    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Override PartName=\"/xl/worksheets/_rels/sheet1.xml.rels\" "
                    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Override PartName=\"/xl/drawings/drawing1.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>"
                    "<Override PartName=\"/docProps/custom.xml\" "
                    "ContentType=\"application/"
                    "vnd.openxmlformats-officedocument.custom-properties+xml\"/></Types>");
            } else if (name == "xl/worksheets/sheet2.xml") {
                // Both booleans get a style index and an aca="false" formula whose cached value
                // agrees with it: TRUE() over 1 and FALSE() over 0.
                replace_once(data, "<c r=\"M2\" t=\"b\"><v>1</v></c>",
                             "<c r=\"M2\" s=\"3\" t=\"b\"><f aca=\"false\">TRUE()</f><v>1</v></c>");
                replace_once(
                    data, "<c r=\"M3\" t=\"b\"><v>0</v></c>",
                    "<c r=\"M3\" s=\"3\" t=\"b\"><f aca=\"false\">FALSE()</f><v>0</v></c>");
            }
            return true;
        },
        {{"docProps/custom.xml", custom},
         {"xl/drawings/drawing1.xml", drawing},
         {"xl/worksheets/_rels/sheet1.xml.rels", sheet_rels}});
}

// The reshaped workbook must not only pass but read back equal to the sample document, so none of
// the added parts or formulas change the data.
TEST(WorkbookPreflight, ToleratesExactlyWhatLibreOfficeChangesOnSave) {
    const std::string bytes = libreoffice_shaped();
    EXPECT_EQ(verdict(bytes), "ok");
    EXPECT_EQ(RoundTripWorkbookCodec().read_bytes(bytes), test::sample_document());

    // drawing2.xml is not in the package, so a drawing relationship to it is refused; the next
    // target climbs out of the package.
    EXPECT_EQ(verdict(libreoffice_shaped("../drawings/drawing2.xml")),
              "RELATIONSHIP_FORBIDDEN: Workbook relationship schema is invalid");
    EXPECT_EQ(verdict(libreoffice_shaped("../../../etc/drawing1.xml")),
              "RELATIONSHIP_FORBIDDEN: Workbook relationship schema is invalid");
    // Only the relationship type changes; a hyperlink relationship is refused where a drawing
    // relationship to the same target passes.
    const std::string hyperlink =
        test::rezip_parts(libreoffice_shaped(), [](std::string& name, std::string& data) {
            if (name == "xl/worksheets/_rels/sheet1.xml.rels") {
                replace_once(data, "relationships/drawing", "relationships/hyperlink");
            }
            return true;
        });
    EXPECT_EQ(verdict(hyperlink),
              "RELATIONSHIP_FORBIDDEN: Workbook relationship schema is invalid");
    // The custom properties part is still present but nothing refers to it, and that is refused
    // too.
    const std::string no_custom_relationship =
        test::rezip_parts(libreoffice_shaped(), [](std::string& name, std::string& data) {
            if (name == "_rels/.rels") {
                const auto start = data.find("<Relationship Id=\"rId9\"");
                data.erase(start, data.find("/>", start) + 2 - start);
            }
            return true;
        });
    EXPECT_EQ(verdict(no_custom_relationship),
              "RELATIONSHIP_FORBIDDEN: Workbook relationship schema is invalid");
}

}  // namespace
}  // namespace qv::roundtrip
