// The location resolver: every code's result, and that a failed lookup or a cancelled
// dialog leaves the caller's path as it was.

#include "Fixtures.h"
#include "BrowseDialog.h"
#include "UPath.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <optional>
#include <pwd.h>
#include <unistd.h>

class TUPathTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function and empties the browse runner, because the runners installed
    // in browse and realBrowseDialog capture that function's locals by reference and must not
    // outlive them.
    void cleanup() { SetBrowseRunner({}); }

    void addTrailingSlash_data();
    void addTrailingSlash();

    void resolves_data();
    void resolves();

    void programFolder_data();
    void programFolder();

    void browse_data();
    void browse();

    void realBrowseDialog_data();
    void realBrowseDialog();
};

namespace {

// Converts the test fixture's home folder from local 8-bit bytes, so rows can build expected paths
// by appending to it.
QString Home()
{
    return QString::fromLocal8Bit(TestHomeFolder());
}

} // namespace

void TUPathTest::addTrailingSlash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("folder") << "/a" << "/a/";
    QTest::newRow("folder with slash") << "/a/" << "/a/";
    QTest::newRow("spaces and accents") << "/home/zoë/Mes Images" << "/home/zoë/Mes Images/";
}

void TUPathTest::addTrailingSlash()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(AddTrailingSlash(text), result);
}

void TUPathTest::resolves_data()
{
    QTest::addColumn<int>("code");
    // Codes are plain ints, which lets rows pass unknown and negative identifiers straight to
    // ResolveLocation.
    QTest::addColumn<QString>("expected"); // "unchanged" keeps the caller's value

    // Desktop and Documents are created before the rows are listed so that codes 0 and 5 find
    // them; no Music folder is made, which the row for code 13 relies on.
    QDir(Home()).mkpath(QStringLiteral("Documents"));
    QDir(Home()).mkpath(QStringLiteral("Desktop"));

    // Only the program folder gets a trailing slash here: the current-directory row expects
    // QDir::currentPath() exactly, and code 101 expects the bare program name.
    QTest::newRow("100 program folder") << 100 << AddTrailingSlash(QCoreApplication::applicationDirPath());
    QTest::newRow("101 program name") << 101 << "tst_upath";
    QTest::newRow("102 current directory") << 102 << QDir::currentPath();
    QTest::newRow("37 program's data folder") << 37 << Home() + "/.local/share/Travenor_GUI/";
    QTest::newRow("0 desktop") << 0 << Home() + "/Desktop/";
    QTest::newRow("5 documents") << 5 << Home() + "/Documents/";
    QTest::newRow("40 home") << 40 << Home() + "/";
    QTest::newRow("26 configuration") << 26 << Home() + "/.config/";
    QTest::newRow("28 data") << 28 << Home() + "/.local/share/";
    QTest::newRow("32 cache") << 32 << Home() + "/.cache/";
    QTest::newRow("13 music, not there") << 13 << "unchanged";
    QTest::newRow("unknown identifier") << 999 << "unchanged";
    QTest::newRow("negative identifier") << -1 << "unchanged";
}

void TUPathTest::resolves()
{
    QFETCH(int, code);
    QFETCH(QString, expected);

    // A sentinel that is distinct from every real result, so a lookup that writes anything at all
    // to the path is caught.
    const QString callers = QStringLiteral("caller's value");
    QString path = callers;
    ResolveLocation(code, path);
    QCOMPARE(path, expected == QLatin1String("unchanged") ? callers : expected);
}

void TUPathTest::programFolder_data()
{
    // std::optional lets a row tell an unset variable (nullopt) from one set to an empty string;
    // both HOME rows still expect the user database's home.
    QTest::addColumn<std::optional<QString>>("home");        // nullopt: unset
    QTest::addColumn<std::optional<QString>>("xdgDataHome");
    QTest::addColumn<QString>("expected");                   // %U: the user database's home

    QTest::newRow("HOME") << std::optional<QString>("/home/zoë") << std::optional<QString>()
                          << "/home/zoë/.local/share/Travenor_GUI/";
    QTest::newRow("absolute XDG_DATA_HOME") << std::optional<QString>("/home/zoë") << std::optional<QString>("/data")
                                            << "/data/Travenor_GUI/";
    QTest::newRow("relative XDG_DATA_HOME is ignored")
        << std::optional<QString>("/home/zoë") << std::optional<QString>("data") << "/home/zoë/.local/share/Travenor_GUI/";
    QTest::newRow("HOME unset") << std::optional<QString>() << std::optional<QString>() << "%U/.local/share/Travenor_GUI/";
    QTest::newRow("HOME empty") << std::optional<QString>("") << std::optional<QString>() << "%U/.local/share/Travenor_GUI/";
    QTest::newRow("HOME is the root") << std::optional<QString>("/") << std::optional<QString>() << "";
}

void TUPathTest::programFolder()
{
    QFETCH(std::optional<QString>, home);
    QFETCH(std::optional<QString>, xdgDataHome);
    QFETCH(QString, expected);

    // The scope guard puts both variables back on every exit, including an early return from a
    // failed QVERIFY or QCOMPARE.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedData);
    });
    // Unsets the variable for nullopt; otherwise it stores the value in the file-name encoding, so
    // accented homes such as zoë round-trip.
    const auto set = [](const char *name, const std::optional<QString> &value) {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    };
    set("HOME", home);
    set("XDG_DATA_HOME", xdgDataHome);
    // The home of the effective user is read from the user database to fill in %U.
    const passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user && user->pw_dir);
    QCOMPARE(ProgramDataFolder(), expected.replace(QStringLiteral("%U"), QFile::decodeName(user->pw_dir)));
    QString resolved = QStringLiteral("unchanged");
    // ResolveLocation must agree with ProgramDataFolder whenever the latter is non-empty.
    ResolveLocation(LocationProgramDataFolder, resolved);
    QCOMPARE(resolved, expected.isEmpty() ? QStringLiteral("unchanged") : expected);
}

void TUPathTest::browse_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("prompt");

    const QString folders = QStringLiteral("Veuillez sélectionner un dossier ci-dessous,\n"
                                           "vous pouvez également en créer un nouveau.");
    const QString withFiles = QStringLiteral("Veuillez sélectionner un dossier où fichier ci-dessous,\n"
                                             "vous pouvez également créer un nouveau dossier.");
    // Code 103 appends a trailing slash to the pick; code 104 returns the pick exactly as given,
    // so a folder comes back without one.
    QTest::newRow("103 folder") << 103 << true << "/srv/images" << "/srv/images/" << folders;
    QTest::newRow("103 root") << 103 << true << "/" << "/" << folders;
    // On cancel, the runner returns false and never writes answer, so path must keep the caller's
    // value.
    QTest::newRow("103 cancelled") << 103 << false << "" << "caller's value" << folders;
    QTest::newRow("104 file") << 104 << true << "/srv/images/a.bin" << "/srv/images/a.bin" << withFiles;
    QTest::newRow("104 folder") << 104 << true << "/srv/images" << "/srv/images" << withFiles;
    QTest::newRow("104 cancelled") << 104 << false << "" << "caller's value" << withFiles;
}

void TUPathTest::browse()
{
    QFETCH(int, code);
    QFETCH(bool, confirm);
    QFETCH(QString, picked);
    QFETCH(QString, expected);
    QFETCH(QString, prompt);

    QList<TBrowseRequest> requests;
    // Every request is recorded so the test can check that exactly one dialog was asked for, along
    // with its prompt and flags.
    SetBrowseRunner([&](const TBrowseRequest &request, QString &answer) {
        requests.append(request);
        if (confirm)
            answer = picked;
        return confirm;
    });
    QString path = QStringLiteral("caller's value");
    ResolveLocation(code, path);
    QCOMPARE(path, expected);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().prompt, prompt);
    QCOMPARE(requests.first().flags, code == 104 ? 0x4000 : 0);
}

void TUPathTest::realBrowseDialog_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("pick"); // relative to a temporary folder; empty cancels
    QTest::addColumn<QString>("expected");

    QTest::newRow("103 picks a folder") << 103 << "images" << "images/";
    QTest::newRow("104 picks a file") << 104 << "images/a.bin" << "images/a.bin";
    QTest::newRow("104 picks a folder") << 104 << "images" << "images";
    QTest::newRow("103 cancelled") << 103 << "" << "";
}

void TUPathTest::realBrowseDialog()
{
    QFETCH(int, code);
    QFETCH(QString, pick);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("images")));
    WriteFileOrFail(folder.filePath(QStringLiteral("images/a.bin")), "x");

    QString shownPrompt;
    // ResolveLocation blocks while the dialog is modal, so a timer polls every 20 ms for the
    // active modal widget and answers it from inside that wait.
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Any other modal widget, or none yet, is ignored, and polling continues.
        if (!dialog || dialog->objectName() != QLatin1String("BrowseForFolder"))
            return;
        // The timer is stopped before answering so that it cannot act on the same dialog twice.
        answer.stop();
        // Record and answer only: the checks follow once the dialog has closed. Whatever is
        // missing from the dialog, it is closed all the same.
        if (auto *prompt = dialog->findChild<QLabel *>(QStringLiteral("BrowsePrompt")))
            shownPrompt = prompt->text();
        auto *files = dialog->findChild<QFileDialog *>();
        auto *name = files ? files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        // An empty pick, or a dialog with no embedded file dialog or name field, is rejected so
        // that ResolveLocation always returns.
        if (pick.isEmpty() || !name) {
            dialog->reject();
            return;
        }
        // The directory is set first and the full path is then typed in; accept is called through
        // the meta-object system, as a queued-free slot call on the file dialog.
        files->setDirectory(folder.path());
        name->setText(folder.filePath(pick));
        QMetaObject::invokeMethod(files, "accept");
    });
    answer.start();

    SetBrowseRunner(RunBrowseDialog); // as the program installs it
    QString path = QStringLiteral("caller's value");
    ResolveLocation(code, path);
    // shownPrompt stays empty if the dialog had no BrowsePrompt label, so this check also catches
    // a missing label.
    QCOMPARE(shownPrompt, BrowsePrompt(code == 104 ? 0x4000 : 0));
    // An empty expected means the cancelled case, where the caller's value must be kept.
    QCOMPARE(path, expected.isEmpty() ? QStringLiteral("caller's value") : folder.filePath(expected));
}

QTEST_MAIN(TUPathTest)
#include "tst_upath.moc"
