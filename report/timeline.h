// The run as a Chrome trace-event file, which trace viewers open as they are:
// the processor, a thread for each application (each request, each call into
// the driver, each stretch of status polling, nested within one another),
// the engine (each operation from its start to its finish) and the display
// (each vertical blank, and an instant where a new display start takes
// effect), on one clock in microseconds.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "report/run_record.h"

namespace orvo::report {

nlohmann::json Timeline(const RunRecord& record);
// The same as the file's text; bytes of a scene that are not UTF-8 are
// replaced, as the report page does.
std::string TimelineText(const RunRecord& record);

// What an engine operation does, in a few words ("fill", "transfer SRCCOPY", "key load").
std::string EngineOpName(const sim::EngineOp& op);

// A request's route in a word: "driver", "software", "driver + software",
// "refused", or, when no counted request was made, "runtime, calling the
// driver" or "runtime".
std::string Route(const Step& step);

}  // namespace orvo::report
