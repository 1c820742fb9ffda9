/*
 * Builds gdb's target description from the register table once, on the first call, and hands out a
 * view of that cached string for the rest of the run.
 */
#include "gdb/i386_registers.h"

#include <string>

namespace orvo::gdb {

std::string_view TargetDescriptionXml() {
    static const std::string xml = [] {
        std::string text =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
            "<target version=\"1.0\">\n"
            "<architecture>i386</architecture>\n"
            "<feature name=\"org.gnu.gdb.i386.core\">\n";
        int regno = 0;
        for (const I386Register& r : kI386Registers) {
            // regnum is the table index, so p/P numbers and 'g' order agree; bitsize is in bits,
            // so st0's 10 bytes give 80.
            text += "<reg name=\"" + std::string(r.name) + "\" bitsize=\"" + std::to_string(8 * r.bytes) +
                    "\" type=\"" + r.type + "\" regnum=\"" + std::to_string(regno++) + "\"";
            if (r.group != nullptr) text += std::string(" group=\"") + r.group + "\"";
            text += "/>\n";
        }
        text += "</feature>\n</target>\n";
        return text;
    }();
    return xml;
}

}  // namespace orvo::gdb
