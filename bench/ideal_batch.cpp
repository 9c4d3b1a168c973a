// The least a program can do for the command line's job: verified saves of several images
// in one process, each as IdealSave.h does it. The batch benchmark runs it as a whole
// process against `Travenor_GUI --skin ... --output-dir`.
//
//   travenor_ideal_batch PAYLOAD DIR IMAGE...

#include "IdealSave.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PAYLOAD DIR IMAGE...\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> payload = ideal::ReadWholeFile(argv[1]);
    const std::string folder = argv[2];
    for (int i = 3; i < argc; ++i) {
        const char *name = std::strrchr(argv[i], '/');
        ideal::Save(payload, argv[i], folder, folder + '/' + (name ? name + 1 : argv[i]));
    }
    return 0;
}
