#pragma once
// The window lives in a library of its own, which only a start that shows it loads. The
// modes without a window then load Qt Core alone, not Qt's window, GUI, network and D-Bus
// libraries with the forty others they bring, which would cost every run of a script the
// time it takes to load them.
//
// The library has a fixed place relative to the program (TRAVENOR_WINDOW_PART, set by
// CMake: "../lib/Travenor_GUI/window.so" from the program's folder, installed or in the
// build tree), and is found through the program's own path: no search path is needed, and
// none leads into the folder the program is started from.

// The one function the library exports: int TravenorRunWindow(int argc, char **argv), which
// runs the program with its window (RunTravenor) and returns its exit status.
inline constexpr const char *WindowEntryName = "TravenorRunWindow";

// Loads the window's library and runs the window. When the library cannot be loaded, says
// so in one line that names it and gives the loader's reason, and returns 1.
int RunWindowPart(int argc, char **argv);
