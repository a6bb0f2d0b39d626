#pragma once

#include <QString>
#include <optional>

#include "ui/grid.h"

class QGridLayout;
class QLabel;

// The guidance label that covers a table while it has no rows. It shares the
// table's grid cell and is created after it, so it lies on top.
namespace qv::ui {

class Tree;
class WidgetKit;

// A centred `muted` label on `surface` in the font `body`, filling the cell.
QLabel* make_placeholder(const WidgetKit& kit, QGridLayout* layout, const QString& text,
                         const GridPlace& place = {});

// Nothing without a placeholder. A given text replaces the label's. With
// rows in the table the label is hidden (its cell keeps its place), else it
// is shown and raised above the table again.
void update_placeholder(QLabel* placeholder, const Tree* tree,
                        const std::optional<QString>& text = std::nullopt);

}  // namespace qv::ui
