#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/detected_tool.h"
#include "ui/page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The tools page: every catalog tool with its detection result in a table
// that a search field and an installed-only switch narrow down. It also
// runs the installed-tool scan as a job.
namespace qv::ui {

class Tree;

inline constexpr std::string_view TOOLS_EMPTY_TEXT =
    "Eşleşen araç yok\n\nAramayı değiştirin veya “Yalnızca yüklüler” filtresini kaldırın.";
inline constexpr std::string_view TOOLS_BUSY_TEXT = "Araçlar taranıyor…";
inline constexpr std::string_view TOOLS_SEARCH_PLACEHOLDER = "Araç, üretici, tür veya adaptör ara…";
inline constexpr std::string_view SCAN_JOB_STATUS = "Windows üzerindeki araçlar taranıyor…";

// The status column: "● Yüklü", "○ Bulut/Model" for a cloud service or a
// model that is not installed, else "○ Bulunamadı".
std::string tool_status_cell(const DetectedTool& tool);
// What the search looks in: name, kind, vendor, adapter and status, joined
// with single blanks and case-folded.
std::string tool_search_text(const DetectedTool& tool);

class ToolsPage final : public Page {
  public:
    using Page::Page;

    QFrame* build() override;
    void on_tools_scanned() override;

    // Rebuilds the table's rows from the detected tools, then filters them.
    void refresh_tools_tree();
    // Filters the rows by the search text and the installed-only switch
    // without rebuilding them (every keystroke and click).
    void filter_tools_tree();
    // Starts the scan job; refused (status only) while another job runs.
    void scan_tools_async();

    QLineEdit* search_field() const { return search_field_; }
    QCheckBox* only_installed_box() const { return only_installed_box_; }
    QPushButton* scan_button() const { return scan_button_; }
    Tree* tools_tree() const { return tools_tree_; }
    QLabel* tools_placeholder() const { return tools_placeholder_; }

  private:
    void read_filters();
    bool shows(int model_row) const;
    void show_rows_changed();

    QLineEdit* search_field_ = nullptr;
    QCheckBox* only_installed_box_ = nullptr;
    QPushButton* scan_button_ = nullptr;
    Tree* tools_tree_ = nullptr;
    QLabel* tools_placeholder_ = nullptr;

    // Per model row, computed once per rebuild so filtering only compares.
    struct RowFacts {
        std::string search_text;
        bool installed = false;
    };
    std::vector<RowFacts> facts_;
    std::string query_;
    bool installed_only_ = false;
};

}  // namespace qv::ui
