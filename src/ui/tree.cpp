#include "ui/tree.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QSize>
#include <QStyle>
#include <QStyleOptionHeaderV2>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "core/text/unicode.h"
#include "ui/theme.h"

namespace qv::ui {

namespace {

constexpr int MIN_COLUMN_WIDTH = 60;
// Of a fit_content column, the texts measured: those at most this many
// characters shorter than the longest, and no more than MAX_MEASURED of
// them (dates and fixed words differ by a character or two).
constexpr qsizetype MEASURE_SLACK = 2;
constexpr int MAX_MEASURED = 200;

QString qstr(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QColor qcolor(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
}

// Where a cell's text goes: the cell less the insets.
QRect text_rect(const QRect& cell) {
    return cell.adjusted(TREE_TEXT_INSET, 0, -TREE_TEXT_INSET, 0);
}

// Draws the cell's background and selection through the style (the sheet's
// or the palette's colours), then its text at the inset, elided to fit.
class CellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect area = text_rect(opt.rect);
        if (text.isEmpty() || area.width() <= 0) return;
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active)
                                               ? QPalette::Active
                                               : QPalette::Inactive;
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(
            opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          opt.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        painter->restore();
    }

    // The whole text of a cell that shows it elided; nothing for one that
    // shows it whole.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (option.fontMetrics.horizontalAdvance(text) <= text_rect(option.rect).width()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(event->globalPos(), text, view, option.rect);
        }
        return true;
    }
};

// Draws each heading at the cells' inset, whatever padding the style gives
// a heading of its own.
class TreeHeader final : public QHeaderView {
  public:
    explicit TreeHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override {
        if (!rect.isValid()) return;
        QStyleOptionHeaderV2 option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logical_index);
        option.rect = rect;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        QStyleOptionHeaderV2 label = option;
        label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
        label.rect.setLeft(rect.left() + TREE_TEXT_INSET);
        label.rect.setRight(rect.right() - TREE_TEXT_INSET);
        if (label.rect.isValid())
            style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    }
};

QStringList upper_headings(const std::vector<Tree::Column>& columns) {
    QStringList out;
    // The root locale's mapping: "i" becomes "I" whatever the user's locale.
    for (const auto& c : columns) out << qstr(text::upper(c.heading));
    return out;
}

}  // namespace

TreeModel::TreeModel(QStringList headings, QObject* parent)
    : QAbstractTableModel(parent), headings_(std::move(headings)) {}

int TreeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TreeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TreeRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return index.column() < r.values.size() ? r.values[index.column()] : QString();
        case Qt::BackgroundRole:
            // The last tag with a background wins, as a later tag does in Tk.
            for (auto it = r.tags.crbegin(); it != r.tags.crend(); ++it) {
                if (auto found = tag_backgrounds_.constFind(*it); found != tag_backgrounds_.cend())
                    return *found;
            }
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::SizeHintRole:
            return QSize(0, TABLE_ROW_HEIGHT);
        default:
            return {};
    }
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) return {};
    if (role == Qt::DisplayRole) return headings_[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

void TreeModel::set_rows(std::vector<TreeRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TreeModel::append_row(TreeRow row) {
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void TreeModel::clear() { set_rows({}); }

void TreeModel::set_value(int row, int column, QString value) {
    QStringList& values = rows_[static_cast<std::size_t>(row)].values;
    if (column >= values.size() || values[column] == value) return;
    values[column] = std::move(value);
    emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

void TreeModel::set_tags(int row, QStringList tags) {
    rows_[static_cast<std::size_t>(row)].tags = std::move(tags);
}

void TreeModel::tags_changed() {
    if (rows_.empty()) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

void TreeModel::tag_configure(const QString& tag, const QColor& background) {
    tag_backgrounds_.insert(tag, background);
}

TreeFilter::TreeFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // Tags change on every refresh; the rows shown depend on the predicate
    // alone, so a data change must not filter or sort anything again.
    setDynamicSortFilter(false);
}

void TreeFilter::set_predicate(Predicate predicate) {
    predicate_ = std::move(predicate);
    refilter();
}

// A full re-map, linear in the rows: filtering row by row
// (invalidateRowsFilter) moves the mapping once per run of rows that appear
// or vanish, which grows with the square of the rows for a scattered match.
// Indexes of rows that stay shown, and so the selection, are kept.
void TreeFilter::refilter() { invalidate(); }

bool TreeFilter::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    if (source_parent.isValid()) return false;
    return !predicate_ || predicate_(source_row);
}

Tree::Tree(QWidget* parent, std::vector<Column> columns, int height_rows, Selection selection)
    : QTreeView(parent),
      columns_(std::move(columns)),
      height_rows_(height_rows),
      model_(new TreeModel(upper_headings(columns_), this)),
      filter_(new TreeFilter(this)) {
    filter_->setSourceModel(model_);
    setHeader(new TreeHeader(this));
    setModel(filter_);
    setItemDelegate(new CellDelegate(this));
    // The widths a fit_content column needs change with the rows.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        measure_content();
        fit_columns();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        measure_content();
        fit_columns();
    });
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(selection == Selection::extended ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
    setFont(ui::font("table"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setFont(ui::font("table_heading"));
    header()->setMinimumSectionSize(MIN_COLUMN_WIDTH);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setHighlightSections(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        setColumnWidth(static_cast<int>(i), std::max(columns_[i].width, MIN_COLUMN_WIDTH));
    }
    content_widths_.assign(columns_.size(), 0);
}

void Tree::measure_content() {
    const QFontMetrics metrics(font());
    const int rows = model_->rowCount();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        content_widths_[c] = 0;
        if (!columns_[c].fit_content) continue;
        const int column = static_cast<int>(c);
        qsizetype longest = 0;
        for (int r = 0; r < rows; ++r) {
            const QStringList& values = model_->row(r).values;
            if (column < values.size()) longest = std::max(longest, values[column].size());
        }
        int measured = 0;
        for (int r = 0; r < rows && measured < MAX_MEASURED; ++r) {
            const QStringList& values = model_->row(r).values;
            if (column >= values.size() || values[column].size() + MEASURE_SLACK < longest)
                continue;
            content_widths_[c] =
                std::max(content_widths_[c], metrics.horizontalAdvance(values[column]));
            ++measured;
        }
    }
}

int Tree::column_need(int column) const {
    const auto c = static_cast<std::size_t>(column);
    const QFontMetrics heading_metrics(header()->font());
    const QString heading = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // One pixel more than the text: Qt elides a text exactly as wide as
    // its rectangle.
    const int heading_need = heading_metrics.horizontalAdvance(heading) + 2 * TREE_TEXT_INSET + 2;
    const int content_need =
        content_widths_[c] > 0 ? content_widths_[c] + 2 * TREE_TEXT_INSET + 2 : 0;
    return std::max({MIN_COLUMN_WIDTH, heading_need, content_need});
}

int Tree::model_row(int position) const {
    return filter_->mapToSource(filter_->index(position, 0)).row();
}

QStringList Tree::row_keys() const {
    QStringList keys;
    keys.reserve(row_count());
    for (int i = 0; i < row_count(); ++i) keys << shown_row(i).key;
    return keys;
}

void Tree::set_filter(TreeFilter::Predicate predicate) {
    filter_->set_predicate(std::move(predicate));
}

void Tree::refilter() { filter_->refilter(); }

void Tree::refilter_dropping_selection() {
    // Re-mapping a selection costs a persistent index per selected cell;
    // a caller that selects the shown rows again afterwards need not pay it.
    selectionModel()->clearSelection();
    filter_->refilter();
}

QStringList Tree::selected_keys() const {
    QStringList keys;
    for (const int position : selected_positions()) keys << shown_row(position).key;
    return keys;
}

std::vector<int> Tree::selected_positions() const {
    // The ranges themselves: asking the selection row by row costs the
    // number of ranges for every row.
    const QItemSelection selection = selectionModel()->selection();
    std::vector<int> positions;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent().isValid()) continue;
        for (int row = range.top(); row <= range.bottom(); ++row) positions.push_back(row);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

void Tree::select_keys(const QStringList& keys) {
    const QSet<QString> wanted(keys.begin(), keys.end());
    std::vector<int> positions;
    for (int i = 0; i < row_count(); ++i) {
        if (wanted.contains(shown_row(i).key)) positions.push_back(i);
    }
    select_positions(positions);
}

void Tree::select_positions(const std::vector<int>& positions) {
    QItemSelection selection;
    const int last_column = filter_->columnCount() - 1;
    std::size_t i = 0;
    while (i < positions.size()) {
        std::size_t end = i + 1;
        while (end < positions.size() && positions[end] == positions[end - 1] + 1) ++end;
        selection.select(filter_->index(positions[i], 0),
                         filter_->index(positions[end - 1], last_column));
        i = end;
    }
    // Clearing first, then selecting, keeps both steps linear: Qt compares
    // the old and the new selection range by range when both are non-empty,
    // which grows with the square of the ranges. The ranges span whole rows
    // already; the Rows flag would merge them one by one, quadratic again.
    selectionModel()->clearSelection();
    if (!selection.isEmpty()) selectionModel()->select(selection, QItemSelectionModel::Select);
}

QString Tree::heading(int column) const {
    return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QSize Tree::sizeHint() const {
    int width = 0;
    for (const auto& c : columns_) width += std::max(c.width, MIN_COLUMN_WIDTH);
    const int height =
        header()->sizeHint().height() + height_rows_ * TABLE_ROW_HEIGHT + 2 * frameWidth();
    return {width, height};
}

void Tree::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    fit_columns();
}

// Columns share the width of the table in proportion to their given widths.
// None gets less than it needs (column_need): such a column is held at that
// need and the others share what is left, again in proportion. The last
// takes what rounding leaves. When the needs alone are wider than the table,
// it scrolls sideways.
void Tree::fit_columns() {
    if (columns_.empty()) return;
    const int available = viewport()->width();
    if (available <= 0) return;
    const std::size_t count = columns_.size();
    std::vector<int> base(count);
    std::vector<int> need(count);
    for (std::size_t i = 0; i < count; ++i) {
        base[i] = std::max(columns_[i].width, MIN_COLUMN_WIDTH);
        need[i] = column_need(static_cast<int>(i));
    }
    std::vector<bool> held(count, false);
    std::vector<int> widths(count);
    // Each round holds at least one more column, so this ends.
    for (bool again = true; again;) {
        again = false;
        int spare = available;
        int shared = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (held[i])
                spare -= need[i];
            else
                shared += base[i];
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (held[i]) {
                widths[i] = need[i];
                continue;
            }
            widths[i] = shared > 0 ? std::max(0, spare) * base[i] / shared : 0;
            if (widths[i] < need[i]) {
                held[i] = true;
                again = true;
            }
        }
    }
    int used = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        setColumnWidth(static_cast<int>(i), widths[i]);
        used += widths[i];
    }
    setColumnWidth(static_cast<int>(count) - 1, std::max(need[count - 1], available - used));
}

Tree* make_tree(QWidget* parent, std::vector<Tree::Column> columns, int height_rows,
                Tree::Selection selection) {
    auto* tree = new Tree(parent, std::move(columns), height_rows, selection);
    tree->rows().tag_configure(QString::fromLatin1(ROW_EVEN), qcolor(COLORS.surface));
    tree->rows().tag_configure(QString::fromLatin1(ROW_ODD), qcolor(COLORS.row_alt));
    return tree;
}

void stripe_rows(Tree* tree) {
    TreeModel& model = tree->rows();
    // Two shared lists: a row takes a reference, not a list of its own.
    const QStringList even{QString::fromLatin1(ROW_EVEN)};
    const QStringList odd{QString::fromLatin1(ROW_ODD)};
    const int shown = tree->row_count();
    for (int i = 0; i < shown; ++i) model.set_tags(tree->model_row(i), i % 2 == 1 ? odd : even);
    model.tags_changed();
}

}  // namespace qv::ui
