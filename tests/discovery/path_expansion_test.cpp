/*
 * Tests expand_windows_vars, which expands percent references by case-insensitive name. It takes
 * them from a given map, or from the process environment when the map is omitted or empty. Dollar
 * references always come from the process environment, and a leading tilde becomes the home
 * folder. Tests detail::expand_os_variables through a fixed lookup function and a flag that picks
 * POSIX or Windows rules. Unknown references are left exactly as written throughout.
 */
#include "discovery/detection/path_expansion.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace qv {
namespace {

using test::ScopedEnv;

TEST(ExpandWindowsVars, PercentReferencesIgnoreLetterCase) {
    // All three spellings below resolve to this one entry.
    const EnvironmentMap env{{"USERPROFILE", "/home/ayse"}};
    for (const char* hint :
         {"%USERPROFILE%/.vscode", "%UserProfile%/.vscode", "%userprofile%/.vscode"}) {
        EXPECT_EQ(expand_windows_vars(hint, env), "/home/ayse/.vscode") << hint;
    }
    // Names given in lower case are found by upper-case references too.
    EXPECT_EQ(expand_windows_vars("%APPDATA%/x", {{"AppData", "/data"}}), "/data/x");
}

TEST(ExpandWindowsVars, UnknownPercentReferencesStayAsWritten) {
    const EnvironmentMap env{{"KNOWN", "k"}};
    EXPECT_EQ(expand_windows_vars("%QV_SURELY_UNSET%\\x\\y", env), "%QV_SURELY_UNSET%\\x\\y");
    // The unknown reference stays, and the search resumes after its closing sign, so %KNOWN% still
    // expands.
    EXPECT_EQ(expand_windows_vars("%QV_SURELY_UNSET%%KNOWN%", env), "%QV_SURELY_UNSET%k");
    // After an unknown reference the search goes on behind it.
    EXPECT_EQ(expand_windows_vars("%QV_SURELY_UNSET%KNOWN%", env), "%QV_SURELY_UNSET%KNOWN%");
    // "%%" names nothing and the last "%" has no closing sign, so the text stays unchanged.
    EXPECT_EQ(expand_windows_vars("100%% and 50%", env), "100%% and 50%");
    // The first "%%" is an empty, unknown name, so the search resumes at the second sign, and
    // "%KNOWN%" becomes "k".
    EXPECT_EQ(expand_windows_vars("%%KNOWN%", env), "%k");
}

TEST(ExpandWindowsVars, WithoutAMapUsesTheProcessEnvironment) {
    ScopedEnv a("QV_EXPAND_TEST", "/from/process");
    EXPECT_EQ(expand_windows_vars("%QV_EXPAND_TEST%/x"), "/from/process/x");
    EXPECT_EQ(expand_windows_vars("%qv_expand_test%/x"), "/from/process/x");
    // An empty map behaves like no map at all.
    EXPECT_EQ(expand_windows_vars("%QV_EXPAND_TEST%/x", {}), "/from/process/x");
#ifndef _WIN32
    // A given map replaces the environment for percent references; only the
    // system's own rules (on Windows percent references too) consult it.
    EXPECT_EQ(expand_windows_vars("%QV_EXPAND_TEST%/x", {{"OTHER", "o"}}), "%QV_EXPAND_TEST%/x");
#endif
}

TEST(ExpandWindowsVars, DollarReferencesComeFromTheProcessEnvironment) {
    ScopedEnv a("QV_EXPAND_TEST", "/p");
    ScopedEnv unset("QV_SURELY_UNSET", std::nullopt);
    const EnvironmentMap only_map{{"QV_ONLY_IN_MAP", "/m"}};
    // Dollar references ignore the map: the process value is used, and a name found only in the
    // map stays literal.
    EXPECT_EQ(expand_windows_vars("$QV_EXPAND_TEST/x", only_map), "/p/x");
    EXPECT_EQ(expand_windows_vars("${QV_EXPAND_TEST}/x", only_map), "/p/x");
    EXPECT_EQ(expand_windows_vars("$QV_ONLY_IN_MAP/x", only_map), "$QV_ONLY_IN_MAP/x");
    EXPECT_EQ(expand_windows_vars("${QV_SURELY_UNSET}/x", only_map), "${QV_SURELY_UNSET}/x");
}

TEST(ExpandWindowsVars, LeadingTildeIsTheHomeFolder) {
#ifdef _WIN32
    ScopedEnv home("USERPROFILE", "C:\\Users\\ayse");
    EXPECT_EQ(expand_windows_vars("~\\.claude"), "C:\\Users\\ayse\\.claude");
#else
    // The trailing slash of HOME is dropped, giving one slash before ".claude" and none for a lone
    // "~". "~other" and a "~" not at the start are left alone.
    ScopedEnv home("HOME", "/home/ayse/");
    EXPECT_EQ(expand_windows_vars("~/.claude/projects"), "/home/ayse/.claude/projects");
    EXPECT_EQ(expand_windows_vars("~"), "/home/ayse");
    EXPECT_EQ(expand_windows_vars("~other/x"), "~other/x");
    EXPECT_EQ(expand_windows_vars("a/~/b"), "a/~/b");
#endif
}

// Lookup double with three names. "A-B" separates the rule sets, since only Windows rules let '-'
// belong to a name. std::less<> lets find take the string_view directly.
std::optional<std::string> lookup(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> vars{
        {"A", "1"}, {"A-B", "2"}, {"B_C", "3"}};
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
}

// One input with its expected output under POSIX rules and under Windows rules.
struct OsCase {
    const char* text;
    const char* posix;
    const char* windows;
};

TEST(ExpandOsVariables, FollowEachSystemsRules) {
    // Under Windows rules a doubled sign gives one literal sign ("%%" to "%", "$$A" to "$A").
    // Under POSIX rules "$$A" keeps the first "$" and expands "$A", giving "$1".
    const OsCase cases[] = {
        {"$A/x", "1/x", "1/x"},
        {"${A}/x", "1/x", "1/x"},
        {"$B_C", "3", "3"},
        {"$A-B", "1-B", "2"},  // '-' belongs to a name on Windows only
        {"%A%\\x", "%A%\\x", "1\\x"},
        {"%Z%", "%Z%", "%Z%"},
        {"%A", "%A", "%A"},
        {"%%", "%%", "%"},
        {"$$A", "$1", "$A"},
        {"'$A'", "'1'", "'$A'"},  // nothing is expanded between quotes on Windows
        {"${Z}/$Z", "${Z}/$Z", "${Z}/$Z"},
        {"${A", "${A", "${A"},
        {"$", "$", "$"},
        {"cost $5", "cost $5", "cost $5"},
    };
    // Each case runs twice: with false for POSIX rules and true for Windows rules.
    for (const OsCase& c : cases) {
        EXPECT_EQ(detail::expand_os_variables(c.text, lookup, false), c.posix) << c.text;
        EXPECT_EQ(detail::expand_os_variables(c.text, lookup, true), c.windows) << c.text;
    }
}

}  // namespace
}  // namespace qv
