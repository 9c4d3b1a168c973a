// travenor_skincheck SKIN FILE SIZE [SKIN FILE SIZE...]
//
// For each skin, says on standard output what keeps FILE from being built in as SKIN: it
// fails the program's check of a skin, or it is not SIZE bytes long, the size the
// program's catalogue gives SKIN. Exits 1 when it said anything, 0 when all can be built in.

#include "ByteCount.h"
#include "SkinFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<QString> Fault(const char *skin, const char *file, std::int64_t expected)
{
    std::error_code error;
    const std::filesystem::path path(file);
    if (!std::filesystem::is_regular_file(path, error))
        return QStringLiteral("it is not a regular file");
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
    if (error)
        return QString::fromStdString(error.message());
    std::vector<char> head(static_cast<std::size_t>(SkinHeaderSize));
    std::ifstream stream(path, std::ios::binary);
    stream.read(head.data(), std::streamsize(head.size()));
    if (!stream && !stream.eof())
        return QStringLiteral("it cannot be read");
    if (std::optional<QString> fault = SkinFileFault(reinterpret_cast<const std::uint8_t *>(head.data()), size))
        return fault;
    if (size != expected)
        return QStringLiteral("it is %1 bytes long, not the %2 bytes of %3")
            .arg(ByteCount(size), ByteCount(expected), QString::fromLatin1(skin));
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || (argc - 1) % 3 != 0) {
        std::fputs("usage: travenor_skincheck SKIN FILE SIZE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = 1; i + 2 < argc; i += 3) {
        if (const std::optional<QString> fault = Fault(argv[i], argv[i + 1], std::stoll(argv[i + 2]))) {
            std::printf("%s (%s): %s\n", argv[i + 1], argv[i], fault->toLocal8Bit().constData());
            status = 1;
        }
    }
    return status;
}
