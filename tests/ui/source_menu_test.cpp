/*
 * Tests `SourceMenu`, which turns detected tools into entries labelled name, the `  ·  `
 * separator, then status, and tracks which entry is current. `refresh` offers installed tools that
 * support local history. If there are none, it offers every history tool. If there is no history
 * tool at all, it shows a single placeholder text. `choose` picks an entry by its text, the choice
 * survives later refreshes while still offered, and `selected_tool` maps the current text back to
 * its tool.
 */
#include "ui/source_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::ui {
namespace {

// Builds a tool whose id and name are both `name`.
DetectedTool tool(std::string name, bool installed, bool history, std::string status = {}) {
    DetectedTool t;
    t.definition.id = name;
    t.definition.name = std::move(name);
    t.definition.supports_local_history = history;
    t.installed = installed;
    // With no status given, the status follows `installed`, which is the text the menu entries end
    // with.
    t.status = status.empty() ? (installed ? "Yüklü" : "Bulunamadı") : status;
    return t;
}

// A menu never refreshed offers only its pending text, and that text maps to no tool.
TEST(SourceMenu, BeforeTheFirstScanOnlyThePendingTextFindsNothing) {
    const SourceMenu menu;
    EXPECT_EQ(menu.entries(), std::vector<std::string>{"Önce araç taraması tamamlanacak"});
    EXPECT_EQ(menu.current(), "Önce araç taraması tamamlanacak");
    EXPECT_FALSE(menu.selected_tool().has_value());
    EXPECT_TRUE(menu.tool_by_source_name().empty());
}

// Aider is left out as not installed and Notepad as lacking history. The rest sort by folded name:
// "codex" < "zed" < "çatal".
TEST(SourceMenu, OffersInstalledToolsWithHistorySortedByFoldedName) {
    SourceMenu menu;
    menu.refresh({tool("zed", true, true), tool("Codex", true, true), tool("Aider", false, true),
                  tool("Notepad", true, false), tool("ÇATAL", true, true, "Yüklü (veri izi)")});
    // Folded names compare by code point: "ç" comes after "z".
    EXPECT_EQ(menu.entries(), (std::vector<std::string>{"Codex  ·  Yüklü", "zed  ·  Yüklü",
                                                        "ÇATAL  ·  Yüklü (veri izi)"}));
    // With no earlier choice, the first sorted entry becomes current.
    EXPECT_EQ(menu.current(), "Codex  ·  Yüklü");
    ASSERT_TRUE(menu.selected_tool().has_value());
    EXPECT_EQ(menu.selected_tool()->name(), "Codex");

    // The user's choice survives a refresh that still offers it.
    EXPECT_TRUE(menu.choose("zed  ·  Yüklü"));
    // Text that is not offered is rejected, and the current entry stays the same.
    EXPECT_FALSE(menu.choose("Aider  ·  Bulunamadı"));
    menu.refresh({tool("Codex", true, true), tool("zed", true, true)});
    EXPECT_EQ(menu.current(), "zed  ·  Yüklü");
    // ... and falls back to the first entry when it is gone.
    menu.refresh({tool("Codex", true, true)});
    EXPECT_EQ(menu.current(), "Codex  ·  Yüklü");
}

// Neither history tool is installed, so both are offered with their not-found status, sorted by
// folded name.
TEST(SourceMenu, WithoutInstalledHistoryEveryHistoryToolIsOffered) {
    SourceMenu menu;
    menu.refresh(
        {tool("zed", false, true), tool("Notepad", true, false), tool("aider", false, true)});
    EXPECT_EQ(menu.entries(),
              (std::vector<std::string>{"aider  ·  Bulunamadı", "zed  ·  Bulunamadı"}));
    EXPECT_EQ(menu.selected_tool()->name(), "aider");
}

// The placeholder is offered alone and selects no tool.
TEST(SourceMenu, NoHistoryToolGivesTheNoneText) {
    SourceMenu menu;
    menu.refresh({tool("Notepad", true, false)});
    EXPECT_EQ(menu.entries(), std::vector<std::string>{"Uygun kaynak bulunamadı"});
    EXPECT_EQ(menu.current(), "Uygun kaynak bulunamadı");
    EXPECT_FALSE(menu.selected_tool().has_value());
}

TEST(SourceMenu, ALaterToolWithTheSameTextWins) {
    SourceMenu menu;
    DetectedTool first = tool("Codex", true, true);
    first.definition.id = "codex-a";
    DetectedTool second = tool("Codex", true, true);
    second.definition.id = "codex-b";
    // Both tools produce the same entry text, so only one entry appears and it maps to the tool
    // that came later in the input.
    menu.refresh({first, second});
    EXPECT_EQ(menu.entries().size(), 1u);
    EXPECT_EQ(menu.selected_tool()->id(), "codex-b");
}

}  // namespace
}  // namespace qv::ui
