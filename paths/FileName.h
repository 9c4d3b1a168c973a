#pragma once
// File names are bytes. The system takes any bytes but "/" and NUL in a name, and a name
// from an old stick or archive is often not UTF-8 (a Latin-1 "é" is the lone byte E9).
// The program keeps names in QString, so each byte that is not part of valid UTF-8 is held
// as one code unit U+DC80..U+DCFF (the "surrogate escape" Python and others use): no valid
// text contains those, the round trip is exact, and string work (joining folders, taking
// the last part of a path) keeps them as they are.
//
// Every name that comes from outside (the command line, the environment, another start,
// a drop, the system) is read with NameFromNative, and every name handed to the system is
// made with NativeName. Qt's own QFile::encodeName would turn such a name into U+FFFD and
// open, or write, another file than the one asked for.

#include <QByteArray>
#include <QString>

QString NameFromNative(const QByteArray &bytes);
QByteArray NativeName(const QString &name);

// `name` as words show it: each byte that is not UTF-8 and each control character written
// as \xHH (lat\xE9.bin), so that what is shown can be told apart and never moves the
// cursor or starts a new line. For showing only, never for opening.
QString ShownName(const QString &name);

// Whether anything is at `name`, a link that leads nowhere too.
bool SomethingAt(const QString &name);

// The current folder as the system names it.
QString CurrentFolder();

// `name` when absolute, else the current folder joined with it (nothing resolved, nothing
// cleaned: the system does that when it opens it).
QString AbsoluteName(const QString &name);

// `name` made absolute, with "." and ".." parts and doubled "/" taken out as text. These
// and FolderOf stand in for QFileInfo's absoluteFilePath and absolutePath, which pass a name
// through QFile::encodeName and back on the way.
QString CleanAbsoluteName(const QString &name);

// The folder `name` is in: CleanAbsoluteName without its last part ("/" at the top).
QString FolderOf(const QString &name);

// The local file a "file:" URI names (file:///path, file://localhost/path), its
// percent-encoded bytes taken as they are; empty for any other URI, for another machine's
// file, and for a name that would hold a NUL byte.
QString NameFromFileUri(const QByteArray &uri);

// A name a file dialog gave back, made into the name on the disk. Qt's dialogs leave out
// the entries whose names are not UTF-8, so such a name is typed: with its odd bytes as
// \xHH, as the program shows them (lat\xE9.bin), or with U+FFFD in their place, as other
// programs show them. Each part of `picked` that does not exist is tried with its \xHH made
// bytes, then matched against its folder's entries read as bytes, where exactly one entry
// that reads as that part is taken. Otherwise `picked` stays as it was (a new name typed in
// a save dialog, say).
QString NameOnDisk(const QString &picked);
