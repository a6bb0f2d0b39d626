/*
 * Gives a page without a builder of its own a bare frame.
 */
#include "ui/page.h"

#include "ui/quenvarro_app.h"

namespace qv::ui {

QFrame* EmptyPage::build() { return app().new_page(); }

}  // namespace qv::ui
