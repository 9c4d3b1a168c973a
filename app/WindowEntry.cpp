// The window's library (WindowPart.h): its one exported function, which the program calls
// for a start that shows the window.

#include "Program.h"

extern "C" __attribute__((visibility("default"))) int TravenorRunWindow(int argc, char **argv)
{
    return RunTravenor(argc, argv);
}
