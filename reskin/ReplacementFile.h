#pragma once
// A file that replaces another only once it is whole. It is built under a temporary name in
// the target's folder; Commit() flushes it to disk and renames it over the target in one
// step. Until then the target keeps its earlier content (or stays absent), and a
// TReplacementFile that is destroyed without a commit removes its temporary file. So a
// failure at any step never leaves a half-written file under the target's name.

#include "FileAccess.h"

#include <QString>

#include <cstdint>

class TReplacementFile
{
public:
    enum class ExistingMode { Keep, Reset };

    // Creates the temporary file. `shownPath` is the name that failures are reported under.
    // With ExistingMode::Keep a target that is a regular file passes its permission bits on
    // to its replacement, and a target that is not a regular file, or that the user may not
    // write, is refused. Raises "Cannot create file" naming `shownPath`.
    TReplacementFile(const QString &target, const QString &shownPath, ExistingMode mode);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile &) = delete;
    TReplacementFile &operator=(const TReplacementFile &) = delete;

    // Writes exactly `count` bytes at `offset`, or raises "Stream write error".
    void WriteAt(std::int64_t offset, const std::uint8_t *data, std::int64_t count);

    // Flushes the data to disk and moves the file over the target. Raises "Stream write
    // error" when the data cannot be flushed, "Cannot create file" when the move fails.
    void Commit();

    QString temporaryPath() const { return m_temporary; }

private:
    QString m_target;
    QString m_shownPath;
    QString m_temporary;
    TFileHandle m_file;
    bool m_committed = false;
};
