/*
 * Rethrows the stored exception to classify it by type: a DriverFault or an emu::GuestFault counts
 * as the driver's doing, and anything else does not.
 */
#include "tools/orvo/exit_status.h"

#include "emu/guest_cpu.h"
#include "runtime/driver_fault.h"

namespace orvo {

bool DriverDidIt(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const DriverFault&) {
        return true;
    } catch (const emu::GuestFault&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace orvo
