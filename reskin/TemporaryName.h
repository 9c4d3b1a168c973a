#pragma once
// The names of the temporary files that replace others once whole: ".<name>.<tag>.part"
// beside the file they will replace, cut so that they fit NAME_MAX bytes.

#include <QByteArray>
#include <QString>

inline constexpr const char *TemporaryNameSuffix = ".part";

// A temporary name in `folder` for a file that will replace `fileName`: ".<name>.<tag>.part",
// with the name cut (at a character's edge) so that the whole fits NAME_MAX bytes.
QString TemporaryNameIn(const QString &folder, const QString &fileName);

// Whether `name` (a name in a folder, not a path) has the form TemporaryNameIn gives:
// ".<name>.<tag>.part" with a tag of lower-case letters and digits.
bool IsTemporaryName(const QByteArray &name);
