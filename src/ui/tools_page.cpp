/*
 * Builds the tools page's table and keeps it in step with the detected tools in app state.
 * refresh_tools_tree rebuilds the rows together with a cached search text and installed flag per
 * row; filter_tools_tree only rereads the search field and the switch and asks the tree to filter
 * again through shows, which compares against that cache. Both paths end in show_rows_changed,
 * which restripes the rows and updates the placeholder. scan_tools_async runs the scan as a window
 * job and hands the found tools to the window.
 */
#include "ui/tools_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "core/text/unicode.h"
#include "ui/grid.h"
#include "ui/placeholder.h"
#include "ui/quenvarro_app.h"
#include "ui/theme.h"
#include "ui/tree.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

constexpr int TOOLS_ROWS = 18;

const std::vector<Tree::Column> TOOL_COLUMNS = {
    // Short fixed words: shown whole, the long columns give way.
    {"status", "Durum", 175, true},      {"name", "Araç", 265},
    {"kind", "Tür", 115, true},          {"vendor", "Üretici", 170},
    {"version", "Sürüm", 110},           {"method", "Tespit Yöntemi", 255},
    {"adapter", "Geçmiş Adaptörü", 145},
};

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Installed is tested first, so an installed cloud or model tool still reads as installed.
std::string tool_status_cell(const DetectedTool& tool) {
    if (tool.installed) return "● Yüklü";
    if (tool.kind() == "cloud" || tool.kind() == "model") return "○ Bulut/Model";
    return "○ Bulunamadı";
}

// The status is part of the text, so typing part of a status word also matches; read_filters
// casefolds the query the same way, so both sides compare alike.
std::string tool_search_text(const DetectedTool& tool) {
    return text::casefold(tool.name() + " " + tool.kind() + " " + tool.definition.vendor + " " +
                          tool.adapter() + " " + tool.status);
}

QFrame* ToolsPage::build() {
    QFrame* page = app().new_page();
    // new_page is relied on to give the page a QGridLayout, since static_cast does not check the
    // type.
    auto* page_layout = static_cast<QGridLayout*>(page->layout());
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(page, 20);
    page_layout->addWidget(card, 0, 0);
    auto* layout = new QGridLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Column 0 and row 1, the table's row, take all spare space, so the toolbar keeps its natural
    // height.
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);

    auto* toolbar = new QWidget(card);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(18, 18, 18, 18);
    bar->setSpacing(12);
    search_field_ = kit.entry(
        toolbar, {.placeholder = qstr(TOOLS_SEARCH_PLACEHOLDER), .height = 40, .radius = 12});
    bar->addWidget(search_field_, 1);
    only_installed_box_ = kit.check_box(toolbar, QStringLiteral("Yalnızca yüklüler"));
    bar->addWidget(only_installed_box_);
    scan_button_ = kit.button(toolbar, QStringLiteral("↻ Tara"), ButtonTone::primary, 12);
    scan_button_->setFixedSize(100, 40);
    bar->addWidget(scan_button_);
    layout->addWidget(toolbar, 0, 0);

    tools_tree_ = make_tree(card, TOOL_COLUMNS, TOOLS_ROWS);
    tools_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The tree asks shows for each model row, and shows reads facts_, so facts_ must hold one
    // entry per row before the tree filters.
    tools_tree_->set_filter([this](int model_row) { return shows(model_row); });
    const GridPlace place{.row = 1, .pad = {18, 0, 18, 18}};
    grid(layout, tools_tree_, place);
    // The placeholder takes the same grid place as the table, so it appears in the table's space.
    tools_placeholder_ = make_placeholder(kit, layout, qstr(TOOLS_EMPTY_TEXT), place);

    // Each keystroke and each toggle only refilters; the rows themselves are not rebuilt.
    QObject::connect(search_field_, &QLineEdit::textChanged, card, [this] { filter_tools_tree(); });
    QObject::connect(only_installed_box_, &QCheckBox::toggled, card,
                     [this] { filter_tools_tree(); });
    QObject::connect(scan_button_, &QPushButton::clicked, card, [this] { scan_tools_async(); });

    // Fills the table at build time from whatever tools the state already holds.
    refresh_tools_tree();
    return page;
}

void ToolsPage::on_tools_scanned() { refresh_tools_tree(); }

// Trimmed and casefolded, so a field holding " Foo " matches "foo"; a blank field gives an empty
// query, which lets every row through.
void ToolsPage::read_filters() {
    query_ = text::casefold(text::trim(search_field_->text().toStdString()));
    installed_only_ = only_installed_box_->isChecked();
}

bool ToolsPage::shows(int model_row) const {
    // model_row indexes facts_, which refresh_tools_tree fills in the same order as the tree's
    // rows.
    const RowFacts& facts = facts_[static_cast<std::size_t>(model_row)];
    if (installed_only_ && !facts.installed) return false;
    // The switch is tested first: with it on, a tool that is not installed is hidden whatever the
    // query; otherwise an empty query shows the row and any other query must be a substring of its
    // search text.
    return query_.empty() || facts.search_text.find(query_) != std::string::npos;
}

void ToolsPage::refresh_tools_tree() {
    // Before build has run there is no table, and a call does nothing.
    if (tools_tree_ == nullptr) return;
    const auto& tools = app().state.detected_tools;
    std::vector<TreeRow> rows;
    rows.reserve(tools.size());
    facts_.clear();
    facts_.reserve(tools.size());
    for (const DetectedTool& tool : tools) {
        rows.push_back(
            {QString::fromStdString(tool.id()),
             {qstr(tool_status_cell(tool)), QString::fromStdString(tool.name()),
              QString::fromStdString(tool.kind()), QString::fromStdString(tool.definition.vendor),
              QString::fromStdString(tool.version), QString::fromStdString(tool.detection_method),
              QString::fromStdString(tool.adapter())},
             {}});
        // facts_ grows in step with rows, so index i of both describes the same tool.
        facts_.push_back({tool_search_text(tool), tool.installed});
    }
    // The filter sees the new rows as the model takes them.
    read_filters();
    tools_tree_->rows().set_rows(std::move(rows));
    show_rows_changed();
}

void ToolsPage::filter_tools_tree() {
    if (tools_tree_ == nullptr) return;
    read_filters();
    tools_tree_->refilter();
    show_rows_changed();
}

void ToolsPage::show_rows_changed() {
    // Restriped after every change because filtering changes which rows are visible and so their
    // alternation.
    stripe_rows(tools_tree_);
    update_placeholder(tools_placeholder_, tools_tree_, qstr(TOOLS_EMPTY_TEXT));
}

void ToolsPage::scan_tools_async() {
    QuenvarroApp& window = app();
    // start_job reports whether the job was started; the header notes it is refused while another
    // job runs.
    const bool started = window.start_job(
        qstr(SCAN_JOB_STATUS),
        [scan = window.tool_scan(), report = window.progress_reporter()] {
            return scan([&report](std::size_t number, std::size_t total, const std::string& name) {
                // Each examined tool posts a line such as "Araç taranıyor 3/10: name" through the
                // reporter.
                report.post_status(scan_status_text(number, total, name));
            });
        },
        [&window](std::vector<DetectedTool> tools) { window.on_tools_scanned(std::move(tools)); },
        // A failed scan keeps the previous list; the table must not go on
        // saying that a scan runs.
        [this] { update_placeholder(tools_placeholder_, tools_tree_, qstr(TOOLS_EMPTY_TEXT)); });
    // Shown only while the table is empty; a refused scan changes nothing.
    if (started) update_placeholder(tools_placeholder_, tools_tree_, qstr(TOOLS_BUSY_TEXT));
}

}  // namespace qv::ui
