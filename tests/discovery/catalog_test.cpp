/*
 * Tests loading the tool catalog from JSON: entries are sorted by case-folded name, with equal
 * keys kept in file order, and defaults fill unset fields. The id map keeps the later of two equal
 * ids, and missing, BOM-prefixed, malformed or mistyped files throw. The command-line tests run
 * the built program and check its version output and its catalog listing as indented JSON. They
 * also check that each of three bad invocations gives one prefixed stderr line and exit code 2.
 */
#include "discovery/catalog/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.h"
#include "core/json/parse.h"
#include "support/test_support.h"

namespace qv {
namespace {

// beta and BETA fold to the same key, so the stable sort keeps b before b2, as in the file. The
// unknown field extra does not stop loading.
TEST(Catalog, LoadsOrderedByFoldedNameStably) {
    test::TempDir dir;
    const auto path = dir.write("catalog.json", R"([
        {"id": "g", "name": "GAMMA"},
        {"id": "b", "name": "beta", "extra": true},
        {"id": "a", "name": "Alpha"},
        {"id": "b2", "name": "BETA"}
    ])");
    const auto tools = load_catalog(path);
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[0].name, "Alpha");
    EXPECT_EQ(tools[1].id, "b");
    EXPECT_EQ(tools[2].id, "b2");
    EXPECT_EQ(tools[3].name, "GAMMA");
    // Fields the file leaves out take defaults: kind, adapter, and a single launch argument
    // holding the workspace placeholder.
    EXPECT_EQ(tools[0].kind, "ide");
    EXPECT_EQ(tools[0].adapter, "generic");
    EXPECT_EQ(tools[0].launch_args, std::vector<std::string>{"{workspace}"});
}

TEST(Catalog, ByIdKeepsTheLaterOfTwoEqualIds) {
    test::TempDir dir;
    const auto tools =
        load_catalog(dir.write("c.json", R"([{"id":"x","name":"A"},{"id":"x","name":"B"}])"));
    // Both equal ids stay in the list; only the map built by catalog_by_id drops one, keeping the
    // later B.
    EXPECT_EQ(tools.size(), 2u);
    EXPECT_EQ(catalog_by_id(tools).at("x").name, "B");
    EXPECT_TRUE(load_catalog(dir.write("empty.json", "[]")).empty());
}

TEST(Catalog, BrokenFilesFailLoudly) {
    test::TempDir dir;
    EXPECT_THROW(load_catalog(dir / "missing.json"), std::filesystem::filesystem_error);
    // A UTF-8 byte-order mark before the array is an error, not something skipped.
    EXPECT_THROW(load_catalog(dir.write("bom.json", "\xEF\xBB\xBF[]")), ValueError);
    EXPECT_THROW(load_catalog(dir.write("bad.json", "[")), ValueError);
    try {
        load_catalog(dir.write("elem.json", "[1]"));
        ADD_FAILURE();
    } catch (const ValueError& e) {
        // The message names the element by a fixed path, not by its index in the array.
        EXPECT_STREQ(e.what(), "Tool definition at $.definition must be an object");
    }
    // A missing name is reported as TypeError, not ValueError.
    EXPECT_THROW(load_catalog(dir.write("noname.json", R"([{"id":"x"}])")), TypeError);
}

TEST(Catalog, ShippedCatalogLoads) {
    // With no argument, the catalog shipped with the program is loaded.
    const auto tools = load_catalog();
    EXPECT_FALSE(tools.empty());
}

TEST(CommandLine, VersionAndCatalog) {
    const auto version = test::run_program("quenvarro", {"version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "0.2.0\n");

    test::TempDir dir;
    const auto path = dir.write("c.json", R"([{"id":"b","name":"B"},{"id":"a","name":"a"}])");
    const auto catalog = test::run_program("quenvarro", {"catalog", "--catalog", path.string()});
    ASSERT_EQ(catalog.exit_code, 0) << catalog.err;
    auto parsed = json::parse(catalog.out);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed.value().as_array().size(), 2u);
    EXPECT_EQ(parsed.value().as_array()[0].find("id")->as_text(), "a");
    // The listing starts with a newline after each opening bracket and indents two spaces per
    // level.
    EXPECT_EQ(catalog.out.substr(0, 9), "[\n  {\n   ");
}

TEST(CommandLine, ErrorsAreOneLineWithExitCodeTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"catalog", "--catalog", "/nonexistent/c.json"},
          {"no-such-command"},
          {}}) {
        const auto r = test::run_program("quenvarro", args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // Exactly one newline, and rfind at position 0 checks that the message starts with the
        // program name.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("quenvarro: ", 0), 0u) << r.err;
    }
}

}  // namespace
}  // namespace qv
