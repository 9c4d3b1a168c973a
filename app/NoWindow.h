#pragma once
// Why a start that asked for the window gets none, told in one line on standard error.
// Qt Core only: the program says it before any window library is loaded, and the window
// says it when its display turns out to be gone.

#include <QString>

// Prints "Travenor_GUI cannot show its window: <why>. Without one, ..." and the modes that
// still work.
void TellNoWindow(const QString &why);

// Why the window cannot be shown here, or nothing: Qt would end the program with an abort
// when its platform finds no display (a terminal over ssh, a service).
QString MissingDisplay();
