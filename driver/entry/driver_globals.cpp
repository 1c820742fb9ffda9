/*
 * Defines the one DriverGlobals instance, zero-initialized, in the shared section.
 */
#include "entry/driver_globals.h"

DriverGlobalState DriverGlobals ORVO_SHARED = {};
