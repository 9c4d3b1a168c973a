#include "WorkingBuffers.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

// On a page of its own, so that its pages can be given back one by one (ReleaseImageBytes).
alignas(4096) std::uint8_t ImageBuffer[ImageBufferSize] = {};
std::uint8_t SkinBuffer[SkinBufferSize] = {};
const std::uint8_t BlankBlock[SkinRegionLength] = {};
std::int32_t TransferCount = 0;

namespace {

// Gives back the whole pages from `from` up to `to`; the bytes of a page only partly
// within stay.
void Release(const std::uint8_t *from, const std::uint8_t *to)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
}

} // namespace

void ReleaseWorkingBuffers()
{
    Release(ImageBuffer, ImageBuffer + ImageBufferSize);
    Release(SkinBuffer, SkinBuffer + SkinBufferSize);
}

void ReleaseImageBytes(std::int64_t from, std::int64_t to)
{
    Release(ImageBuffer + from, ImageBuffer + to);
}
