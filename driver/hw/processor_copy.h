// The processor's copies between video memory and system memory. Each row is
// moved in three runs worked out once, from the video-memory side's first row
// address: single bytes up to the next multiple of 4, whole 32-bit words,
// then the remaining bytes. Nothing outside the rows' bytes is touched.
#pragma once

#include <cstdint>

struct RowSplit {
    uint32_t head;   // bytes before the first aligned word
    uint32_t words;  // 32-bit words
    uint32_t tail;   // bytes after the last word
};

RowSplit SplitRow(uint32_t videoSideAddress, uint32_t rowBytes);

void CopyRows(uint32_t source, int32_t sourcePitch, uint32_t destination, int32_t destinationPitch,
              RowSplit split, uint32_t rows);
