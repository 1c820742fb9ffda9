// The C run-time's printf formatting of a guest's format string and
// arguments: the arguments are read word by word from guest memory (the
// caller's stack, or a va_list), each through the process's checked
// accessor; %s strings likewise. %n, which would have the host write where
// the guest says, is refused.
#pragma once

#include <cstdint>
#include <string>

namespace orvo::winapi {

class Process;

// arguments: the guest address of the first argument word.
std::string FormatGuest(Process& process, uint32_t format, uint32_t arguments);

}  // namespace orvo::winapi
