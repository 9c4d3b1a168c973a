#include "ImageHead.h"

#include "FileAccess.h"
#include "WorkingBuffers.h"

std::int64_t ReadImageHead(const QString &path)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    const std::int64_t count = ReadUpTo(file, ImageBuffer, ImageBufferSize);
    return count < 0 ? 0 : count;
}
