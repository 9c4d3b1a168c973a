/*
 * Formats byte counts with English thousands separators, whatever the system's locale.
 */
#include "ByteCount.h"

#include <QLocale>

QString ByteCount(std::int64_t count)
{
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(count));
}
