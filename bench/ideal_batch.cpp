// The least a program can do for the command line's job: verified saves of one or several
// images in one process, each as IdealSave.h does it, through buffers allocated once, and
// the lines that say what was written. The benchmark runs it as a whole process against
// `Travenor_GUI --skin ... --output OUT` and `--output-dir`.
//
//   travenor_ideal_batch PAYLOAD DIR IMAGE...

#include "IdealSave.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PAYLOAD DIR IMAGE...\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    ideal::TSaver saver;
    for (int i = 3; i < argc; ++i) {
        const char *name = std::strrchr(argv[i], '/');
        const std::string output = folder + '/' + (name ? name + 1 : argv[i]);
        const std::string digest = saver.Save(argv[1], argv[i], folder, output);
        std::printf("Image: %s\nSaved to: %s\nSHA-256: %s\n", argv[i], output.c_str(), ideal::Hex(digest).c_str());
    }
    return 0;
}
