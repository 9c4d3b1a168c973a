// The staging file: where it lives, that it always holds one whole payload or nothing, and
// what a failure leaves behind.

#include "Fixtures.h"
#include "ImageLayout.h"
#include "SkinCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TStagingTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stagingPath();
    void stagesEachSkin_data();
    void stagesEachSkin();
    void replacesRatherThanAppends();
    void createsOwnerOnlyFolder();
    void deleteStagingFile();
    void linkAtStagingNameIsReplacedNotFollowed();

    void failures_data();
    void failures();

private:
    QString stagingFolder() const { return QFileInfo(StagingFilePath()).absolutePath(); }
    QByteArray m_dataHome;
};

void TStagingTest::init()
{
    m_dataHome = qgetenv("XDG_DATA_HOME");
    QDir(QString::fromLocal8Bit(m_dataHome) + QStringLiteral("/Travenor_GUI")).removeRecursively();
}

void TStagingTest::cleanup()
{
    qputenv("XDG_DATA_HOME", m_dataHome);
}

void TStagingTest::stagingPath()
{
    QCOMPARE(StagingFilePath(), QString::fromLocal8Bit(TestHomeFolder()) + "/.local/share/Travenor_GUI/Script_GUI.BIN");
    // Computed afresh each time: it follows the data folder.
    QTemporaryDir other;
    qputenv("XDG_DATA_HOME", QFile::encodeName(other.path()));
    QCOMPARE(StagingFilePath(), other.path() + "/Travenor_GUI/Script_GUI.BIN");
}

void TStagingTest::stagesEachSkin_data()
{
    QTest::addColumn<int>("skin");
    for (const TSkinEntry &entry : SkinCatalogue())
        QTest::newRow(entry.name) << int(entry.skin);
}

void TStagingTest::stagesEachSkin()
{
    QFETCH(int, skin);
    StageSkin(static_cast<TSkin>(skin));
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(static_cast<TSkin>(skin)));
    QCOMPARE(FolderEntries(stagingFolder()), QStringList{QStringLiteral("Script_GUI.BIN")});
}

void TStagingTest::replacesRatherThanAppends()
{
    StageSkin(TSkin::PELUXA);
    StageSkin(TSkin::MOLVEN);
    StageSkin(TSkin::QIRN);
    const auto staged = ReadFileBytes(StagingFilePath());
    QVERIFY(staged);
    QCOMPARE(staged->size(), 362'013);
    QCOMPARE(*staged, EmbeddedPayload(TSkin::QIRN));
}

void TStagingTest::createsOwnerOnlyFolder()
{
    QTemporaryDir base;
    qputenv("XDG_DATA_HOME", QFile::encodeName(base.path() + "/deeper/data"));
    StageSkin(TSkin::QIRN);
    for (const QString &folder : {base.path() + "/deeper", base.path() + "/deeper/data",
                                  base.path() + "/deeper/data/Travenor_GUI"}) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }
}

void TStagingTest::deleteStagingFile()
{
    DeleteStagingFile(); // nothing there: no failure
    StageSkin(TSkin::MOLVEN);
    QVERIFY(QFileInfo::exists(StagingFilePath()));
    DeleteStagingFile();
    QVERIFY(!QFileInfo::exists(StagingFilePath()));
}

void TStagingTest::linkAtStagingNameIsReplacedNotFollowed()
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    WriteFileOrFail(victim, "keep me");
    QVERIFY(QDir().mkpath(stagingFolder()));
    QVERIFY(QFile::link(victim, StagingFilePath()));

    StageSkin(TSkin::TESSARINE);
    QCOMPARE(ReadFileBytes(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(StagingFilePath()).isSymLink());
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::TESSARINE));
}

void TStagingTest::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("failure"); // %1 stands for the staging path

    QTest::newRow("folder cannot be created") << "read-only parent" << "Cannot create file \"%1\". Permission denied";
    QTest::newRow("folder cannot be written") << "read-only folder" << "Cannot create file \"%1\". Permission denied";
    QTest::newRow("data folder is a file") << "file in the way" << "Cannot create file \"%1\". Not a directory";
    QTest::newRow("write falls short") << "file size limit" << "Stream write error";
}

void TStagingTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, failure);

    QTemporaryDir base;
    QVERIFY(QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString data = base.path() + QStringLiteral("/data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString staging = StagingFilePath();

    TChildOutcome outcome;
    if (fault == QLatin1String("read-only parent")) {
        QVERIFY(QDir().mkpath(data));
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0555), 0);
        outcome = RunInChild({.unprivileged = true}, [] { StageSkin(TSkin::QIRN); });
    } else if (fault == QLatin1String("read-only folder")) {
        QVERIFY(QDir().mkpath(data + "/Travenor_GUI"));
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(data + "/Travenor_GUI").constData(), 0555), 0);
        outcome = RunInChild({.unprivileged = true}, [] { StageSkin(TSkin::QIRN); });
    } else if (fault == QLatin1String("file in the way")) {
        WriteFileOrFail(data, "a file where the data folder should be");
        outcome = RunInChild({}, [] { StageSkin(TSkin::QIRN); });
    } else {
        // An earlier skin is staged; the new one does not fit under the limit.
        StageSkin(TSkin::PELUXA);
        outcome.finished = true;
        outcome.failure = RunUnderFileSizeLimit(300'000, [] { StageSkin(TSkin::QIRN); });
    }

    QVERIFY(outcome.finished);
    QCOMPARE(outcome.failure, QString(failure).replace(QStringLiteral("%1"), staging));
    // No skin stays staged, and no temporary file is left beside it.
    QVERIFY(!QFileInfo::exists(staging));
    if (QFileInfo(data + "/Travenor_GUI").isDir())
        QCOMPARE(FolderEntries(data + "/Travenor_GUI"), QStringList());
}

QTEST_GUILESS_MAIN(TStagingTest)
#include "tst_staging.moc"
