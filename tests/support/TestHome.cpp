// Points every per-user folder at a fresh temporary home before the test's main() runs, so
// no test ever reads or writes the real home folder, and removes it at exit.

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct TTestHome
{
    std::string root;

    TTestHome()
    {
        // In the temporary folder the user chose, as QTemporaryDir does for the rest.
        const char *temporary = std::getenv("TMPDIR");
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/travenor-test-home-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make the test home %s: %s\n", pattern.c_str(), std::strerror(errno));
            std::abort();
        }
        root = pattern;
        // Traversable by others, so that a test that drops to an unprivileged user in a
        // child process can still reach the fixtures it made here.
        std::filesystem::permissions(root, std::filesystem::perms(0755));
        const std::pair<const char *, const char *> folders[] = {
            {"HOME", ""}, {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CONFIG_HOME", "/.config"},
            {"XDG_CACHE_HOME", "/.cache"}, {"XDG_RUNTIME_DIR", "/runtime"}};
        for (const auto &[variable, below] : folders) {
            const std::string folder = root + below;
            std::filesystem::create_directories(folder);
            ::setenv(variable, folder.c_str(), 1);
        }
        std::filesystem::permissions(root + "/runtime", std::filesystem::perms(0700));
        ::unsetenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_CONFIG_DIRS");
    }

    ~TTestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

const TTestHome testHome;

} // namespace

const char *TestHomeFolder()
{
    return testHome.root.c_str();
}
