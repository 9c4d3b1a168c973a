// The least a program can do for --info on firmware images: read each file once, check the
// signature, read the texts of the skin header, hash the whole file through OpenSSL, print
// the lines. The benchmark runs it as a whole process against `Travenor_GUI --info`.
//
//   travenor_ideal_info IMAGE...

#include "IdealSave.h"

int main(int argc, char **argv)
{
    std::vector<std::uint8_t> buffer(ideal::LargestImage);
    for (int i = 1; i < argc; ++i) {
        const std::size_t size = ideal::ReadInto(argv[i], buffer);
        const bool firmware = size >= 37 && std::memcmp(buffer.data() + 32, "SMT07", 5) == 0;
        const std::uint8_t *header = buffer.data() + ideal::RegionOffset;
        std::string skin = "no skin found in the skin region";
        if (size >= ideal::RegionOffset + 128 && std::memcmp(header, "\x0E\xF1\x01\x00", 4) == 0)
            skin = std::string(reinterpret_cast<const char *>(header) + 16, strnlen((const char *)header + 16, 16)) + ' '
                + std::string(reinterpret_cast<const char *>(header) + 32, strnlen((const char *)header + 32, 16)) + " ("
                + std::string(reinterpret_cast<const char *>(header) + 48, strnlen((const char *)header + 48, 16)) + ')';
        std::printf("Path: %s\nSize: %zu bytes\nFirmware image: %s\nSkin: %s\nCan be saved: %s\nSHA-256: %s\n", argv[i],
                    size, firmware ? "yes" : "no", skin.c_str(), firmware ? "yes" : "no",
                    ideal::Hex(ideal::Sha256(buffer.data(), size)).c_str());
    }
    return 0;
}
