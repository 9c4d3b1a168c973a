#pragma once
// What the user checked when an image was accepted: its path and a digest of the bytes the
// signature test saw. A save writes an image only when it still reads exactly the same, so
// a file that was emptied, cut, replaced or is still growing after it was checked, or a
// name that was never accepted (an open that failed after an acceptance), never ends up in
// a receiver.

#include <QString>

#include <cstdint>

// Records `path` and the first `count` bytes of ImageBuffer as the accepted image.
void RememberCheckedImage(const QString &path, std::int64_t count);

// Forgets the accepted image: nothing can be saved until another is accepted.
void ForgetCheckedImage();

// Raises "The image "<path>" has changed since it was checked. Open it again." unless
// `path` is the accepted image's and the first `count` bytes of ImageBuffer are the bytes
// that were checked.
void VerifyCheckedImage(const QString &path, std::int64_t count);

// The words of that refusal.
QString ImageChangedMessage(const QString &path);
