// The report of a run as one HTML file that opens from disk in a browser,
// offline: the page (report_page.html), with the run's data and its images
// (PNG files as data URIs) inside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "report/run_record.h"

namespace orvo::report {

// The page, handed to out part by part as it is made.
void WriteReportPage(const RunRecord& record, const std::function<void(std::string_view)>& out);
// The same, whole.
std::string ReportPage(const RunRecord& record);

}  // namespace orvo::report
