#pragma once

#include <QPalette>

// What both widget kits stand on: the Fusion style (it honours palette
// colours on every platform; the native Windows style ignores them for
// buttons and fields) and the dark palette, which also colours what no kit
// builds: message boxes, file dialogs, tables, scroll bars.
namespace qv::ui {

QPalette dark_palette();

// Font substitutes, Fusion (where it exists; else the current style stays)
// and the dark palette, for the whole application.
void apply_base_style();

}  // namespace qv::ui
