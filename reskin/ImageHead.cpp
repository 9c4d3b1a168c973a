#include "ImageHead.h"

#include "Digest.h"
#include "FileAccess.h"
#include "ImageLayout.h"
#include "WorkingBuffers.h"

#include <algorithm>

std::int64_t ReadImageHead(const QString &path)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    // A read that fails once the file is open is the disk's fault, not the file's: it is told
    // as such, not as a file too short to be an image.
    return ReadFromStart(file, path, ImageBuffer, ImageBufferSize);
}

std::int64_t CheckImageHead(const QString &path, QByteArray &sha256, THashed hashed)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    // A piece at a time is all the memory the bytes that are not kept take.
    constexpr std::int64_t Piece = 512 * 1024;
    constexpr std::int64_t Kept = 4096; // the first page: the signature, a skin file's header
    TSha256 hash;
    std::int64_t count = 0;
    while (count < ImageBufferSize) {
        const std::int64_t asked = std::min(Piece, ImageBufferSize - count);
        const std::int64_t got = ReadFrom(file, path, count, ImageBuffer + count, asked);
        hash.add(ImageBuffer + count, got);
        // The whole piece asked for: past the file's end there is nothing to keep either.
        const std::int64_t end = count + asked;
        ReleaseImageBytes(std::max(count, Kept), std::min(end, SkinRegionOffset));
        ReleaseImageBytes(std::max(count, SkinRegionEnd), end);
        count += got;
        if (got < asked)
            break;
    }
    // What a firmware image cannot hold goes through the skin buffer, which holds nothing
    // while a head is looked at.
    if (hashed == THashed::WholeFile && count == ImageBufferSize) {
        constexpr std::int64_t Chunk = 1 << 20;
        for (std::int64_t at = count, got = Chunk; got == Chunk; at += got) {
            got = ReadFrom(file, path, at, SkinBuffer, Chunk);
            hash.add(SkinBuffer, got);
        }
    }
    sha256 = hash.result();
    return count;
}
