#pragma once

struct lxw_format;

namespace qv::exports {

class XlsxBook;

// The named cell styles the Excel report and the transfer form share.
struct ReportStyles {
    lxw_format* title = nullptr;
    lxw_format* subtitle = nullptr;
    lxw_format* section = nullptr;
    lxw_format* header = nullptr;
    lxw_format* body = nullptr;
    lxw_format* wrap = nullptr;
    lxw_format* kpi_label = nullptr;
    lxw_format* kpi_value = nullptr;
    lxw_format* success = nullptr;
    lxw_format* danger = nullptr;
};

ReportStyles add_report_styles(XlsxBook& book);

}  // namespace qv::exports
