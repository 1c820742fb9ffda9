// Replication tables of a table-driven stretch: one 8-bit repeat count per
// source column (columnTable) and per source row (rowTable), hung on the
// source surface's SurfacePrivate with the sizes they were built for.
#pragma once

#include <cstdint>

#include "blit/blit_descriptor.h"

// Allocates both tables; 1 when both exist, 0 (and neither) otherwise.
uint32_t AllocStretchTables(uint32_t columnBytes, uint32_t rowBytes, uint32_t* columnTable,
                            uint32_t* rowTable);
// Fills entries 0 to n - 1 with the repeat counts that spread n source
// positions over m destination positions (m >= n >= 1).
void BuildReplicationTable(int32_t n, int32_t m, uint8_t* table);
// Rebuilds each table of the source whose pair of sizes has changed.
void UpdateReplicationTables(BlitDescriptor* blit);
// 1 when every count of the table for n -> m fits its 8 bits (m >= n >= 1).
uint32_t ReplicationFits(uint32_t n, uint32_t m);
