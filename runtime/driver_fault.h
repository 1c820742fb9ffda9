// A driver left something the host cannot use safely: a surface's image
// reaching outside the memory it may lie in, a callback table outside the
// shared record, a locked address outside its surface. The driver is code
// from elsewhere, so whatever it writes is checked before the host uses it;
// a violation ends the request, and the run with it, naming the field and
// the callback.
#pragma once

#include <stdexcept>
#include <string>

namespace orvo {

class DriverFault : public std::runtime_error {
public:
    explicit DriverFault(const std::string& what) : std::runtime_error("driver fault: " + what) {}
};

}  // namespace orvo
