#pragma once

#include <cstdint>

// True exactly when the first `count` bytes of ImageBuffer hold the image signature at its
// offset: at least 37 bytes, and bytes 32 to 36 reading "SMT07".
bool IsSupportedImage(std::int64_t count);
