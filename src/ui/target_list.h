#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QSortFilterProxyModel;

// The transfer page's target list: one check box per tool in two columns of
// equal width, drawn by one view over a list model. 135 targets stay fluid
// while the user types a filter, since no widget is made per target.
namespace qv::ui {

class TreeFilter;

// Whether each target is ticked, by tool `id`. It outlives the list's rows:
// a tool hidden by a filter or dropped by a scan keeps its state.
using TargetChecks = std::map<std::string, bool, std::less<>>;

struct TargetEntry {
    std::string id;
    QString text;
    // Installed targets read in `text`, the others in `muted`.
    bool installed = false;
};

class TargetListModel final : public QAbstractListModel {
  public:
    TargetListModel(TargetChecks& checks, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Qt::CheckStateRole ticks or clears the target.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the rows; a target seen for the first time starts unticked.
    void set_targets(std::vector<TargetEntry> targets);
    const TargetEntry& target(int row) const { return targets_[static_cast<std::size_t>(row)]; }

  private:
    TargetChecks& checks_;
    std::vector<TargetEntry> targets_;
};

// The view: rows of two equal cells, each a 20 px box and the target's text,
// 12 px in from the cell's left edge. A click anywhere on a cell, or Space
// on the current one, ticks or clears it. Transparent: the panel behind it
// gives the colour.
class TargetListView final : public QListView {
  public:
    // `box_color`: the box's colour where no style sheet draws it.
    TargetListView(QWidget* parent, const QColor& box_color);

    // Shows the model's rows that `predicate` accepts (model row numbers).
    void set_source(TargetListModel* model, std::function<bool(int)> predicate);
    // Asks the predicate again.
    void refilter();
    // The targets shown, and the model row at a shown position.
    int shown_count() const;
    int model_row(int position) const;
    // The cell of a shown position, in viewport coordinates.
    QRect cell_rect(int position) const;
    // Rows of two cells.
    static constexpr int COLUMNS = 2;
    // A cell's height: the 20 px box with 9 px above and below.
    static constexpr int CELL_HEIGHT = 38;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void fit_cells();

    TreeFilter* filter_ = nullptr;
};

}  // namespace qv::ui
