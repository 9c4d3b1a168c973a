// Which file a save replaces: links at the output's name, links other users left in shared
// folders, the program's own files, and names as long as a folder entry may be.

#include "DataFolder.h"
#include "Fixtures.h"
#include "ImageFacts.h"
#include "ImageLayout.h"
#include "OutputTarget.h"
#include "PatchedImageWriter.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"
#include "SystemCalls.h"
#include "TemporaryName.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QScopeGuard>

#include <climits>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How a save names a file of the program's folder.
enum class TNamedAs { Directly, ThroughALink, ThroughAHardLink, ThroughABindMount };

} // namespace

// Each test function runs once per data row, and before every row init() hands the test folder to
// ClearForASave, so one row's saves, links and staged skin do not carry into the next.
class TOutputTargetTest : public QObject
{
    Q_OBJECT
private slots:
    // Every test writes into m_folder, so a folder that cannot be made stops the whole case here
    // rather than failing each row on its own.
    void initTestCase() { QVERIFY2(m_folder.isValid(), qPrintable("cannot make the test folder: " + m_folder.errorString())); }
    void init() { ClearForASave(m_folder.path()); }

    void linkNameStaysALink_data();
    void linkNameStaysALink();
    void outputIsTheStagingFile_data();
    void outputIsTheStagingFile();
    void outputInTheProgramFolder_data();
    void outputInTheProgramFolder();
    void linkInASharedStickyFolder_data();
    void linkInASharedStickyFolder();
    void longUtf8OutputName();
    void temporaryNamesFit_data();
    void temporaryNamesFit();

private:
    QString nameFor(TNamedAs how, const QString &inside);
    std::optional<QString> saveOrFailure(TNamedAs how, const QString &image, const QString &output);

    // Lives as long as the test object, so every row shares this one folder; nameFor() always uses
    // its "out.bin" and saveOrFailure() its "alias".
    QTemporaryDir m_folder;
};

// The name a save is given for `inside`, a file of the program's folder: that name, a link or
// a hard link to it in the test folder, or its name in "alias", where saveOrFailure() shows
// that folder through a bind mount.
QString TOutputTargetTest::nameFor(TNamedAs how, const QString &inside)
{
    // The link and hard-link cases both make this fixed name, and QFile::link refuses a name
    // already taken, so each row may call nameFor() only once.
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    switch (how) {
    case TNamedAs::Directly:
        return inside;
    case TNamedAs::ThroughALink:
        // An empty name means the link could not be made; callers QVERIFY that the result is not
        // empty.
        return QFile::link(inside, output) ? output : QString();
    case TNamedAs::ThroughAHardLink:
        // A hard link shares the staging file's inode under another name, so only a check of the
        // file itself, not its path, can spot it; link() fails across filesystems, which also
        // gives an empty name.
        return ::link(NativeName(inside).constData(), NativeName(output).constData()) == 0 ? output : QString();
    case TNamedAs::ThroughABindMount:
        // Nothing is made here: this path only leads into the program's folder while
        // saveOrFailure()'s child has its bind mount, and it is returned even when `inside` does
        // not exist.
        return m_folder.filePath(QStringLiteral("alias/")) + QFileInfo(inside).fileName();
    }
    // Reached only for a value outside the enumerators; the empty name then fails the caller's
    // QVERIFY.
    return {};
}

// SaveOrFailure; through a bind mount, in a child of its own that mounts the program's
// folder on "alias" first. Nothing when this system lets no child mount.
std::optional<QString> TOutputTargetTest::saveOrFailure(TNamedAs how, const QString &image, const QString &output)
{
    // Every case but the bind mount saves in this process, with no namespace involved.
    if (how != TNamedAs::ThroughABindMount)
        return SaveOrFailure(image, output);
    const QString alias = m_folder.filePath(QStringLiteral("alias"));
    // mount() needs an existing folder to mount on, so "alias" is made by the parent before the
    // child starts.
    if (!QDir().mkpath(alias))
        return QStringLiteral("cannot make %1").arg(alias);
    // The mount is made in the child's own mount namespace, so it goes with the child and never
    // shows in this process or later rows; a thrown TReskinError reaches the parent as
    // outcome.failure.
    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 30}, [&] {
        if (!EnterOwnMountNamespace()
            || ::mount(NativeName(DataFolder()).constData(), NativeName(alias).constData(), nullptr, MS_BIND, nullptr) != 0)
            throw TReskinError(QStringLiteral("no namespace"));
        // An empty failure means the save succeeded; anything else is thrown so the parent sees
        // the same text the direct case would return.
        if (const QString failure = SaveOrFailure(image, output); !failure.isEmpty())
            throw TReskinError(failure);
    });
    // Nothing here makes the row call QSKIP instead of failing.
    if (outcome.failure == QLatin1String("no namespace"))
        return std::nullopt;
    // A child that ran out its 30 seconds or died without reporting yields a text that matches no
    // expected message, so the row fails.
    return outcome.finished ? outcome.failure : QStringLiteral("the child did not report");
}

void TOutputTargetTest::linkNameStaysALink_data()
{
    QTest::addColumn<QStringList>("links"); // each a link to the next; the last to real/firmware.bin
    QTest::newRow("one link") << QStringList{"link.bin"};
    QTest::newRow("a chain of two links") << QStringList{"link.bin", "middle.bin"};
}

void TOutputTargetTest::linkNameStaysALink()
{
    QFETCH(QStringList, links);

    const QByteArray image = MakeImage(2'500'000);
    const QString imagePath = WriteTestImage(m_folder, image);
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("real")));
    const QString target = m_folder.filePath(QStringLiteral("real/firmware.bin"));
    // "earlier" is what the target holds if the save never reaches it through the links.
    WriteFileOrFail(target, "earlier");
    for (qsizetype i = 0; i < links.size(); ++i) {
        // For {"link.bin", "middle.bin"}: link.bin points at middle.bin, and middle.bin at
        // real/firmware.bin.
        const QString next = i + 1 < links.size() ? links[i + 1] : QStringLiteral("real/firmware.bin");
        QVERIFY(QFile::link(next, m_folder.filePath(links[i]))); // relative, as ln -s makes them
    }
    StageSkin(TSkin::TESSARINE);

    QCOMPARE(SaveOrFailure(imagePath, m_folder.filePath(links.first())), QString());
    // A save that replaced the link itself with a plain file would turn this false.
    for (const QString &link : links)
        QVERIFY(QFileInfo(m_folder.filePath(link)).isSymLink());
    QCOMPARE(FirstDifference(*ReadFileBytes(target), ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE))),
             QString());
    // Only the target is left in "real": no temporary or backup of the save stays beside it.
    QCOMPARE(FolderEntries(m_folder.filePath(QStringLiteral("real"))), QStringList{"firmware.bin"});
}

void TOutputTargetTest::outputIsTheStagingFile_data()
{
    QTest::addColumn<TNamedAs>("how");
    QTest::addColumn<bool>("staged"); // else the folder is there without the staging file
    QTest::newRow("the staging file itself") << TNamedAs::Directly << true;
    QTest::newRow("a link to the staging file") << TNamedAs::ThroughALink << true;
    QTest::newRow("a hard link to the staging file") << TNamedAs::ThroughAHardLink << true;
    QTest::newRow("the staging file through a bind mount of its folder") << TNamedAs::ThroughABindMount << true;
    // The name must be refused even when no file is there, since it is still the staging file's
    // place.
    QTest::newRow("its name through a bind mount, nothing staged") << TNamedAs::ThroughABindMount << false;
}

void TOutputTargetTest::outputIsTheStagingFile()
{
    QFETCH(TNamedAs, how);
    QFETCH(bool, staged);

    const QString image = WriteTestImage(m_folder, MakeImage(3'080'192));
    StageSkin(TSkin::TESSARINE);
    // The link is made while the staging file exists, so the hard-link case can link to it; only
    // then may it be deleted.
    const QString output = nameFor(how, StagingFilePath());
    QVERIFY(!output.isEmpty());
    if (!staged)
        DeleteStagingFile();

    const std::optional<QString> failure = saveOrFailure(how, image, output);
    // Only the bind-mount path returns nothing, when the system allows no namespace.
    if (!failure)
        QSKIP("cannot bind-mount a folder here (no user or mount namespaces)");
    // The message quotes the output exactly as it was given, not the staging file it leads to.
    QCOMPARE(*failure, QStringLiteral("\"%1\" is where the program keeps the chosen skin. Choose another name.").arg(output));
    QCOMPARE(ReadFileBytes(StagingFilePath()), staged ? std::optional(EmbeddedPayload(TSkin::TESSARINE)) : std::nullopt);
    // The data folder gains nothing, so a refused save leaves no temporary there.
    QCOMPARE(FolderEntries(DataFolder()), staged ? QStringList{"Script_GUI.BIN"} : QStringList());
}

void TOutputTargetTest::outputInTheProgramFolder_data()
{
    QTest::addColumn<QString>("name");      // in the program's data folder
    QTest::addColumn<QByteArray>("content"); // what is there before; empty for nothing
    QTest::addColumn<TNamedAs>("how");

    QTest::newRow("the lock file") << "Travenor_GUI.lock" << QByteArray("/run/user/0/Travenor_GUI.socket\n")
                                   << TNamedAs::Directly;
    QTest::newRow("a link to the lock file") << "Travenor_GUI.lock" << QByteArray("socket path\n") << TNamedAs::ThroughALink;
    QTest::newRow("the lock file through a bind mount of the folder")
        << "Travenor_GUI.lock" << QByteArray("socket path\n") << TNamedAs::ThroughABindMount;
    // Giving 13 bytes keeps the literal's terminating zero byte as part of the content.
    QTest::newRow("the record of temporaries") << "Travenor_GUI.pending" << QByteArray("/a/.b.c.part", 13)
                                               << TNamedAs::Directly;
    // An empty content writes no file, so the save is asked to make a name that does not exist
    // yet.
    QTest::newRow("a new name there") << "copy.bin" << QByteArray() << TNamedAs::Directly;
    QTest::newRow("a new name through a bind mount of the folder") << "copy.bin" << QByteArray()
                                                                   << TNamedAs::ThroughABindMount;
}

void TOutputTargetTest::outputInTheProgramFolder()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(TNamedAs, how);

    const QString image = WriteTestImage(m_folder, MakeImage(3'080'192));
    StageSkin(TSkin::QIRN);
    const QString inside = DataFolder() + QLatin1Char('/') + name;
    if (!content.isEmpty())
        WriteFileOrFail(inside, content);
    // The guard removes the file even when a failing QCOMPARE returns early, so later rows see the
    // program's folder without it.
    const auto cleanUp = qScopeGuard([&] { QFile::remove(inside); });
    const QString output = nameFor(how, inside);
    QVERIFY(!output.isEmpty());
    // Taken after nameFor() so that a refused save must leave exactly these entries.
    const QStringList before = FolderEntries(DataFolder());

    const std::optional<QString> failure = saveOrFailure(how, image, output);
    if (!failure)
        QSKIP("cannot bind-mount a folder here (no user or mount namespaces)");
    QCOMPARE(*failure, QStringLiteral("\"%1\" is in the folder where the program keeps its own files. Choose another place.")
                           .arg(output));
    // The refused save added and removed nothing in the program's folder.
    QCOMPARE(FolderEntries(DataFolder()), before);
    if (!content.isEmpty())
        QCOMPARE(ReadFileBytes(inside), content);
}

void TOutputTargetTest::linkInASharedStickyFolder_data()
{
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<uint>("folderOwner");
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<bool>("followed");

    // Running as root (uid 0); 65534 is "nobody", 65533 a third user.
    QTest::newRow("another user's link in a sticky shared folder") << 01777u << 0u << 65534u << false;
    // A sticky world-writable folder blocks links not owned by the folder's owner or by the one
    // who follows them, whoever owns the folder.
    QTest::newRow("a third user's link in another's sticky folder") << 01777u << 65534u << 65533u << false;
    QTest::newRow("the folder owner's link") << 01777u << 65534u << 65534u << true;
    QTest::newRow("my own link") << 01777u << 65534u << 0u << true;
    // Without the sticky bit the rule does not apply, and the link is followed.
    QTest::newRow("another user's link, folder not sticky") << 0777u << 0u << 65534u << true;
    // 01755 lets no one but the owner write, so the folder is not shared and the link is followed.
    QTest::newRow("another user's link, sticky folder only its owner writes") << 01755u << 0u << 65534u << true;
    // The kernel's rule is about folders that anyone may write to, not a group's.
    QTest::newRow("another user's link, sticky folder its group writes") << 01775u << 0u << 65534u << true;
}

void TOutputTargetTest::linkInASharedStickyFolder()
{
    QFETCH(uint, folderMode);
    QFETCH(uint, folderOwner);
    QFETCH(uint, linkOwner);
    QFETCH(bool, followed);
    if (!RunningAsRoot())
        QSKIP("links and folders of other users need root to be made");

    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = WriteTestImage(m_folder, image);
    StageSkin(TSkin::QIRN);
    // The notes lie outside the shared folder, so any change to them can only come through the
    // link.
    QTemporaryDir home;
    const QString notes = home.filePath(QStringLiteral("notes.txt"));
    WriteFileOrFail(notes, "my notes");

    const QString shared = m_folder.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    // The same number is given as user and group.
    QCOMPARE(::chown(NativeName(shared).constData(), folderOwner, folderOwner), 0);
    QCOMPARE(::chmod(NativeName(shared).constData(), folderMode), 0);
    const QString link = shared + QStringLiteral("/fw.bin");
    QVERIFY(QFile::link(notes, link));
    // lchown changes the owner of the link itself, not of the notes it points to.
    QCOMPARE(::lchown(NativeName(link).constData(), linkOwner, linkOwner), 0);

    const QString got = SaveOrFailure(imagePath, link);
    // In either case the link stays a link: a followed save writes through it, a refused one
    // touches nothing.
    QVERIFY(QFileInfo(link).isSymLink());
    // No temporary is left in the shared folder, whether the save succeeded or was refused.
    QCOMPARE(FolderEntries(shared), QStringList{"fw.bin"});
    if (followed) {
        QCOMPARE(got, QString());
        const QByteArray expected = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::QIRN));
        QCOMPARE(FirstDifference(*ReadFileBytes(notes), expected), QString());
    } else {
        QCOMPARE(got, QStringLiteral("\"%1\" is a link that another user left in a folder anyone can write to; it "
                                     "was not followed and the file it points to was left alone. Choose another name.")
                          .arg(link));
        QCOMPARE(ReadFileBytes(notes), QByteArray("my notes"));
    }
}

void TOutputTargetTest::longUtf8OutputName()
{
    // 123 two-byte letters and ".bin": 250 bytes, a legal name whose temporary must be cut.
    const QString name = QString(123, QChar(0xE9)) + QStringLiteral(".bin");
    // 123 letters of two bytes plus 4 for ".bin" give 250 bytes, so the temporary's dot, tag and
    // ".part" cannot be added to the whole name.
    QCOMPARE(QFile::encodeName(name).size(), 250);
    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = WriteTestImage(m_folder, image);
    StageSkin(TSkin::PELUXA);

    QCOMPARE(SaveOrFailure(imagePath, m_folder.filePath(name)), QString());
    QCOMPARE(FirstDifference(*ReadFileBytes(m_folder.filePath(name)),
                             ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA))),
             QString());
    // Only the source image and the saved file remain: the temporary was renamed or removed.
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", name}));
}

void TOutputTargetTest::temporaryNamesFit_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << "a.bin";
    // 251 letters plus ".bin" make 255 bytes, as long as a folder entry may be.
    QTest::newRow("255 ASCII bytes") << QString(251, QLatin1Char('a')) + ".bin";
    QTest::newRow("250 bytes of two-byte letters") << QString(123, QChar(0xE9)) + ".bin";
    // 85 letters of three bytes each make 255 bytes, so any cut must land on a multiple of three.
    QTest::newRow("255 bytes of three-byte letters") << QString(85, QChar(0x20AC));
    // 252 / 4 gives 63 letters of four bytes each, 252 bytes in all.
    QTest::newRow("four-byte letters") << QString::fromUtf8(QByteArray(252 / 4, 'x').replace("x", "\xF0\x9F\x93\xA1"));
}

void TOutputTargetTest::temporaryNamesFit()
{
    QFETCH(QString, name);
    for (int round = 0; round < 20; ++round) { // the random tag varies in length
        // Only the entry's own name is checked; the folder part does not count toward NAME_MAX.
        const QString temporary = QFileInfo(TemporaryNameIn(m_folder.path(), name)).fileName();
        const QByteArray bytes = QFile::encodeName(temporary);
        QVERIFY2(bytes.size() <= NAME_MAX, bytes.constData());
        QVERIFY(temporary.startsWith(QLatin1Char('.')) && temporary.endsWith(QLatin1String(".part")));
        // Cut at a letter's edge: the name reads back as the same valid text.
        QCOMPARE(QFile::encodeName(QString::fromUtf8(bytes)), bytes);
        // A cut inside a letter would read back with a replacement character in it.
        QVERIFY(!temporary.contains(QChar::ReplacementCharacter));
    }
}

QTEST_GUILESS_MAIN(TOutputTargetTest)
#include "tst_outputtarget.moc"
