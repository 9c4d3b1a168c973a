#pragma once
// The steps of a save or a staging as the system calls of SystemCalls.h show them, and a
// child killed just before one of them: a test covers every step in every run instead of
// killing at a moment it draws by chance.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Runs `body` in this process and names each call it makes through SystemCalls(), in order:
// "pwrite to fw.bin", "fsync of a temporary", "rename to fw.bin", ... A file is named by its
// name, "a temporary" when it has a temporary's name, "an unnamed file" when it has none.
QStringList RecordCalls(const std::function<void()> &body);

// Where to kill: before call `call` (0-based) of a recording, named for the failure message.
struct TKillPoint
{
    int call;
    QString name;
};

// The points worth a kill: before the first call of each run of like calls, before the
// last one of a run when it has more than one, and after the last call of all.
std::vector<TKillPoint> KillPoints(const QStringList &calls);

// How a child ended.
struct TChildEnd
{
    bool killedAtStep = false; // it reached the call and killed itself there
    bool finished = false;     // it ran `body` to its end
    bool overdue = false;      // it was still at work at the deadline and was killed
};

// How long a child that should end by itself is given before it is killed and the test
// fails: far more than a save takes, far less than the test's own time limit.
inline constexpr int ChildDeadlineMs = 10'000;

// Runs `body` in a child that kills itself with SIGKILL just before call number `call`
// through SystemCalls(). The child is given `deadlineMs` to end, then killed.
TChildEnd KillChildAtCall(int call, const std::function<void()> &body, int deadlineMs);

// Waits for `child` to end, for at most `deadlineMs`; then kills it with SIGKILL and reaps
// it. Returns its wait status, and whether it ended in time.
int WaitForChild(int child, int deadlineMs, bool *inTime);
