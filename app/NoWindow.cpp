/*
 * Judges from the environment alone whether Qt could reach a display, and prints the one-line
 * refusal naming the modes that need none.
 */
#include "NoWindow.h"

#include <cstdio>

void TellNoWindow(const QString &why)
{
    std::fprintf(stderr, "%s\n",
                 qPrintable(QStringLiteral("Travenor_GUI cannot show its window: %1. Without one, --skin, --skin-file, "
                                           "--extract-skin, --info and --list-skins work; see --help.")
                                .arg(why)));
}

QString MissingDisplay()
{
    // Only the platform name before the first colon counts, so "xcb:option" is taken as "xcb".
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    const bool x11 = qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // With no platform named, both display variables must be empty for a refusal; any other
    // platform passes unchecked.
    if ((platform.isEmpty() && x11 && wayland) || (platform == QLatin1String("xcb") && x11))
        return QStringLiteral("there is no display (DISPLAY is not set)");
    if (platform.startsWith(QLatin1String("wayland")) && wayland)
        return QStringLiteral("there is no display (WAYLAND_DISPLAY is not set)");
    return {};
}
