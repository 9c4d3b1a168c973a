#include "ImageHead.h"

#include "FileAccess.h"
#include "WorkingBuffers.h"

std::int64_t ReadImageHead(const QString &path)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    const std::int64_t count = ReadUpTo(file, ImageBuffer, ImageBufferSize);
    // A read that fails once the file is open counts as no bytes: the file is then simply
    // rejected by the signature test, without a message, as opening any unreadable
    // non-image would be.
    return count < 0 ? 0 : count;
}
