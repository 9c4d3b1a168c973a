#include "WorkingBuffers.h"

std::uint8_t ImageBuffer[ImageBufferSize] = {};
std::uint8_t SkinBuffer[SkinBufferSize] = {};
const std::uint8_t BlankBlock[SkinRegionLength] = {};
std::int32_t TransferCount = 0;
