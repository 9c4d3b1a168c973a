#pragma once

#include <QFont>

// The window's font, 11 pixels high, and the radio buttons' font, 12 pixels high. They are
// "MS Sans Serif" where the system has it; elsewhere a narrow sans-serif stands in, so that
// every caption fits the box it was laid out for.
QFont WindowFont();
QFont RadioButtonFont();

// The family used when "MS Sans Serif" is missing.
QString StandInFontFamily();
