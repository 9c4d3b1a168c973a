#pragma once
// For measuring start-up from outside the process: with TRAVENOR_REPORT_FIRST_PAINT set in
// the environment, a window once painted whole prints the monotonic clock's reading (in
// nanoseconds, the clock every process on the machine shares) and ends the program. The
// benchmark reads the clock before it starts the program and subtracts.

class QWidget;

// Watches `window` when the environment asks for it; does nothing otherwise.
void ReportFirstPaintIfAsked(QWidget &window);
