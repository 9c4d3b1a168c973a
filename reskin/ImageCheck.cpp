/*
 * Checks for the signature in the bytes already read into the shared ImageBuffer, without reading
 * any file.
 */
#include "ImageCheck.h"

#include "WorkingBuffers.h"

#include <algorithm>

bool IsSupportedImage(std::int64_t count)
{
    const auto signatureEnd = SignatureOffset + static_cast<std::int64_t>(Signature.size());
    // Outside these bounds the comparison would run past the bytes read or past the buffer.
    if (count < signatureEnd || count > ImageBufferSize)
        return false;
    return std::equal(Signature.begin(), Signature.end(), ImageBuffer + SignatureOffset,
                      [](char expected, std::uint8_t actual) {
                          return static_cast<std::uint8_t>(expected) == actual;
                      });
}
