#include "Program.h"

int main(int argc, char *argv[])
{
    return RunTravenor(argc, argv);
}
