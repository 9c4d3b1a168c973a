#include "WindowFonts.h"

#include <QFontDatabase>

namespace {

// Each look-up asks fontconfig; the window has a dozen controls, so it is asked once.
const QString &WindowFamily()
{
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))
        ? QStringLiteral("MS Sans Serif")
        : StandInFontFamily();
    return family;
}

QFont SansSerifOfPixelHeight(int pixels)
{
    QFont font(WindowFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QString StandInFontFamily()
{
    // The classic 8-point Windows face is narrow: at the same pixel height Liberation Sans
    // Narrow keeps every caption inside its box, where the wider faces cut "Tessarine_GUI".
    for (const char *family : {"Liberation Sans Narrow", "Liberation Sans", "DejaVu Sans"}) {
        if (QFontDatabase::hasFamily(QLatin1String(family)))
            return QLatin1String(family);
    }
    return QStringLiteral("Sans Serif");
}

QFont WindowFont()
{
    return SansSerifOfPixelHeight(11);
}

QFont RadioButtonFont()
{
    return SansSerifOfPixelHeight(12);
}
