// The natively built driver runs in the test program itself: it plants no
// fault on the machine under it (planted_faults.h).
#include "planted_faults.h"

namespace hostile {

void PlantProcessorFault(uint32_t) {}

}  // namespace hostile
