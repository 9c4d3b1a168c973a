#include "WindowFonts.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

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

TCaptionRoom CaptionRoom(const QAbstractButton &button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QStyle::SubElement contents = qobject_cast<const QRadioButton *>(&button)
        ? QStyle::SE_RadioButtonContents
        : QStyle::SE_PushButtonContents;
    const QRect room = button.style()->subElementRect(contents, &option, &button);
    return {room.left(), QFontMetrics(button.font()).horizontalAdvance(button.text())};
}

void FitCaption(QAbstractButton &button)
{
    // Narrower in steps of 5 %, as far as three quarters of the face's width.
    for (int stretch = 95; stretch >= 75; stretch -= 5) {
        const TCaptionRoom room = CaptionRoom(button);
        if (room.left + room.needed <= button.width())
            return;
        QFont narrower = button.font();
        narrower.setStretch(stretch);
        button.setFont(narrower);
    }
}
