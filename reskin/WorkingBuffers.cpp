#include "WorkingBuffers.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

std::uint8_t ImageBuffer[ImageBufferSize] = {};
std::uint8_t SkinBuffer[SkinBufferSize] = {};
const std::uint8_t BlankBlock[SkinRegionLength] = {};
std::int32_t TransferCount = 0;

void ReleaseWorkingBuffers()
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (const auto &[buffer, size] : {std::pair{ImageBuffer, ImageBufferSize}, std::pair{SkinBuffer, SkinBufferSize}}) {
        // The whole pages inside the buffer; the bytes of a page it shares stay.
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(buffer) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(buffer) + std::uintptr_t(size)) & ~(page - 1);
        if (end > start)
            ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
}
