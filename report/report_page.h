// The report of a run as one HTML file that opens from disk in a browser,
// offline: the page (report_page.html), with the run's data and its images
// (PNG files as data URIs) inside it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "report/run_record.h"

namespace orvo::report {

// The data the page shows, as it reads it.
nlohmann::json PageData(const RunRecord& record);

std::string ReportPage(const RunRecord& record);

}  // namespace orvo::report
