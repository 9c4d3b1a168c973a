#pragma once
// The least a program can do for one verified save, as the benchmarks' baseline, with the
// duties the program has and buffers allocated once and used again, as the program's own
// working buffers are: read the image and check its signature (and, for a save the window
// confirmed, its SHA-256 against the one taken when it was opened), read the payload (its
// SHA-256 against the one confirmed, likewise), build the copy in place, one write to an
// unnamed file in the output's folder, fsync, drop the cached pages, read it back and
// compare every byte, SHA-256 through OpenSSL, record the temporary's name and flush the
// record (for a window's save), link, rename over the output, drop the record, fsync the
// folder. Plain POSIX and libcrypto; nothing of the program's own.

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ideal {

constexpr std::size_t RegionOffset = 0x230000;
constexpr std::size_t RegionLength = 0xC0000;
constexpr std::size_t RegionEnd = RegionOffset + RegionLength;
constexpr std::size_t LargestImage = 4'200'000;
constexpr std::size_t DigestSize = 32;

[[noreturn]] inline void Fail(const char *what)
{
    std::perror(what);
    std::exit(1);
}

// Reads the whole file at `path` into `buffer`, which it must fit; returns its length.
inline std::size_t ReadInto(const char *path, std::vector<std::uint8_t> &buffer)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) > buffer.size())
        Fail(path);
    const auto size = std::size_t(info.st_size);
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, buffer.data() + done, size - done, off_t(done));
        if (got <= 0)
            Fail(path);
        done += std::size_t(got);
    }
    ::close(fd);
    return size;
}

class THash
{
public:
    THash() : m_context(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr); }
    ~THash() { EVP_MD_CTX_free(m_context); }
    THash(const THash &) = delete;
    THash &operator=(const THash &) = delete;
    void add(const std::uint8_t *data, std::size_t count) { EVP_DigestUpdate(m_context, data, count); }
    std::string result()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        return std::string(reinterpret_cast<const char *>(digest), length);
    }

private:
    EVP_MD_CTX *m_context;
};

inline std::string Sha256(const std::uint8_t *data, std::size_t count)
{
    THash hash;
    hash.add(data, count);
    return hash.result();
}

inline std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex += digits[(std::uint8_t(byte) >> 4) & 0xF];
        hex += digits[std::uint8_t(byte) & 0xF];
    }
    return hex;
}

// What a save checks beyond the image's signature, and what it keeps.
struct TDuties
{
    std::string imageDigest;   // the image must have this SHA-256; empty: not checked
    std::string payloadDigest; // the payload likewise
    std::string record;        // the record of temporaries, written and flushed; empty: none
};

// The buffers of every save, allocated once.
class TSaver
{
public:
    TSaver() : m_image(LargestImage), m_payload(RegionLength), m_chunk(1 << 20) {}

    // Returns the SHA-256 of the copy written to `output` in `folder`.
    std::string Save(const char *payloadPath, const char *imagePath, const std::string &folder,
                     const std::string &output, const TDuties &duties = {})
    {
        const std::size_t imageSize = ReadInto(imagePath, m_image);
        if (imageSize < 37 || std::memcmp(m_image.data() + 32, "SMT07", 5) != 0)
            Fail("not a firmware image");
        if (!duties.imageDigest.empty() && Sha256(m_image.data(), imageSize) != duties.imageDigest)
            Fail("the image changed");
        const std::size_t payloadSize = ReadInto(payloadPath, m_payload);
        if (payloadSize < 128 || std::memcmp(m_payload.data(), "\x0E\xF1\x01\x00", 4) != 0)
            Fail("not a skin payload");
        if (!duties.payloadDigest.empty() && Sha256(m_payload.data(), payloadSize) != duties.payloadDigest)
            Fail("the payload changed");

        // The copy, built in the image's buffer: padding, the payload, zero bytes to the
        // region's end.
        const std::size_t length = std::max(imageSize, RegionEnd);
        if (imageSize < RegionOffset)
            std::memset(m_image.data() + imageSize, 0, RegionOffset - imageSize);
        std::memcpy(m_image.data() + RegionOffset, m_payload.data(), payloadSize);
        std::memset(m_image.data() + RegionOffset + payloadSize, 0, RegionLength - payloadSize);

        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 || ::pwrite(fd, m_image.data(), length, 0) != ssize_t(length) || ::fsync(fd) != 0)
            Fail("write");
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        THash hash;
        for (std::size_t done = 0; done < length;) {
            const ssize_t got = ::pread(fd, m_chunk.data(), m_chunk.size(), off_t(done));
            if (got <= 0 || std::memcmp(m_chunk.data(), m_image.data() + done, std::size_t(got)) != 0)
                Fail("read-back");
            hash.add(m_chunk.data(), std::size_t(got));
            done += std::size_t(got);
        }
        const std::string digest = hash.result();

        const std::string temporary = output + ".part";
        if (!duties.record.empty()) {
            const int record = ::open(duties.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (record < 0 || ::write(record, temporary.c_str(), temporary.size() + 1) != ssize_t(temporary.size() + 1)
                || ::fsync(record) != 0)
                Fail("record");
            ::close(record);
        }
        char viaProc[64];
        std::snprintf(viaProc, sizeof viaProc, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, viaProc, AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0
            || ::rename(temporary.c_str(), output.c_str()) != 0)
            Fail("rename");
        ::close(fd);
        if (!duties.record.empty())
            ::unlink(duties.record.c_str());
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(folderFd);
        ::close(folderFd);
        return digest;
    }

private:
    std::vector<std::uint8_t> m_image;
    std::vector<std::uint8_t> m_payload;
    std::vector<std::uint8_t> m_chunk;
};

} // namespace ideal
