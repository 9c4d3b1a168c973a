#pragma once

#include <QFont>

// The window's font, 11 pixels high, and the radio buttons' font, 12 pixels high. They are
// "MS Sans Serif" where the system has it; elsewhere a narrow sans-serif stands in, so that
// every caption fits the box it was laid out for.
QFont WindowFont();
QFont RadioButtonFont();

// The family used when "MS Sans Serif" is missing.
QString StandInFontFamily();

class QAbstractButton;

// Narrows the button's font, where its caption would not fit beside the indicator or inside
// the bevel, until it does: with a stand-in face wider than the one the layout was made
// for (no narrow face installed), the caption stays whole rather than being cut.
void FitCaption(QAbstractButton &button);

// Where the style puts a button's caption, and the width its caption needs in its font.
struct TCaptionRoom
{
    int left = 0;   // where the caption starts inside the button
    int needed = 0; // the caption's width
};
TCaptionRoom CaptionRoom(const QAbstractButton &button);
