/*
 * Shows targets as a wrapping list of check boxes, two equal cells to a row. TargetListModel
 * presents a vector of TargetEntry and keeps each tick in a TargetChecks map held by reference and
 * keyed by entry id, so ticks outlive set_targets. TargetListView shows that model through a
 * TreeFilter proxy driven by a predicate. A private delegate paints each cell as a box and an
 * elided caption and toggles it on a click or the space key. The grid tracks the viewport's width,
 * so positions in the view are filtered ones and model_row maps them back.
 */
#include "ui/target_list.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <utility>

#include "ui/theme.h"
#include "ui/tree.h"

namespace qv::ui {

namespace {

// Cell geometry: the box sits CELL_INSET from the cell's left edge, BOX_SIZE square, and the
// caption starts BOX_GAP after it.
constexpr int CELL_INSET = 12;
constexpr int BOX_SIZE = 20;
constexpr int BOX_GAP = 8;

// Looks the token up in the theme and lets QColor parse its text; text that QColor cannot read
// gives an invalid colour.
QColor token_color(std::string_view token) {
    const std::string_view value = color(token);
    return QColor(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
}

// Flips relative to the current state: anything not Checked, a partial check included, becomes
// Checked. setData's result tells the delegate whether the event was used.
bool toggle(QAbstractItemModel* model, const QModelIndex& index) {
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// Draws a cell as a check box with its caption and makes the whole cell
// its hit area, as a check box's caption is.
class TargetDelegate final : public QStyledItemDelegate {
  public:
    TargetDelegate(QObject* parent, QColor box_color)
        : QStyledItemDelegate(parent), box_color_(std::move(box_color)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect cell = option.rect;
        QStyleOptionViewItem box(option);
        // The box is centred vertically: a 40-pixel cell puts its top 10 pixels down, since (40 -
        // 20) / 2 = 10.
        box.rect = QRect(cell.left() + CELL_INSET, cell.top() + (cell.height() - BOX_SIZE) / 2,
                         BOX_SIZE, BOX_SIZE);
        // Clearing the selection and old on/off flags makes the box show only the model's check
        // role.
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_Selected);
        box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                           : QStyle::State_Off;
        box.features |= QStyleOptionViewItem::HasCheckIndicator;
        // Without a style sheet the box takes the accent as its base, as
        // the page's other check boxes do.
        box.palette.setColor(QPalette::Base, box_color_);
        box.palette.setColor(QPalette::Window, box_color_);
        const QWidget* view = option.widget;
        // With no view there is no style to draw the box, but the caption is still drawn.
        QStyle* style = view != nullptr ? view->style() : nullptr;
        if (style != nullptr)
            style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, view);

        // right() is inclusive, hence the +1. For a cell at x = 0, the box spans 12..31 and the
        // text starts at 40.
        const int text_left = box.rect.right() + 1 + BOX_GAP;
        // The caption stops CELL_INSET short of the cell's right edge. For a 200-wide cell at x =
        // 0, the width is 199 - 12 - 40 + 1 = 148.
        const QRect text_rect(text_left, cell.top(), cell.right() - CELL_INSET - text_left + 1,
                              cell.height());
        painter->save();
        painter->setFont(option.font);
        // The model's foreground gives muted text for tools not installed.
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, text_rect.width());
        painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height is fixed; the grid set in fit_cells decides the width actually used.
        return {option.rect.width(), TargetListView::CELL_HEIGHT};
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        switch (event->type()) {
            // Presses are accepted for the left button but toggle nothing; the toggle comes on
            // release.
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // Taken, so a double click ticks and clears like two clicks.
                return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // A press dragged off the cell before release toggles nothing.
                if (mouse->button() != Qt::LeftButton ||
                    !option.rect.contains(mouse->position().toPoint()))
                    return false;
                return toggle(model, index);
            }
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                // Other keys go on to the view, so arrow keys still move between cells.
                if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
                return toggle(model, index);
            }
            default:
                return false;
        }
    }

  private:
    QColor box_color_;
};

}  // namespace

// The model does not own the map; it must outlive the model, and any state kept there outlasts
// resets.
TargetListModel::TargetListModel(TargetChecks& checks, QObject* parent)
    : QAbstractListModel(parent), checks_(checks) {}

int TargetListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(targets_.size());
}

QVariant TargetListModel::data(const QModelIndex& index, int role) const {
    // Rows past the end, for example after a reset, give an empty value.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TargetEntry& entry = target(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return entry.text;
        case Qt::CheckStateRole: {
            const auto it = checks_.find(entry.id);
            // An id missing from the map reads as unchecked.
            return it != checks_.end() && it->second ? Qt::Checked : Qt::Unchecked;
        }
        case Qt::ForegroundRole:
            return token_color(entry.installed ? "text" : "muted");
        default:
            return {};
    }
}

bool TargetListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount()) return false;
    // operator[] adds the id if it is missing; any value other than Checked stores false.
    checks_[target(index.row()).id] = value.toInt() == Qt::Checked;
    // Only the check role is announced, so the view repaints that cell alone.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TargetListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Enabled and checkable but never selectable; the delegate's click handling does the ticking.
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

void TargetListModel::set_targets(std::vector<TargetEntry> targets) {
    beginResetModel();
    targets_ = std::move(targets);
    // try_emplace adds false only for new ids: existing ticks stay, and ids no longer listed stay
    // in the map.
    for (const TargetEntry& entry : targets_) checks_.try_emplace(entry.id, false);
    endResetModel();
}

TargetListView::TargetListView(QWidget* parent, const QColor& box_color) : QListView(parent) {
    // The style sheet's QListView#target_list rules select on this object name.
    setObjectName(QStringLiteral("target_list"));
    // Parented to the view, the delegate is deleted with it.
    setItemDelegate(new TargetDelegate(this, box_color));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    // Flowing left to right with wrapping turns the list into rows of cells.
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt lays a wrapping list out short of a scroll bar that may come; with
    // the bar always there, two half-width cells fit every row.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFont(ui::font("small"));
    // The panel behind the list gives its colour in both kits.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // At least three rows stay visible.
    setMinimumHeight(CELL_HEIGHT * 3);
    // The proxy exists from construction on, before set_source gives it a model.
    filter_ = new TreeFilter(this);
}

// Source first, then predicate, then setModel, so the view first sees the proxy already filtered;
// fitting afterwards sizes the grid for the new rows.
void TargetListView::set_source(TargetListModel* model, std::function<bool(int)> predicate) {
    filter_->setSourceModel(model);
    filter_->set_predicate(std::move(predicate));
    setModel(filter_);
    fit_cells();
}

void TargetListView::refilter() { filter_->refilter(); }

int TargetListView::shown_count() const { return filter_->rowCount(); }

// Maps a position in the filtered view back to the row in TargetListModel.
int TargetListView::model_row(int position) const {
    return filter_->mapToSource(filter_->index(position, 0)).row();
}

QRect TargetListView::cell_rect(int position) const {
    return visualRect(filter_->index(position, 0));
}

void TargetListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Fitted after the base class has laid out, so the new viewport width is used.
    fit_cells();
}

bool TargetListView::viewportEvent(QEvent* event) {
    // A scroll bar coming or going changes the viewport's width alone.
    if (event->type() == QEvent::Resize) fit_cells();
    return QListView::viewportEvent(event);
}

// Two cells of equal width fill each row; the width is the viewport's, so
// no row ever runs sideways.
void TargetListView::fit_cells() {
    // max keeps the grid at least one pixel wide on a tiny viewport. With two columns, a 301-pixel
    // viewport gives 150-pixel cells.
    const QSize grid(std::max(1, viewport()->width() / COLUMNS), CELL_HEIGHT);
    // Set only on a change, since each setGridSize lays the items out again.
    if (gridSize() != grid) setGridSize(grid);
}

}  // namespace qv::ui
