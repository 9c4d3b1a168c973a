#include "ImageHead.h"

#include "FileAccess.h"
#include "WorkingBuffers.h"

std::int64_t ReadImageHead(const QString &path)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    // A read that fails once the file is open is the disk's fault, not the file's: it is told
    // as such, not as a file too short to be an image.
    return ReadFromStart(file, path, ImageBuffer, ImageBufferSize);
}
