/*
 * Gives gdb's stub a register decoder that describes each access as the report does, and tells it,
 * before each scene line or stress operation, a readable place and a number. The stress hook
 * passes every event on to a further observer when one is given.
 */
#include "tools/orvo/gdb_places.h"

#include <sstream>

#include "report/register_fields.h"

namespace orvo {

void DecodeRegistersForGdb(emu::GdbStub& stub) {
    stub.SetRegisterDecoder([](uint32_t offset, uint32_t value) {
        return report::DescribeAccess(sim::RegisterAccess{offset, value, false});
    });
}

ScenePlacesForGdb::ScenePlacesForGdb(emu::GdbStub& stub, std::string file, const std::string& text)
    : stub_(stub), file_(std::move(file)) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
}

void ScenePlacesForGdb::Before(const scene::Command& c) {
    const auto line = static_cast<size_t>(c.line);
    std::string place = file_ + ":" + std::to_string(c.line);
    if (line >= 1 && line <= lines_.size()) place += ": " + lines_[line - 1];
    stub_.Entering(place, static_cast<uint32_t>(c.line));
}

void StressPlacesForGdb::Before(uint32_t op) {
    std::string place = "op " + std::to_string(op);
    // An operation index past the sequence still gets "op N", only without a description.
    if (op < sequence_.ops.size()) place += " (" + stress::Describe(sequence_.ops[op]) + ")";
    stub_.Entering(place, op);
    if (next_ != nullptr) next_->Before(op);
}

}  // namespace orvo
