// The keys a program is given (`orvo exe --keys FILE`): one a line,
// `MS down|up KEY`, at MS milliseconds of simulated time, KEY a virtual-key
// name (A, 7, SPACE, ESCAPE or VK_ESCAPE, LEFT, F1...) or number. `#` starts
// a comment; blank lines are skipped; times never go back.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "winapi/process.h"

namespace orvo::winapi {

struct KeyFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// name names the file in messages ("keys.txt:3: ...").
std::vector<KeyEvent> ParseKeys(const std::string& text, const std::string& name);

}  // namespace orvo::winapi
