/*
 * Builds the dashboard page and keeps its live parts up to date. build() lays out a scrolling grid
 * of four columns: the four counter cards in row 0, the introduction (three columns wide) and the
 * compatibility card in row 1, and the recent transfers card across all four columns in row 2.
 * While building, each counter's card and value label are stored under the counter's key, and the
 * transfer tree and its placeholder are kept. set_counter, on_tools_scanned and
 * refresh_recent_transfers later update the page through these. They need build() to have run
 * first: before it, set_counter throws for every key and refresh_recent_transfers does nothing.
 */
#include "ui/dashboard_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/grid.h"
#include "ui/placeholder.h"
#include "ui/quenvarro_app.h"
#include "ui/tree.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

constexpr int CARD_RADIUS = 20;
constexpr int COUNTER_RADIUS = 18;
constexpr int CARD_GAP = 12;  // 6 on each side of two neighbouring cards
constexpr int BELOW_CARD = 16;
constexpr int INTRO_WRAP = 690;
constexpr int RECENT_ROWS = 7;

// Each entry gives a key, a heading, a width and, on the first column only, a fourth flag. The
// order must match the five texts that refresh_recent_transfers puts in each row.
const std::vector<Tree::Column> RECENT_COLUMNS = {
    {"date", "Tarih", 170, true}, {"source", "Kaynak", 220}, {"target", "Hedef", 220},
    {"count", "Sohbet", 80},      {"status", "Durum", 110},
};

// Converts using the view's explicit length, so the text need not be null-terminated. Non-ASCII
// text, such as the Turkish captions, is decoded as UTF-8.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Puts a card into the grid so that the columns share the width by their
// (equal) stretch alone: a card's preferred width would otherwise widen its
// column. The card keeps its minimum width, below which the page scrolls.
void place_card(QGridLayout* layout, QWidget* card, const GridPlace& place) {
    QWidget* item = grid(layout, card, place);
    // The minimum is read before the policy changes and pinned again below. Otherwise the Ignored
    // policy would let the column squeeze the card below what its content needs.
    const int minimum = item->minimumSizeHint().width();
    QSizePolicy policy = item->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    item->setSizePolicy(policy);
    item->setMinimumWidth(minimum);
}

}  // namespace

QFrame* DashboardPage::build() {
    QFrame* page = app().new_page();
    // Relies on new_page() having given the page a QGridLayout; the cast is not checked.
    auto* page_layout = static_cast<QGridLayout*>(page->layout());

    const WidgetKit& kit = app().kit();
    const ScrollFrame scroll = kit.scrollable_frame(page, "bg");
    scroll_area_ = scroll.area;
    scroll_area_->setObjectName(QStringLiteral("dashboard_scroll"));
    QWidget* content = scroll.content;
    content->setObjectName(QStringLiteral("dashboard_content"));
    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(CARD_GAP);
    layout->setVerticalSpacing(0);
    // The four equal stretches match the four counters, so each counter card gets a quarter of the
    // width.
    for (int column = 0; column < 4; ++column) layout->setColumnStretch(column, 1);

    int column = 0;
    // Counters fill row 0 from column 0 to 3 in COUNTERS order, because the column index is
    // post-incremented.
    for (const CounterCard& counter : COUNTERS) {
        place_card(layout, build_counter(content, counter),
                   {.row = 0, .column = column++, .pad = {0, 0, 0, BELOW_CARD}});
    }
    place_card(layout, build_introduction(content),
               {.row = 1, .column = 0, .column_span = 3, .pad = {0, 0, 0, BELOW_CARD}});
    // The compatibility card sits in column 3, under the fourth counter, while the introduction
    // spans columns 0 to 2.
    place_card(layout, build_compatibility(content),
               {.row = 1, .column = 3, .pad = {0, 0, 0, BELOW_CARD}});
    // The page host keeps its own gap below the page; a second one under the
    // last card would push a full-sized window into scrolling, and would end
    // this page lower than the others.
    place_card(layout, build_recent_transfers(content), {.row = 2, .column = 0, .column_span = 4});
    // The recent transfers take what height is left over.
    layout->setRowStretch(2, 1);

    page_layout->addWidget(scroll_area_, 0, 0);

    // This runs after the cards exist, because set_counter throws for a key that has no label yet.
    // For example, 12 stored records show "12" here. The chats counter keeps its "0" from
    // build_counter.
    set_counter("transfers", app().state.transfer_records.size());
    refresh_recent_transfers();
    return page;
}

QWidget* DashboardPage::build_counter(QWidget* parent, const CounterCard& counter) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, COUNTER_RADIUS);
    // Registered under the counter's key; counter_card() looks it up there.
    counter_cards_[std::string(counter.key)] = card;
    auto* layout = new QGridLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Column 0 holds the fixed 5×56 coloured bar. Column 1 takes the spare width for the value and
    // its caption.
    layout->setColumnStretch(1, 1);

    QFrame* bar = kit.frame(card, {.fill = counter.color, .radius = 4});
    bar->setFixedSize(5, 56);
    grid(layout, bar, {.row = 0, .column = 0, .pad = {14, 18, 12, 18}});

    auto* block = new QWidget(card);
    auto* block_layout = new QVBoxLayout(block);
    block_layout->setContentsMargins(0, 0, 0, 0);
    block_layout->setSpacing(0);
    // Only the catalog counter starts from CATALOG_COUNTER_AT_START; every other counter shows "0"
    // until set_counter replaces it.
    const QString start =
        counter.key == "catalog" ? qstr(CATALOG_COUNTER_AT_START) : QStringLiteral("0");
    QLabel* value = kit.label(block, start, "metric", "text");
    block_layout->addWidget(value, 0, Qt::AlignLeft);
    block_layout->addWidget(kit.label(block, qstr(counter.caption), "small", "muted"), 0,
                            Qt::AlignLeft);
    grid(
        layout, block,
        {.row = 0, .column = 1, .pad = {0, 14, 14, 14}, .align = Qt::AlignLeft | Qt::AlignVCenter});

    // This label is what set_counter and kpi_value find under the key.
    kpi_values_[std::string(counter.key)] = value;
    return card;
}

QWidget* DashboardPage::build_introduction(QWidget* parent) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, CARD_RADIUS);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title_box = new QHBoxLayout;
    title_box->setContentsMargins(22, 20, 22, 6);
    title_box->addWidget(
        kit.label(card, QStringLiteral("Tek merkezden sohbet aktarımı"), "heading", "text"));
    layout->addLayout(title_box);

    QLabel* text = kit.wrapped_label(
        card,
        QStringLiteral("Claude Code, Codex, Hermes ve VS Code ailesi gibi bilinen yerel biçimler "
                       "doğrudan okunur. Kapalı veya bulut tabanlı araçlar için konuşma; Markdown "
                       "+ JSON handoff paketi, pano ve hedefi açma yöntemiyle taşınır."),
        "body", "muted", INTRO_WRAP);
    auto* text_box = new QHBoxLayout;
    text_box->setContentsMargins(22, 0, 22, 0);
    text_box->setSpacing(0);
    text_box->addWidget(text);
    text_box->addStretch(1);
    layout->addLayout(text_box);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(22, 22, 22, 22);
    buttons->setSpacing(10);
    find_chats_button_ = kit.button(card, QStringLiteral("Sohbet Bul"), ButtonTone::primary, 12);
    find_chats_button_->setFixedSize(130, 40);
    prepare_transfer_button_ =
        kit.button(card, QStringLiteral("Aktarım Hazırla"), ButtonTone::plain, 12);
    prepare_transfer_button_->setFixedSize(150, 40);
    // The card is the connection context, so the connection ends when the card is destroyed. The
    // page names passed to show_page must match the pages the app registers.
    QObject::connect(find_chats_button_, &QPushButton::clicked, card,
                     [this] { app().show_page(QStringLiteral("chats")); });
    QObject::connect(prepare_transfer_button_, &QPushButton::clicked, card,
                     [this] { app().show_page(QStringLiteral("transfer")); });
    buttons->addWidget(find_chats_button_);
    buttons->addWidget(prepare_transfer_button_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The trailing stretch keeps the content at the top when row 1 is taller than this card needs.
    layout->addStretch(1);
    return card;
}

QWidget* DashboardPage::build_compatibility(QWidget* parent) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, CARD_RADIUS);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title_box = new QHBoxLayout;
    title_box->setContentsMargins(20, 19, 20, 12);
    title_box->addWidget(
        kit.label(card, QStringLiteral("Uyumluluk Katmanları"), "card_title", "text"));
    layout->addLayout(title_box);

    // Each layer gets one line: an 18-pixel dot coloured with the layer's colour token, then its
    // text, which takes the rest of the width.
    for (const CompatibilityLayer& layer : COMPATIBILITY_LAYERS) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(20, 5, 20, 5);
        line->setSpacing(6);
        QLabel* dot = kit.label(card, QStringLiteral("●"), "body", layer.color);
        dot->setFixedWidth(18);
        dot->setAlignment(Qt::AlignCenter);
        line->addWidget(dot);
        line->addWidget(kit.label(card, qstr(layer.text), "small", "muted"), 1);
        layout->addLayout(line);
    }
    layout->addStretch(1);
    return card;
}

QWidget* DashboardPage::build_recent_transfers(QWidget* parent) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, CARD_RADIUS);
    auto* layout = new QGridLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(0, 1);
    // Row 1 holds the table and takes all extra height, so the title row keeps its natural size.
    layout->setRowStretch(1, 1);

    grid(layout, kit.label(card, QStringLiteral("Son Aktarımlar"), "card_title", "text"),
         {.row = 0, .pad = {20, 18, 20, 12}});

    recent_tree_ = make_tree(card, RECENT_COLUMNS, RECENT_ROWS);
    // Seven rows stay visible; a smaller window scrolls the page instead.
    recent_tree_->setMinimumHeight(recent_tree_->sizeHint().height());
    // The tree and the placeholder share this one cell; update_placeholder decides later between
    // them.
    const GridPlace place{.row = 1, .pad = {18, 0, 18, 18}};
    grid(layout, recent_tree_, place);
    recent_placeholder_ = make_placeholder(kit, layout, qstr(RECENT_EMPTY_TEXT), place);
    return card;
}

void DashboardPage::on_tools_scanned() {
    const auto& tools = app().state.detected_tools;
    set_counter("catalog", tools.size());
    // count_if returns a signed count; it cannot be negative, so the cast to size_t keeps its
    // value. For example, 5 tools with 2 installed set catalog to 5 and installed to 2.
    set_counter("installed", static_cast<std::size_t>(std::count_if(
                                 tools.begin(), tools.end(),
                                 [](const DetectedTool& tool) { return tool.installed; })));
}

void DashboardPage::set_counter(std::string_view key, std::size_t value) {
    QLabel* label = kpi_value(key);
    // This also happens for any key before build() has filled the map.
    if (label == nullptr) throw std::out_of_range("unknown counter: '" + std::string(key) + "'");
    label->setText(QString::number(value));
}

QFrame* DashboardPage::counter_card(std::string_view key) const {
    // The map's std::less<> comparator lets a string_view key be looked up without building a
    // std::string.
    const auto it = counter_cards_.find(key);
    return it == counter_cards_.end() ? nullptr : it->second;
}

QLabel* DashboardPage::kpi_value(std::string_view key) const {
    const auto it = kpi_values_.find(key);
    return it == kpi_values_.end() ? nullptr : it->second;
}

void DashboardPage::refresh_recent_transfers() {
    // Until build() has run there is no table to fill.
    if (recent_tree_ == nullptr) return;
    const auto& records = app().state.transfer_records;
    // Records are held newest first, so the first entries are the newest. For example, 40 records
    // give 25 rows and 3 records give 3. An empty history gives no rows.
    const std::size_t shown = std::min(records.size(), RECENT_TRANSFER_LIMIT);
    std::vector<TreeRow> rows;
    rows.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        const TransferRecord& record = records[i];
        rows.push_back(
            {QString::fromStdString(record.record_uid),
             {QString::fromStdString(record.created_at), QString::fromStdString(record.source_tool),
              QString::fromStdString(record.target_tool),
              QString::number(record.conversation_count), QString::fromStdString(record.status)},
             {}});
    }
    recent_tree_->rows().set_rows(std::move(rows));
    // Striping runs after set_rows, because the rows it colours have just been replaced.
    stripe_rows(recent_tree_);
    update_placeholder(recent_placeholder_, recent_tree_, qstr(RECENT_EMPTY_TEXT));
}

}  // namespace qv::ui
