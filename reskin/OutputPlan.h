#pragma once
// Before a call of the command line writes anything: which of its copies would land on one
// of the call's own images, and which copies share one output. Every image is an original
// the user kept, wherever it lies, and is never written over, whether its turn came
// already or is still to come.

#include <QString>
#include <QStringList>

#include <vector>

struct TPlannedCopy
{
    QString refusal;     // why this copy is not written at all, or empty
    qsizetype place = 0; // the first copy of the call with the same output: the index of
                         // this one when no earlier copy goes there
};

// For the copy of `images[i]` to `outputs[i]`, each: its output compared with every image
// and every other output as files, after links, by device and inode, and as names in the
// same folder, without regard to letter case where that folder ignores it.
std::vector<TPlannedCopy> PlanCopies(const QStringList &images, const QStringList &outputs);
