#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

// The tables of the pages: a QTreeView over a flat model of keyed rows.
// Rows are replaced as a whole on every refresh (set_rows), which keeps a
// table of tens of thousands of rows fast; each row carries tags, and a tag
// may give the row its background (the alternating stripes). A table whose
// rows stay while the user narrows them down (a search field) hides rows
// through a filter instead of replacing them.
namespace qv::ui {

inline constexpr const char* ROW_EVEN = "row_even";
inline constexpr const char* ROW_ODD = "row_odd";
// Blanks between a column's edges and its text, headings and cells alike:
// neighbouring texts never touch, and a heading starts where its cells do.
inline constexpr int TREE_TEXT_INSET = 10;

struct TreeRow {
    QString key;
    QStringList values;
    QStringList tags;
};

class TreeModel final : public QAbstractTableModel {
  public:
    TreeModel(QStringList headings, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void set_rows(std::vector<TreeRow> rows);
    void append_row(TreeRow row);
    void clear();
    const TreeRow& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    // Changes one cell's text in place (no reset: the selection stays).
    void set_value(int row, int column, QString value);
    // Changing tags repaints nothing until tags_changed().
    void set_tags(int row, QStringList tags);
    void tags_changed();
    void tag_configure(const QString& tag, const QColor& background);

  private:
    QStringList headings_;
    std::vector<TreeRow> rows_;
    QHash<QString, QColor> tag_backgrounds_;
};

// Lets the view see only the model rows a predicate accepts. Filtering
// re-asks the predicate for every row and moves no row data; it does not
// react to data changes (the stripes), only to refilter().
class TreeFilter final : public QSortFilterProxyModel {
  public:
    // Whether the model row (not the shown position) is shown.
    using Predicate = std::function<bool(int model_row)>;

    explicit TreeFilter(QObject* parent);
    // A null predicate shows every row.
    void set_predicate(Predicate predicate);
    // Asks the predicate again, after what it reads has changed.
    void refilter();

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

  private:
    Predicate predicate_;
};

class Tree final : public QTreeView {
  public:
    struct Column {
        std::string key;
        std::string heading;
        int width = 100;
        // Never narrower than its widest cell (dates, short fixed words):
        // the other columns give way and elide instead.
        bool fit_content = false;
    };
    enum class Selection { single, extended };

    // Columns in order; headings are shown upper-cased locale-independently.
    // `height_rows` is the height the table asks for, in rows.
    Tree(QWidget* parent, std::vector<Column> columns, int height_rows, Selection selection);

    // Every row, shown or not, in model order.
    TreeModel& rows() { return *model_; }
    const TreeModel& rows() const { return *model_; }
    // The rows shown, in display order: all rows unless a filter hides some.
    int row_count() const { return filter_->rowCount(); }
    int model_row(int position) const;
    const TreeRow& shown_row(int position) const { return model_->row(model_row(position)); }
    QStringList row_keys() const;
    // Shows only the rows the predicate accepts (null: all) and re-asks it
    // on refilter(). The selection of rows that stay shown is kept.
    void set_filter(TreeFilter::Predicate predicate);
    void refilter();
    // Clears the selection, then filters: for a caller that shows its own
    // selection again afterwards, with a selection of many scattered rows.
    void refilter_dropping_selection();
    // Keys of the selected rows, in display order.
    QStringList selected_keys() const;
    // Display positions of the selected rows, ascending. Linear in the
    // selected rows, however scattered they are.
    std::vector<int> selected_positions() const;
    // Selects exactly the rows with these keys.
    void select_keys(const QStringList& keys);
    // Selects exactly the rows at these display positions (ascending). Runs
    // of neighbouring rows become one range: the view asks the selection
    // for every cell it paints, and that cost grows with the ranges.
    void select_positions(const std::vector<int>& positions);
    QString heading(int column) const;
    const std::vector<Column>& columns() const { return columns_; }

    QSize sizeHint() const override;
    // What a column needs at least: its heading, and for a fit_content
    // column its widest cell, each with the insets on both sides.
    int column_need(int column) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit_columns();
    void measure_content();

    std::vector<Column> columns_;
    // Widest cell text per fit_content column (0 for the others).
    std::vector<int> content_widths_;
    int height_rows_;
    TreeModel* model_;
    TreeFilter* filter_;
};

// A table in the dark table style: headings, no tree column, a minimum
// column width of 60, columns stretching with the table, the two stripe
// tags configured. Texts start TREE_TEXT_INSET from their column's edge and
// are elided short of the next column; an elided cell shows its whole text
// as a tool tip.
Tree* make_tree(QWidget* parent, std::vector<Tree::Column> columns, int height_rows,
                Tree::Selection selection = Tree::Selection::single);

// Re-tags every shown row by its display position: "row_odd" for odd
// positions (from 0), else "row_even". Each refresh or filtering of a table
// calls it; hidden rows keep their tags until they are shown again.
void stripe_rows(Tree* tree);

}  // namespace qv::ui
