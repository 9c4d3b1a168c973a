/*
 * Plans a command-line call's copies before any is written. Each name is identified once, then
 * each output is compared as a file with its own image, with the call's other images, and with
 * earlier outputs.
 */
#include "OutputPlan.h"

#include "FileIdentity.h"
#include "ReskinError.h"

namespace {

QString OutputIsTheImageMessage(const QString &output)
{
    return QStringLiteral("\"%1\" is the image itself; it is not written over from the command line.")
        .arg(DisplayPath(output));
}

QString OutputIsAnotherImageMessage(const QString &output, const QString &image)
{
    return QStringLiteral("\"%1\" would replace \"%2\", another image of the same call; it is not written over.")
        .arg(DisplayPath(output), DisplayPath(image));
}

std::vector<TFileIdentity> Identities(const QStringList &paths)
{
    std::vector<TFileIdentity> identities;
    identities.reserve(std::size_t(paths.size()));
    for (const QString &path : paths)
        identities.push_back(IdentifyFile(path));
    return identities;
}

} // namespace

std::vector<TPlannedCopy> PlanCopies(const QStringList &images, const QStringList &outputs)
{
    // Each name is looked at once, all before the first copy is written.
    const std::vector<TFileIdentity> image = Identities(images);
    const std::vector<TFileIdentity> output = Identities(outputs);
    std::vector<TPlannedCopy> plan(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Another image is searched for only when the output is not its own image, and the first
        // match stops the search.
        if (SameFile(output[i], image[i])) {
            plan[i].refusal = OutputIsTheImageMessage(outputs[qsizetype(i)]);
        } else {
            for (std::size_t j = 0; j < image.size(); ++j) {
                if (j != i && SameFile(output[i], image[j])) {
                    plan[i].refusal = OutputIsAnotherImageMessage(outputs[qsizetype(i)], images[qsizetype(j)]);
                    break;
                }
            }
        }
        std::size_t first = 0;
        // The scan stops at i at the latest, which makes place i itself. With outputs a, b, a, the
        // third copy gets place 0.
        while (first < i && !SameFile(output[i], output[first]))
            ++first;
        plan[i].place = qsizetype(first);
    }
    return plan;
}
