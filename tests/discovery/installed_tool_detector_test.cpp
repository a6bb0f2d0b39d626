/*
 * Exercises InstalledToolDetector::scan with a catalog of ToolDefinitions, an in-memory registry
 * and a list of extension roots, all set up fresh for each test over a temporary directory. The
 * tests walk the detection sources in the order their confidences fall: uninstall entries (100),
 * App Paths (98), commands on PATH (95), path hints (90), extension folders (85) and data traces
 * (75). They then check the result when nothing is found, the sort order of the results, the
 * progress callback and the identity of each record. Several tests change the environment through
 * ScopedEnv, which must stay alive for the whole scan it affects.
 */
#include "discovery/detection/installed_tool_detector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "discovery/detection/memory_registry.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using Subkey = MemoryRegistry::Subkey;

// Expected status text for a tool found by registry, App Paths, PATH or path hint; it is compared
// exactly, so any change to the detector's wording breaks these tests.
constexpr const char* INSTALLED = "Yüklü";

// Builds a bare definition. The kind defaults to "ide", which keeps the extension-folder search
// out of play unless a test changes the kind or uses extension().
ToolDefinition make_tool(std::string id, std::string name, std::string kind = "ide") {
    ToolDefinition tool;
    tool.id = std::move(id);
    tool.name = std::move(name);
    tool.kind = std::move(kind);
    return tool;
}

// Builds a definition that the extension-folder search accepts: kind "extension" plus the adapter
// value it checks. The data hints also supply folder-name terms for that search.
ToolDefinition extension(std::string id, std::string name,
                         std::vector<std::string> data_hints = {}) {
    ToolDefinition tool = make_tool(std::move(id), std::move(name), "extension");
    tool.adapter = "vscode-family";
    tool.data_hints = std::move(data_hints);
    return tool;
}

// Each test gets its own TempDir, an empty MemoryRegistry and empty roots. Every scan builds a new
// detector, so files or registry keys added between two scans in one test are seen by the second
// scan.
class Detection : public ::testing::Test {
  protected:
    std::vector<DetectedTool> scan(std::vector<ToolDefinition> catalog,
                                   const ScanProgress& progress = {}) {
        InstalledToolDetector detector(std::move(catalog), registry, roots);
        return detector.scan(progress);
    }
    // at(0) throws when scan returns nothing, so a one-tool catalog must always yield a result,
    // even when the tool is not installed.
    DetectedTool scan_one(ToolDefinition tool) { return scan({std::move(tool)}).at(0); }

    void add_uninstall_entry(const std::string& key,
                             std::map<std::string, std::optional<std::string>> values) {
        // Entries go under local machine and the default view. A test that needs an entry read
        // earlier adds it under current_user directly (see the test at 135).
        registry->add_subkey(RegistryHive::local_machine, RegistryView::default_view,
                             std::string(UNINSTALL_KEY), Subkey{key, std::move(values)});
    }
    // Absolute path inside the temp directory, as text, so it can be compared with the detector's
    // string fields.
    std::string at(const std::string& relative) const { return (dir / relative).string(); }

    test::TempDir dir;
    std::shared_ptr<MemoryRegistry> registry = std::make_shared<MemoryRegistry>();
    std::vector<std::string> roots;
};

// --- 1: uninstall entries --------------------------------------------------

TEST_F(Detection, UninstallEntryWithIconAndIndexGivesTheProgram) {
    const stdfs::path program = dir.write("Acme/bin/acme.exe", "");
    add_uninstall_entry("{acme}", {{"DisplayName", "Acme Studio 2.0"},
                                   {"DisplayVersion", "2.0.1"},
                                   {"InstallLocation", at("Acme")},
                                   {"DisplayIcon", program.string() + ",0"}});
    ToolDefinition tool = make_tool("acme", "Acme Studio");
    // The lower-case pattern matches "Acme Studio 2.0" as a case-insensitive substring.
    tool.uninstall_patterns = {"acme studio"};

    const DetectedTool found = scan_one(tool);
    EXPECT_TRUE(found.installed);
    EXPECT_EQ(found.executable_path, program.string());
    EXPECT_EQ(found.install_location, at("Acme"));
    EXPECT_EQ(found.version, "2.0.1");
    EXPECT_EQ(found.detection_method, "Windows kayıt defteri");
    EXPECT_EQ(found.status, INSTALLED);
    // A registry match gives confidence 100, leaves selected false and hands back the definition
    // unchanged.
    EXPECT_EQ(found.confidence, 100);
    EXPECT_FALSE(found.selected);
    EXPECT_EQ(found.definition, tool);
}

TEST_F(Detection, QuotedIconPathWithArgumentsGivesThePath) {
    const stdfs::path program = dir.write("My Tools/tool.exe", "");
    add_uninstall_entry(
        "t", {{"DisplayName", "Tool"}, {"DisplayIcon", "\"" + program.string() + "\" --icon"}});
    ToolDefinition tool = make_tool("t", "Tool");
    tool.uninstall_patterns = {"Tool"};
    EXPECT_EQ(scan_one(tool).executable_path, program.string());
}

TEST_F(Detection, MissingIconFileLeadsToASearchOfTheInstallLocation) {
    dir.write("Acme/readme.txt", "");
    const stdfs::path program = dir.write("Acme/app/1.2/acme.exe", "");
    add_uninstall_entry("{acme}", {{"DisplayName", "Acme"},
                                   {"InstallLocation", at("Acme")},
                                   {"DisplayIcon", at("Acme/gone.exe") + ",0"}});
    ToolDefinition tool = make_tool("acme", "Acme");
    tool.uninstall_patterns = {"acme"};
    // absent.exe exists nowhere. acme.exe sits two levels down, under app/1.2, so it is found only
    // by searching through sub-folders.
    tool.executable_names = {"absent.exe", "acme.exe"};
    EXPECT_EQ(scan_one(tool).executable_path, program.string());

    // A folder's own entries come before those of its sub-folders.
    const stdfs::path shallow = dir.write("Acme/acme.exe", "");
    EXPECT_EQ(scan_one(tool).executable_path, shallow.string());
}

TEST_F(Detection, MatchedEntryWithoutProgramStillCountsAsInstalled) {
    // The "nowhere" folder does not exist. A matching entry alone is enough for installed, and its
    // InstallLocation is reported as written.
    add_uninstall_entry("x", {{"DisplayName", "Acme"}, {"InstallLocation", at("nowhere")}});
    ToolDefinition tool = make_tool("acme", "Acme");
    // An upper-case pattern still matches "Acme".
    tool.uninstall_patterns = {"ACME"};
    tool.executable_names = {"acme.exe"};
    const DetectedTool found = scan_one(tool);
    EXPECT_TRUE(found.installed);
    EXPECT_EQ(found.executable_path, "");
    EXPECT_EQ(found.install_location, at("nowhere"));
}

TEST_F(Detection, PatternsAreCaseFoldedSubstringsAndBlankOnesNeverMatch) {
    add_uninstall_entry("s", {{"DisplayName", "Straße Editor 3"}});
    ToolDefinition blank = make_tool("blank", "Blank");
    // If blank patterns counted as substrings they would match every entry; the test expects them
    // to match none.
    blank.uninstall_patterns = {"", "   "};
    ToolDefinition folded = make_tool("folded", "Folded");
    // "STRASSE EDIT" matches "Straße Editor 3" only through full case folding, where ß becomes
    // "ss".
    folded.uninstall_patterns = {"nothing", "STRASSE EDIT"};
    const auto results = scan({blank, folded});
    ASSERT_EQ(results.size(), 2u);
    // Installed results sort first, so "folded" comes first although "blank" came first in the
    // catalog.
    EXPECT_EQ(results[0].id(), "folded");
    EXPECT_TRUE(results[0].installed);
    EXPECT_FALSE(results[1].installed);
}

TEST_F(Detection, SameNameInTwoPlacesKeepsBothAndTheFirstReadMatches) {
    // Current-user entries are read before local-machine ones. Both entries are kept because their
    // locations differ, and the first one read decides the install location.
    registry->add_subkey(RegistryHive::current_user, RegistryView::default_view,
                         std::string(UNINSTALL_KEY),
                         Subkey{"a", {{"DisplayName", "Tool"}, {"InstallLocation", "C:\\First"}}});
    add_uninstall_entry("b", {{"DisplayName", "Tool"}, {"InstallLocation", "C:\\Second"}});
    ToolDefinition tool = make_tool("t", "Tool");
    tool.uninstall_patterns = {"tool"};
    EXPECT_EQ(scan_one(tool).install_location, "C:\\First");
}

TEST_F(Detection, CloudToolMatchedByAnUninstallEntryIsInstalled) {
    add_uninstall_entry("c", {{"DisplayName", "Cloudy Desktop"}});
    // A cloud kind matched in the registry is reported like any local install, unlike the
    // catalog-only fallback checked in NothingFound.
    ToolDefinition tool = make_tool("cloudy", "Cloudy", "cloud");
    tool.uninstall_patterns = {"cloudy"};
    const DetectedTool found = scan_one(tool);
    EXPECT_TRUE(found.installed);
    EXPECT_EQ(found.status, INSTALLED);
    EXPECT_EQ(found.confidence, 100);
    EXPECT_EQ(found.detection_method, "Windows kayıt defteri");
}

// --- 2 and 3: App Paths and the search path ---------------------------------

TEST_F(Detection, AppPathsTakeTheFirstRegisteredProgramThatExists) {
    // Lets the App Paths value below refer to the temp directory through %QV_DETECT_ROOT%.
    test::ScopedEnv root("QV_DETECT_ROOT", dir.path().string());
    const stdfs::path program = dir.write("bin/tool.exe", "");
    const std::string key(APP_PATHS_KEY);
    registry->add_subkey(RegistryHive::current_user, RegistryView::default_view, key,
                         Subkey{"Gone.exe", {{"", at("gone/Gone.exe")}}});
    registry->add_subkey(RegistryHive::current_user, RegistryView::default_view, key,
                         Subkey{"TOOL.EXE", {{"", "\"%QV_DETECT_ROOT%/bin/tool.exe\""}}});
    ToolDefinition tool = make_tool("t", "Tool");
    // Names are tried in order. unregistered.exe has no key, gone.exe points to a missing file,
    // and Tool.exe is the first that leads to an existing program.
    tool.executable_names = {"unregistered.exe", "gone.exe", "Tool.exe"};

    const DetectedTool found = scan_one(tool);
    EXPECT_EQ(found.executable_path, program.string());
    // The install location is the program's parent folder. Version stays empty because App Paths
    // carry none.
    EXPECT_EQ(found.install_location, at("bin"));
    EXPECT_EQ(found.detection_method, "Windows App Paths");
    EXPECT_EQ(found.confidence, 98);
    EXPECT_EQ(found.version, "");
}

TEST_F(Detection, CommandOnTheSearchPath) {
    // Owner permissions make the script executable, so the PATH search accepts it.
    const stdfs::path program = dir.write("bin/qv-fake-tool", "#!/bin/sh\n");
    stdfs::permissions(program, stdfs::perms::owner_all);
    // The first PATH entry does not exist; the search goes on to bin.
    test::ScopedEnv path("PATH", at("empty") + ":" + at("bin"));
    ToolDefinition tool = make_tool("t", "Tool", "cli");
    // qv-absent-tool is found nowhere; the second name is found, and the detection method names
    // it.
    tool.command_names = {"qv-absent-tool", "qv-fake-tool"};

    const DetectedTool found = scan_one(tool);
    EXPECT_EQ(found.executable_path, program.string());
    EXPECT_EQ(found.install_location, at("bin"));
    EXPECT_EQ(found.detection_method, "PATH komutu: qv-fake-tool");
    EXPECT_EQ(found.status, INSTALLED);
    EXPECT_EQ(found.confidence, 95);
}

// --- 4 and 6: path hints and data traces ------------------------------------

TEST_F(Detection, PathHintsTakeTheFirstThatExistsGlobsIncluded) {
    const stdfs::path program = dir.write("Programs/Tool 2024.3/bin/tool.sh", "");
    ToolDefinition tool = make_tool("t", "Tool");
    // The first hint is missing. The glob's "*" matches "Tool 2024.3", space included. "Programs"
    // also exists but is never reached, because the first hint that exists wins.
    tool.path_hints = {at("missing/tool.sh"), at("Programs/Tool*/bin/tool.sh"), at("Programs")};

    const DetectedTool found = scan_one(tool);
    EXPECT_EQ(found.executable_path, program.string());
    EXPECT_EQ(found.install_location, at("Programs/Tool 2024.3/bin"));
    EXPECT_EQ(found.detection_method, "Bilinen kurulum yolu");
    EXPECT_EQ(found.confidence, 90);

    // A folder is its own install location.
    tool.path_hints = {at("Programs/**/bin")};
    const DetectedTool folder = scan_one(tool);
    EXPECT_EQ(folder.executable_path, at("Programs/Tool 2024.3/bin"));
    EXPECT_EQ(folder.install_location, at("Programs/Tool 2024.3/bin"));
}

TEST_F(Detection, DataHintsAreTheLastTrace) {
    dir.write("data/history.jsonl", "{}\n");
    ToolDefinition tool = make_tool("t", "Tool", "cli");
    // The path hint fails, so data hints are tried. The first data hint is missing and the second
    // is a file, whose parent folder becomes the install location.
    tool.path_hints = {at("not-installed")};
    tool.data_hints = {at("data/nothing"), at("data/history.jsonl")};
    const DetectedTool file = scan_one(tool);
    EXPECT_TRUE(file.installed);
    EXPECT_EQ(file.executable_path, "");
    EXPECT_EQ(file.install_location, at("data"));
    EXPECT_EQ(file.detection_method, "Yerel veri/geçmiş dizini");
    EXPECT_EQ(file.status, "Yüklü veya daha önce kullanılmış");
    EXPECT_EQ(file.confidence, 75);

    // "?" matches one character, so "da?a" finds the folder "data", which is its own install
    // location.
    tool.data_hints = {at("da?a")};
    EXPECT_EQ(scan_one(tool).install_location, at("data"));
}

TEST_F(Detection, ModelWithADataTraceIsReportedByThatTrace) {
    dir.write("models/weights.bin", "");
    ToolDefinition tool = make_tool("m", "Model", "model");
    // A model kind with an existing data trace is installed at 75, not given the catalog-only
    // result.
    tool.data_hints = {at("models")};
    const DetectedTool found = scan_one(tool);
    EXPECT_TRUE(found.installed);
    EXPECT_EQ(found.confidence, 75);
}

TEST_F(Detection, HintsWithUnsetOrMixedCaseVariables) {
    test::ScopedEnv unset("QV_SURELY_UNSET", std::nullopt);
    test::ScopedEnv profile("USERPROFILE", dir.path().string());
    dir.write(".tool/config.json", "{}");
    ToolDefinition tool = make_tool("t", "Tool");
    // The unset reference stays as written, so that hint names a path that does not exist.
    // %UserProfile% resolves through the upper-case USERPROFILE.
    tool.data_hints = {"%QV_SURELY_UNSET%/.tool", "%UserProfile%/.tool"};
    const DetectedTool found = scan_one(tool);
    EXPECT_TRUE(found.installed);
    EXPECT_EQ(found.install_location, at(".tool"));

    tool.data_hints = {"%QV_SURELY_UNSET%/.tool"};
    EXPECT_FALSE(scan_one(tool).installed);
}

TEST_F(Detection, AHintThatCannotBeTestedCountsAsAbsent) {
    // A name longer than the system allows cannot even be looked up.
    dir.write("real/file", "");
    ToolDefinition tool = make_tool("t", "Tool");
    // Lookup errors on these over-long names must not stop the scan: the path hints count as
    // absent and the second data hint still decides the result.
    tool.path_hints = {at(std::string(300, 'n') + "/x"), at(std::string(300, 'n') + "*/x")};
    tool.data_hints = {at(std::string(300, 'n') + "/y"), at("real/file")};
    const DetectedTool found = scan_one(tool);
    EXPECT_EQ(found.detection_method, "Yerel veri/geçmiş dizini");
}

// --- 5: extension folders -------------------------------------------------

class ExtensionFolders : public Detection {
  protected:
    // Four extension folders named publisher.name-version, split over two roots. A stray file in
    // ext2 and a root that does not exist sit in between, and the search must pass over both.
    void SetUp() override {
        for (const char* folder :
             {"ext1/saoudrizwan.claude-dev-3.1.0", "ext1/rooveterinaryinc.roo-cline-3.0.2",
              "ext2/zencoderai.zencoder-1.4.0", "ext2/ms-python.python-2024.1"}) {
            stdfs::create_directories(dir / folder);
        }
        dir.write("ext2/stray-file.txt", "");
        roots = {at("ext1"), at("missing-root"), at("ext2")};
    }
};

TEST_F(ExtensionFolders, DataHintTermsFindTheirFolder) {
    // The term is the hint's last component, taken even though the hint itself is never expanded
    // or found. It matches the folder that adds a version suffix to it.
    const DetectedTool found = scan_one(extension(
        "cline", "Cline", {"%APPDATA%\\Code\\User\\globalStorage\\saoudrizwan.claude-dev"}));
    EXPECT_TRUE(found.installed);
    EXPECT_EQ(found.install_location, at("ext1/saoudrizwan.claude-dev-3.1.0"));
    EXPECT_EQ(found.executable_path, "");
    EXPECT_EQ(found.detection_method, "VS Code ailesi eklenti dizini");
    EXPECT_EQ(found.status, "Eklenti yüklü");
    EXPECT_EQ(found.confidence, 85);
}

TEST_F(ExtensionFolders, NameWordsMustAllAppearAmongTheFirstTwo) {
    // "zen" and "coder" both occur in zencoderai.zencoder-1.4.0; "ai" is
    // never a word and a third word is not needed.
    EXPECT_EQ(scan_one(extension("z", "Zen Coder AI Tools")).install_location,
              at("ext2/zencoderai.zencoder-1.4.0"));
    // Only one of the first two words occurs.
    EXPECT_FALSE(scan_one(extension("z", "Zen Garden")).installed);
}

TEST_F(ExtensionFolders, ANameOfLeftOutWordsMatchesOnlyByDataTerms) {
    // With every name word left out there is no term, so nothing matches. A data hint's last
    // component, "ms-python.python", then finds ms-python.python-2024.1.
    EXPECT_FALSE(scan_one(extension("x", "AI Code Assistant")).installed);
    EXPECT_TRUE(
        scan_one(extension("x", "AI Code Assistant", {"C:\\x\\ms-python.python"})).installed);
    // A last component with a wildcard or a variable is no term.
    EXPECT_FALSE(
        scan_one(extension("x", "AI Code Assistant", {"C:\\x\\ms-python*", "C:\\%PY%"})).installed);
}

TEST_F(ExtensionFolders, OnlyVsCodeFamilyExtensionsAndAgentsTakePart) {
    // Kind "agent" takes part. A different adapter, or kind "ide" with the right adapter, keeps
    // the tool out of the folder search.
    ToolDefinition agent = extension("a", "Zencoder");
    agent.kind = "agent";
    EXPECT_TRUE(scan_one(agent).installed);

    ToolDefinition other_adapter = extension("b", "Zencoder");
    other_adapter.adapter = "generic";
    EXPECT_FALSE(scan_one(other_adapter).installed);

    ToolDefinition editor = extension("c", "Zencoder");
    editor.kind = "ide";
    EXPECT_FALSE(scan_one(editor).installed);
}

TEST_F(ExtensionFolders, RootsAreExpandedLikeHints) {
    test::ScopedEnv profile("USERPROFILE", dir.path().string());
    // Roots get the same expansion as hints, mixed-case percent references included.
    roots = {"%UserProfile%/ext2"};
    EXPECT_TRUE(scan_one(extension("z", "Zencoder")).installed);
}

TEST_F(ExtensionFolders, AreListedOncePerScan) {
    // The folder appears while the scan is under way, after the first
    // extension tool made the detector list the roots.
    InstalledToolDetector detector(
        {extension("first", "Nothing Matches"), extension("late", "Latecomer")}, registry, roots);
    // Progress fires before each tool with a 1-based number, so the folder is created just before
    // the second tool is checked. That is after the roots were listed for the first tool, so the
    // scan misses it.
    const auto add_late_folder = [&](std::size_t number, std::size_t, const std::string&) {
        if (number == 2) stdfs::create_directories(dir / "ext1" / "someone.latecomer-1.0");
    };
    const auto first = detector.scan(add_late_folder);
    EXPECT_FALSE(first[0].installed || first[1].installed);
    // The next scan lists them afresh.
    const auto second = detector.scan();
    EXPECT_EQ(second.at(0).id(), "late");
    EXPECT_TRUE(second.at(0).installed);
}

// --- nothing found, ordering and progress ---------------------------------

TEST_F(Detection, NothingFound) {
    // A cli kind with nothing found gets confidence 0 and the "searched everywhere" method text.
    const DetectedTool local = scan_one(make_tool("t", "Tool", "cli"));
    EXPECT_FALSE(local.installed);
    EXPECT_EQ(local.status, "Bulunamadı");
    EXPECT_EQ(local.detection_method, "Kayıt defteri, PATH ve bilinen yollar tarandı");
    EXPECT_EQ(local.confidence, 0);

    // Cloud and model kinds without any trace stay not installed, but they carry confidence 100
    // and the catalog as their source.
    for (const char* kind : {"cloud", "model"}) {
        const DetectedTool remote = scan_one(make_tool("c", "Service", kind));
        EXPECT_FALSE(remote.installed) << kind;
        EXPECT_EQ(remote.status, "Bulut/model — yerel kurulum gerektirmez") << kind;
        EXPECT_EQ(remote.detection_method, "Katalog") << kind;
        EXPECT_EQ(remote.confidence, 100) << kind;
    }
}

TEST_F(Detection, InstalledFirstThenByCaseFoldedNameStably) {
    dir.write("present", "");
    const auto installed = [&](std::string id, std::string name) {
        ToolDefinition tool = make_tool(std::move(id), std::move(name));
        tool.path_hints = {at("present")};
        return tool;
    };
    // Expected order: installed first, then by case-folded name. delta, zeta and çay sort that way
    // because ç has a higher code point than z. Among the rest, ALPHA comes before beta and Beta.
    // Those two fold to the same name, so catalog order keeps 1 before 5.
    const auto results =
        scan({make_tool("1", "beta"), installed("2", "Zeta"), make_tool("3", "ALPHA"),
              installed("4", "delta"), make_tool("5", "Beta"), installed("6", "Çay")});
    std::vector<std::string> order;
    for (const DetectedTool& t : results) order.push_back(t.id());
    EXPECT_EQ(order, (std::vector<std::string>{"4", "2", "6", "3", "1", "5"}));
}

TEST_F(Detection, ProgressComesBeforeEachToolWithNumberTotalAndName) {
    ToolDefinition second = make_tool("b", "Second");
    second.path_hints = {at("appears-during-scan")};
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> calls;
    const auto results = scan({make_tool("a", "First"), second, make_tool("c", "Third")},
                              [&](std::size_t number, std::size_t total, const std::string& name) {
                                  calls.emplace_back(number, total, name);
                                  if (name == "Second") dir.write("appears-during-scan", "");
                              });
    EXPECT_EQ(calls, (std::vector<std::tuple<std::size_t, std::size_t, std::string>>{
                         {1, 3, "First"}, {2, 3, "Second"}, {3, 3, "Third"}}));
    EXPECT_TRUE(results.at(0).installed);
}

TEST_F(Detection, EachResultIsFreshAndAnEmptyCatalogGivesNothing) {
    const auto results = scan({make_tool("a", "A"), make_tool("b", "B")});
    // Every result gets its own 32-character record_uid, even for tools with identical outcomes.
    EXPECT_NE(results.at(0).record_uid, results.at(1).record_uid);
    EXPECT_EQ(results.at(0).record_uid.size(), 32u);
    // An empty catalog yields an empty result.
    EXPECT_TRUE(scan({}).empty());
}

TEST(InstalledToolDetector, KnowsWhetherItRunsOnWindows) {
#ifdef _WIN32
    // is_windows follows the compile target, not the runtime environment.
    EXPECT_TRUE(InstalledToolDetector::is_windows());
#else
    EXPECT_FALSE(InstalledToolDetector::is_windows());
#endif
}

}  // namespace
}  // namespace qv
