#pragma once
// The least a program can do for one verified save, as the benchmarks' baseline: read the
// image and the payload, build the copy in memory, one write to an unnamed file in the
// output's folder, fsync, drop the cached pages, read it back and compare every byte,
// SHA-256 through OpenSSL, link, rename over the output, fsync the folder. Plain POSIX
// and libcrypto; nothing of the program's own.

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

[[noreturn]] inline void Fail(const char *what)
{
    std::perror(what);
    std::exit(1);
}

inline std::vector<std::uint8_t> ReadWholeFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        Fail(path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        Fail(path);
    ::close(fd);
    return bytes;
}

inline void Save(const std::vector<std::uint8_t> &payload, const char *image, const std::string &folder,
                 const std::string &output)
{
    const std::vector<std::uint8_t> source = ReadWholeFile(image);
    std::vector<std::uint8_t> copy(std::max(source.size(), RegionOffset + RegionLength), 0);
    std::memcpy(copy.data(), source.data(), source.size());
    std::memset(copy.data() + RegionOffset, 0, RegionLength);
    std::memcpy(copy.data() + RegionOffset, payload.data(), payload.size());

    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 || ::pwrite(fd, copy.data(), copy.size(), 0) != static_cast<ssize_t>(copy.size()) || ::fsync(fd) != 0)
        Fail("write");
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    EVP_MD_CTX *hash = EVP_MD_CTX_new();
    EVP_DigestInit_ex(hash, EVP_sha256(), nullptr);
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::size_t done = 0; done < copy.size();) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(done));
        if (got <= 0 || std::memcmp(chunk.data(), copy.data() + done, std::size_t(got)) != 0)
            Fail("read-back");
        EVP_DigestUpdate(hash, chunk.data(), std::size_t(got));
        done += std::size_t(got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(hash, digest, &length);
    EVP_MD_CTX_free(hash);

    const std::string temporary = output + ".part";
    char viaProc[64];
    std::snprintf(viaProc, sizeof viaProc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, viaProc, AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0
        || ::rename(temporary.c_str(), output.c_str()) != 0)
        Fail("rename");
    ::close(fd);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folderFd);
    ::close(folderFd);
}

} // namespace ideal
