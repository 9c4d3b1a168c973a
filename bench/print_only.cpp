// The least a program can do for --list-skins: print a text it is given. The benchmark
// hands it what the program printed and runs it as a whole process against it.
//
//   travenor_print_only TEXT

#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::size_t length = std::strlen(argv[1]);
    return ::write(1, argv[1], length) == ssize_t(length) ? 0 : 1;
}
