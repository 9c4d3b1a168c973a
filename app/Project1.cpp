#include "CommandLine.h"
#include "WindowPart.h"

// Help, the version, a misuse and the modes without a window are done here with Qt Core
// alone; only a start that shows the window loads the window's library.
int main(int argc, char *argv[])
{
    TCommandLine command;
    if (const std::optional<int> status = StartWithoutWindow(argc, argv, command))
        return *status;
    return RunWindowPart(argc, argv);
}
