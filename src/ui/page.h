#pragma once

class QFrame;

namespace qv::ui {

class QuenvarroApp;
struct SelectionSummary;

// One page of the window, an object of its own. The shell builds each page
// once, in page order, and raises its frame when the page is shown.
class Page {
  public:
    explicit Page(QuenvarroApp& app) : app_(app) {}
    virtual ~Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Builds the page's widgets into a frame from QuenvarroApp::new_page and
    // returns that frame.
    virtual QFrame* build() = 0;
    // After the page was raised by QuenvarroApp::show_page.
    virtual void on_shown() {}
    // After a scan replaced the detected tools (the source menu's entries are
    // refilled by then): pages that list tools refresh those lists.
    virtual void on_tools_scanned() {}
    // After the selection of conversations changed (or the archive under
    // it): pages that summarise the selection refresh that summary.
    virtual void on_selection_changed(const SelectionSummary& summary) { (void)summary; }
    // After the masking option (QuenvarroApp::redact_sensitive_data) changed.
    virtual void on_masking_changed() {}

  protected:
    QuenvarroApp& app() const { return app_; }

  private:
    QuenvarroApp& app_;
};

// A page whose builder is not written yet: the bare frame.
class EmptyPage final : public Page {
  public:
    using Page::Page;
    QFrame* build() override;
};

}  // namespace qv::ui
