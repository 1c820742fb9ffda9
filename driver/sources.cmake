# The driver's own sources, shared by the host library and the i686 DLL.
set(ORVO_DRIVER_SOURCES
  entry/driver_globals.cpp
  entry/dll_entry.cpp
  entry/driver_init.cpp
  hal/fill_hal_info.cpp
  hw/engine_sync.cpp
  hw/host_window.cpp
  display/retrace.cpp
  display/flip.cpp
  display/lock.cpp
  surface/create_surface.cpp
  blit/blt.cpp
)
