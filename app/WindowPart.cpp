#include "WindowPart.h"

#include "NoWindow.h"
#include "ReskinError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The window's library, beside the file the running program was started from (after
// links); empty, with `error` set, when the system cannot say which file that is.
QByteArray WindowPartPath(int &error)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || length == ssize_t(sizeof self)) {
        error = length < 0 ? errno : ENAMETOOLONG;
        return {};
    }
    const QByteArray program(self, length);
    return program.left(program.lastIndexOf('/') + 1) + TRAVENOR_WINDOW_PART;
}

// The loader's reason, without the library's path that it starts with.
QString LoaderReason(const QByteArray &path)
{
    const char *said = ::dlerror();
    QByteArray reason = said ? QByteArray(said) : QByteArray("it does not hold ") + WindowEntryName;
    if (reason.startsWith(path + ": "))
        reason.remove(0, path.size() + 2);
    return QString::fromLocal8Bit(reason);
}

} // namespace

int RunWindowPart(int argc, char **argv)
{
    int error = 0;
    const QByteArray path = WindowPartPath(error);
    if (path.isEmpty()) {
        TellNoWindow(QStringLiteral("the program cannot find its own file (%1)").arg(SystemReason(error)));
        return 1;
    }
    using TEntry = int (*)(int, char **);
    void *part = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = part ? reinterpret_cast<TEntry>(::dlsym(part, WindowEntryName)) : nullptr;
    if (!entry) {
        TellNoWindow(QStringLiteral("its window library \"%1\" cannot be loaded: %2")
                         .arg(DisplayPath(QFile::decodeName(path)), LoaderReason(path)));
        return 1;
    }
    return entry(argc, argv);
}
