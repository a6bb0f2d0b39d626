#pragma once

#include "ui/widget_kit.h"

// The rich kit: Fusion, the dark palette, the style sheet of style_sheet.h
// and its SVG marks. Looks are dynamic properties the sheet has rules for
// (fill, tone, hover, outline, radius, variant); configure() sets them and
// re-polishes a widget that is already shown.
namespace qv::ui {

class RichKit final : public WidgetKit {
  public:
    RichKit() : WidgetKit(KitKind::rich) {}

    void apply(QMainWindow* window) const override;
    void configure(QWidget* widget, const Look& look) const override;

  protected:
    QFrame* new_frame(QWidget* parent) const override;
    void prepare_button(QPushButton* button, ButtonTone tone) const override;
    void prepare_option_menu(QComboBox* menu, int width, std::string_view font_step) const override;
};

}  // namespace qv::ui
