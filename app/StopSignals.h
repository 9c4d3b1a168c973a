#pragma once
// While it lives, Ctrl+C, a hang-up or a polite kill lets the image being written finish:
// on a stick without unnamed files, being killed mid-write would leave its temporary
// ".part" file beside the output for good. The modes without a window ask it between
// images, and end with 128 + the signal's number, the status a shell gives a process that
// the signal ended. A signal ignored when the program started (nohup) stays ignored.

#include "CaughtSignals.h"

class TStopSignals
{
public:
    TStopSignals();

    // The first signal caught, or 0 while none has been.
    int caught() const;

private:
    TCaughtSignals m_signals;
};
