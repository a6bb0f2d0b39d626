#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string_view>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;

// The widgets the pages are built from, behind one kit chosen once at start
// (kit_choice.h). Two kits offer the same calls:
//
//   rich   Fusion, the dark palette, the generated style sheet (rounded
//          cards and buttons, hover colours) and the SVG check mark and
//          arrows. What the window looks like whenever all of that loads.
//   plain  No style sheet at all: colours go onto each widget's palette,
//          buttons are flat with a hand cursor, check boxes, the option menu
//          (a read-only combo box) and the progress bar are Qt's own.
//
// A page builds every widget through these calls and never asks which kit it
// runs on. Colours are named by token (theme.h); sizes and layout stay the
// page's and hold in both kits. Options that change later (the active
// navigation entry, a badge's colour) go through configure(), which maps
// them exactly as on creation.
namespace qv::ui {

class StatusProgressBar;

enum class KitKind { rich, plain };

// A colour option: a colour token or literal colour name of theme.h,
// TRANSPARENT_COLOR (the parent's background shows), or a light/dark pair of
// those (the rich kit shows the dark one, the window being dark; the plain
// kit the first). An empty colour leaves the option as it is (on creation:
// the widget kind's default). An unknown name throws std::out_of_range.
struct Color {
    std::string_view value;  // the one colour, or the light one of a pair
    std::string_view dark;   // the dark one of a pair
    bool is_pair = false;

    constexpr Color() = default;
    constexpr Color(const char* one) : value(one) {}       // NOLINT: a token reads as a colour
    constexpr Color(std::string_view one) : value(one) {}  // NOLINT
    static constexpr Color pair(std::string_view light, std::string_view dark_color) {
        Color c;
        c.value = light;
        c.dark = dark_color;
        c.is_pair = true;
        return c;
    }
    constexpr bool empty() const { return !is_pair && value.empty(); }
};

inline constexpr std::string_view TRANSPARENT_COLOR = "transparent";

// The options of a widget that may change after creation. Unset fields
// (empty colours, -1) leave what the widget has.
struct Look {
    Color fill{};    // background
    Color text{};    // text colour (for a check box: its caption)
    Color hover{};   // background under the mouse (buttons; a check box's box)
    Color border{};  // outline colour, drawn when border_width > 0
    int border_width = -1;
    int radius = -1;  // corner radius in pixels (rich kit only)
};

// primary: `accent` (hover `accent_hover`); secondary: `surface_2` with a
// `border` outline; plain: `surface_2` without one (both hover `surface_3`);
// nav: a sidebar entry, transparent with `muted` text.
enum class ButtonTone { primary, secondary, plain, nav };

// The colours a button tone starts with, the same in both kits.
Look button_look(ButtonTone tone);

struct EntryOptions {
    QString text{};
    // Qt's own placeholder: shown while the field is empty, never its value.
    QString placeholder{};
    std::string_view font_step = "body";
    int height = 40;
    int radius = 12;
};

struct TextBoxOptions {
    std::string_view font_step = "body";  // or "mono" for the conversation views
    Color fill = "surface";
    int radius = 14;
    bool read_only = false;
};

// A frame that scrolls its content: put the page's layout on `content`.
struct ScrollFrame {
    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
};

class WidgetKit {
  public:
    virtual ~WidgetKit() = default;
    WidgetKit(const WidgetKit&) = delete;
    WidgetKit& operator=(const WidgetKit&) = delete;

    KitKind kind() const { return kind_; }
    // "rich" or "plain".
    const char* name() const;

    // Once per main window, before it is shown: the application's style and
    // palette, the window's background and (rich) its style sheet.
    virtual void apply(QMainWindow* window) const = 0;

    // Changes options of a widget made by this kit (or any plain QWidget,
    // for its background), mapped as on creation.
    virtual void configure(QWidget* widget, const Look& look) const = 0;

    // A frame; with no fill it shows its parent.
    QFrame* frame(QWidget* parent, const Look& look = {}) const;
    // A card: a rounded frame in `fill`, with the 1 px `border` outline.
    QFrame* card(QWidget* parent, int radius, std::string_view fill = "surface",
                 bool outlined = true) const;
    // A frame that scrolls vertically and horizontally as its content needs.
    ScrollFrame scrollable_frame(QWidget* parent, Color fill = "bg") const;

    // A plain-text label (never read as markup: labels show file names, tool
    // names and error texts). It shows its parent's background.
    QLabel* label(QWidget* parent, const QString& text, std::string_view font_step,
                  std::string_view tone = "text") const;
    // A one-line label that never widens its cell: a text longer than its
    // width ends in "…" and shows whole as a tool tip.
    QLabel* elided_label(QWidget* parent, const QString& text, std::string_view font_step,
                         std::string_view tone = "text") const;
    // A label whose lines break at `wrap_width` pixels at most, and earlier
    // when its cell is narrower. It asks for its one-line width up to
    // `wrap_width` and for the height its lines take at the width it gets.
    // Put it into a layout without an alignment.
    QLabel* wrapped_label(QWidget* parent, const QString& text, std::string_view font_step,
                          std::string_view tone, int wrap_width) const;

    // A push button with a hand cursor.
    QPushButton* button(QWidget* parent, const QString& text, ButtonTone tone, int radius,
                        std::string_view font_step = "body") const;
    // A one-line field of the given height.
    QLineEdit* entry(QWidget* parent, const EntryOptions& options) const;
    // A check box: `accent` box (hover `accent_hover`), caption in `tone`.
    QCheckBox* check_box(QWidget* parent, const QString& text, std::string_view font_step = "body",
                         std::string_view tone = "muted") const;
    // A menu of texts to choose one from (not editable), at least `width`
    // pixels wide: the plain kit counts it in characters, the larger of 12
    // and width / 10. It does not resize to its entries. Connect
    // QComboBox::textActivated for the menu's command.
    QComboBox* option_menu(QWidget* parent, const QStringList& values, int width,
                           std::string_view font_step = "body") const;
    // The native progress bar, 0..100, set by a fraction
    // (status_progress_bar.h); the rich kit colours it through the sheet.
    StatusProgressBar* progress_bar(QWidget* parent) const;
    // A multi-line plain-text box that wraps at word boundaries.
    QPlainTextEdit* text_box(QWidget* parent, const TextBoxOptions& options) const;

  protected:
    explicit WidgetKit(KitKind kind) : kind_(kind) {}

    // What differs between the kits beyond colours, called once on
    // creation before configure(). Unless overridden they do nothing.
    virtual QFrame* new_frame(QWidget* parent) const = 0;
    virtual QPushButton* new_button(QWidget* parent, ButtonTone tone) const;
    virtual void prepare_button(QPushButton* button, ButtonTone tone) const;
    virtual void prepare_entry(QLineEdit* entry) const;
    virtual void prepare_check_box(QCheckBox* box) const;
    virtual void prepare_option_menu(QComboBox* menu, int width,
                                     std::string_view font_step) const = 0;
    virtual void prepare_text_box(QPlainTextEdit* box) const;

  private:
    // Plain text in the type step and the tone: what every label shares.
    QLabel* set_up_label(QLabel* label, const QString& text, std::string_view font_step,
                         std::string_view tone) const;

    KitKind kind_;
};

// The kit of that kind.
std::shared_ptr<const WidgetKit> make_widget_kit(KitKind kind);

}  // namespace qv::ui
