/*
 * Tests the registry_reading helpers against MemoryRegistry. It covers trimming an icon or command
 * value down to a program path, reading trimmed values, and collecting uninstall entries across
 * hives and views, with repeats merged. It also covers building the case-folded App Paths map.
 * Reading the real system registry is checked only where it must read as empty.
 */
#include "discovery/detection/registry_reading.h"

#include <gtest/gtest.h>

#include <string>

#include "discovery/detection/memory_registry.h"

namespace qv {
namespace {

using Subkey = MemoryRegistry::Subkey;
constexpr auto HKCU = RegistryHive::current_user;
constexpr auto HKLM = RegistryHive::local_machine;
constexpr auto DEFAULT = RegistryView::default_view;
constexpr auto VIEW_64 = RegistryView::view_64;
constexpr auto VIEW_32 = RegistryView::view_32;

// Builds an uninstall subkey with name, location and version. An omitted version is stored as an
// empty string, not left out.
Subkey program(std::string key, std::string name, std::string location, std::string version = "") {
    return Subkey{std::move(key),
                  {{"DisplayName", std::move(name)},
                   {"InstallLocation", std::move(location)},
                   {"DisplayVersion", std::move(version)}}};
}

TEST(CleanExecutablePath, KeepsOnlyTheProgram) {
    // Quoted paths end at the closing quote, or at an index comma when the quote is never closed.
    // Unquoted ones end right after the first name ending in a program extension that is followed
    // by the end, a comma or white space. So "setup.bat /quiet" keeps the spaces in "Program
    // Files\My App", and "a.exe.old" is not cut. ".ico" is not such an extension, so its ",3"
    // stays. Variables are never expanded here.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {"C:\\Tools\\app.exe,0", "C:\\Tools\\app.exe"},
        {"C:\\Tools\\app.exe", "C:\\Tools\\app.exe"},
        {"\"C:\\Program Files\\App\\app.exe\" --uninstall", "C:\\Program Files\\App\\app.exe"},
        {"\"C:\\Program Files\\App\\App.EXE\",1", "C:\\Program Files\\App\\App.EXE"},
        {"  \"C:\\x\\run.cmd\"  ", "C:\\x\\run.cmd"},
        {"C:\\Program Files\\My App\\setup.bat /quiet", "C:\\Program Files\\My App\\setup.bat"},
        {"C:\\a.exe.old\\b.exe -x", "C:\\a.exe.old\\b.exe"},  // the first name that ends there
        {"\"C:\\x\\app.exe,0", "C:\\x\\app.exe"},             // quote never closed
        {"C:\\x\\app.exe\u3000--flag", "C:\\x\\app.exe"},     // any white space ends it
        {"\"C:\\x\\icon.ico\"", "C:\\x\\icon.ico"},
        {"C:\\x\\icon.ico,3", "C:\\x\\icon.ico,3"},
        {"%ProgramFiles%\\Tool\\tool.exe", "%ProgramFiles%\\Tool\\tool.exe"},
    };
    for (const auto& [raw, cleaned] : cases) {
        EXPECT_EQ(detail::clean_executable_path(raw), cleaned) << raw;
    }
}

TEST(RegValue, IsTrimmedTextOrEmpty) {
    MemoryRegistry registry;
    // A value stored as nullopt must read the same as one that is absent.
    registry.add_subkey(HKCU, DEFAULT, "K",
                        Subkey{"s", {{"Text", "  v 1 \t"}, {"Null", std::nullopt}}});
    const auto sub = registry.open(HKCU, DEFAULT, "K")->open("s");
    ASSERT_TRUE(sub);
    EXPECT_EQ(detail::reg_value(*sub, "Text"), "v 1");
    EXPECT_EQ(detail::reg_value(*sub, "Null"), "");
    EXPECT_EQ(detail::reg_value(*sub, "Absent"), "");
}

TEST(ReadUninstallEntries, VisitsHivesAndViewsInOrderAndDropsRepeats) {
    const std::string key(UNINSTALL_KEY);
    MemoryRegistry registry;
    // Hives are read current user first, and each hive's views in the order default, 64, 32. The
    // HKCU 64 copy of "a" repeats it exactly and is dropped. "a2" matches it by trimmed,
    // case-folded name and location, so its content replaces slot 0. The blank name and the subkey
    // that cannot be opened are skipped. "b" shares a name but not a place, so it stays separate.
    registry.add_subkey(HKLM, VIEW_32, key, program("b", "Tool X", "C:\\B"));
    registry.add_subkey(HKCU, DEFAULT, key, program("a", "Tool X", "C:\\A", "1.0"));
    registry.add_subkey(HKCU, VIEW_64, key, program("a", "Tool X", "C:\\A", "1.0"));
    registry.add_subkey(HKLM, DEFAULT, key, program("a2", "  tool x ", "c:\\a", "2.0"));
    registry.add_subkey(HKLM, DEFAULT, key, program("blank", "   ", "C:\\Blank"));
    Subkey locked = program("locked", "Locked Tool", "C:\\L");
    locked.openable = false;
    registry.add_subkey(HKLM, DEFAULT, key, locked);
    registry.add_subkey(HKCU, VIEW_32, key,
                        Subkey{"full",
                               {{"DisplayName", "Full"},
                                {"DisplayIcon", " C:\\F\\f.exe,0 "},
                                {"UninstallString", "C:\\F\\uninstall.exe"}}});

    const auto entries = detail::read_uninstall_entries(registry);
    ASSERT_EQ(entries.size(), 3u);
    // The machine-wide "tool x" in "c:\a" is the per-user entry again: its
    // content wins, the per-user entry's place stays.
    EXPECT_EQ(entries[0], (RegistryInstall{"tool x", "2.0", "c:\\a", "", ""}));
    EXPECT_EQ(entries[1],
              (RegistryInstall{"Full", "", "", "C:\\F\\f.exe,0", "C:\\F\\uninstall.exe"}));
    // Same name, another place: another installation.
    EXPECT_EQ(entries[2], (RegistryInstall{"Tool X", "", "C:\\B", "", ""}));
}

TEST(ReadUninstallEntries, EmptyRegistryGivesNothing) {
    EXPECT_TRUE(detail::read_uninstall_entries(MemoryRegistry{}).empty());
#ifndef _WIN32
    // Systems without a registry read as one without keys.
    EXPECT_TRUE(detail::read_uninstall_entries(*system_registry()).empty());
    EXPECT_TRUE(detail::read_app_paths(*system_registry()).empty());
#endif
}

TEST(ReadAppPaths, MapsCaseFoldedNamesToCleanedPaths) {
    const std::string key(APP_PATHS_KEY);
    MemoryRegistry registry;
    // Current user is visited before local machine, so the local-machine value for the same folded
    // name replaces this one.
    registry.add_subkey(HKCU, DEFAULT, key,
                        Subkey{"Code.exe", {{"", "\"C:\\VS Code\\Code.exe\""}}});
    registry.add_subkey(HKLM, VIEW_64, key, Subkey{"CODE.EXE", {{"", "D:\\Code\\Code.exe"}}});
    // A blank default value and a missing default value both leave the name out. That leaves two
    // entries from five subkeys, and the ",0" on tool.exe is cleaned away.
    registry.add_subkey(HKLM, VIEW_64, key, Subkey{"empty.exe", {{"", "  "}}});
    registry.add_subkey(HKLM, VIEW_64, key, Subkey{"nodefault.exe", {{"Path", "C:\\x"}}});
    registry.add_subkey(HKLM, VIEW_32, key, Subkey{"Tool.exe", {{"", "C:\\Tool\\tool.exe,0"}}});

    const auto paths = detail::read_app_paths(registry);
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths.at("code.exe"), "D:\\Code\\Code.exe");  // the later visit wins
    EXPECT_EQ(paths.at("tool.exe"), "C:\\Tool\\tool.exe");
}

}  // namespace
}  // namespace qv
