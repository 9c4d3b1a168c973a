#pragma once
// The fixed working buffers through which loading and saving move bytes. They live for the
// whole run: allocated once, zero-filled, never freed or resized. Only BlankBlock relies on
// its zero content; of the other two only the bytes just read are ever used, so their
// memory can be given back between two uses (ReleaseWorkingBuffers).

#include "ImageLayout.h"

#include <cstdint>

extern std::uint8_t ImageBuffer[ImageBufferSize];
extern std::uint8_t SkinBuffer[SkinBufferSize];
extern const std::uint8_t BlankBlock[SkinRegionLength];

// Byte count of the file most recently read during a save; the write that follows uses it.
extern std::int32_t TransferCount;

// Gives the memory that ImageBuffer and SkinBuffer hold back to the system; they read as zero
// bytes afterwards and take memory again as they are filled. For a window that keeps only
// the record of what it read (a save reads the image again), not its 4 MB.
void ReleaseWorkingBuffers();

// The same for the whole pages of ImageBuffer from byte `from` up to byte `to`.
void ReleaseImageBytes(std::int64_t from, std::int64_t to);
