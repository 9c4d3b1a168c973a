/*
 * Replaces the program's system call table (SystemCalls()) with wrappers that count each call, can
 * raise SIGKILL just before one, and can append a readable name for it. RecordCalls runs a body in
 * this process and collects the names. KillPoints turns that list into the calls worth a kill.
 * KillChildAtCall forks a child that runs the same body through the same wrappers and dies before
 * the chosen call, and WaitForChild reaps that child within a deadline. The wrappers share
 * g_calls, g_killAt and g_names, and each entry point sets all three before the body runs. Both
 * runs count from zero, so call N in the child is the one named at index N, as long as the body
 * makes the same calls each time.
 */
#include "CallSteps.h"

#include "SystemCalls.h"
#include "TemporaryName.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The calls seen so far, and the one to die before (-1: none, only record).
int g_calls = 0;
int g_killAt = -1;
// Where the names go. It is null in a child, and then no name is built at all, because the lambda
// that builds it is never called.
QStringList *g_names = nullptr;

// A path that could not be read gives an empty string, and Linux marks an unlinked file's link
// with " (deleted)"; both become an unnamed file. Any temporary name becomes "a temporary", so a
// recording does not depend on the tag inside the name.
QString Described(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1String(" (deleted)")))
        return QStringLiteral("an unnamed file");
    const QString name = QFileInfo(path).fileName();
    return IsTemporaryName(QFile::encodeName(name)) ? QStringLiteral("a temporary") : name;
}

QString OpenedFile(int fd)
{
    return Described(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)));
}

// Counts a call, dies when it is the one to die before, and names it when recording.
void Step(const std::function<QString()> &name)
{
    // The counter is compared before it grows, so g_killAt = 0 dies before the very first call.
    // The kill also comes before the naming, so the call a child dies at is never named.
    if (g_calls++ == g_killAt)
        ::raise(SIGKILL);
    if (g_names)
        g_names->append(name());
}

ssize_t Pread(int fd, void *buffer, size_t count, off_t offset)
{
    // The /proc lookup happens only inside the lambda, so it runs only while recording.
    Step([fd] { return QStringLiteral("pread from ") + OpenedFile(fd); });
    return ::pread(fd, buffer, count, offset);
}

ssize_t Pwrite(int fd, const void *data, size_t count, off_t offset)
{
    Step([fd] { return QStringLiteral("pwrite to ") + OpenedFile(fd); });
    return ::pwrite(fd, data, count, offset);
}

int Fsync(int fd)
{
    Step([fd] { return QStringLiteral("fsync of ") + OpenedFile(fd); });
    return ::fsync(fd);
}

int Close(int fd)
{
    Step([fd] { return QStringLiteral("close of ") + OpenedFile(fd); });
    return ::close(fd);
}

int Linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    Step([to] { return QStringLiteral("linkat to ") + Described(QFile::decodeName(to)); });
    return ::linkat(fromFolder, from, toFolder, to, flags);
}

int Rename(const char *from, const char *to)
{
    Step([to] { return QStringLiteral("rename to ") + Described(QFile::decodeName(to)); });
    return ::rename(from, to);
}

TSystemCalls Counting()
{
    return {Pread, Pwrite, Fsync, Close, Linkat, Rename};
}

} // namespace

QStringList RecordCalls(const std::function<void()> &body)
{
    QStringList names;
    g_calls = 0;
    g_killAt = -1;
    g_names = &names;
    // The real table is restored after the body, on a throw (526) as well as on return, so later
    // tests make real calls again.
    const TSystemCalls previous = SystemCalls();
    SystemCalls() = Counting();
    try {
        body();
    } catch (...) {
        SystemCalls() = previous;
        g_names = nullptr;
        throw;
    }
    SystemCalls() = previous;
    g_names = nullptr;
    return names;
}

std::vector<TKillPoint> KillPoints(const QStringList &calls)
{
    std::vector<TKillPoint> points;
    // Example: three "pwrite to a temporary" then one "fsync of a temporary" give points 0 (first
    // of 3), 2 (last of 3), 3 (the fsync) and 4. Point 4 equals calls.size(), which the child
    // never reaches, so it runs to its end.
    for (int first = 0; first < calls.size();) {
        int end = first + 1;
        while (end < calls.size() && calls[end] == calls[first])
            ++end;
        const int run = end - first;
        if (run == 1) {
            points.push_back({first, QStringLiteral("before call %1, %2").arg(first).arg(calls[first])});
        } else {
            points.push_back({first, QStringLiteral("before call %1, the first of %2 like calls, %3").arg(first).arg(run).arg(calls[first])});
            points.push_back({end - 1, QStringLiteral("before call %1, the last of %2 like calls, %3").arg(end - 1).arg(run).arg(calls[first])});
        }
        first = end;
    }
    points.push_back({int(calls.size()), QStringLiteral("after the last call")});
    return points;
}

// Polls with WNOHANG every 2 ms instead of blocking, so the deadline can be checked between polls;
// an EINTR is simply polled again. Once the deadline passes, SIGKILL and a blocking waitpid reap
// the child, so no zombie is left.
int WaitForChild(int child, int deadlineMs, bool *inTime)
{
    const QDeadlineTimer deadline(deadlineMs);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            *inTime = true;
            return status;
        }
        if (ended < 0 && errno != EINTR)
            qFatal("waitpid failed");
        if (deadline.hasExpired())
            break;
        const timespec pause {0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
    *inTime = false;
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TChildEnd KillChildAtCall(int call, const std::function<void()> &body, int deadlineMs)
{
    const pid_t child = ::fork();
    if (child < 0)
        qFatal("fork failed");
    if (child == 0) {
        // The child starts the count at zero, as RecordCalls does, and never records names. It
        // leaves through _exit, so the parent's exit handlers and buffered output are not run a
        // second time; an exception gives status 1, which reads as not finished.
        g_calls = 0;
        g_killAt = call;
        g_names = nullptr;
        SystemCalls() = Counting();
        try {
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    bool inTime = false;
    const int status = WaitForChild(child, deadlineMs, &inTime);
    TChildEnd end;
    end.overdue = !inTime;
    // An overdue child also ends by SIGKILL, the one WaitForChild sends, so inTime is what tells
    // the two cases apart.
    end.killedAtStep = inTime && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.finished = inTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return end;
}
