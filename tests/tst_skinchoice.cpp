// Choosing a skin in the window: the preview that shows, and what is staged when.

#include "ImageLayout.h"
#include "StagingFile.h"
#include "WindowFixture.h"

#include <QtTest>

class TSkinChoiceTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { DeleteStagingFile(); }
    void cleanup() { qputenv("XDG_DATA_HOME", m_dataHome); }
    void initTestCase() { m_dataHome = qgetenv("XDG_DATA_HOME"); }

    void nothingStagedBeforeAnImageIsAccepted();
    void leftoverStagingFileRemovedAtStart();
    void acceptingStagesTheDefaultSkin();
    void radioButtons_data();
    void radioButtons();
    void laterChoiceReplacesEarlier();
    void clickingTheCheckedButtonStagesNothing();
    void acceptingStagesTheCheckedSkin_data();
    void acceptingStagesTheCheckedSkin();
    void rejectedImageStagesNothing();

    void stagingFolderCannotBeMade();
    void stagingWriteFallsShort();

private:
    QByteArray m_dataHome;
};

void TSkinChoiceTest::nothingStagedBeforeAnImageIsAccepted()
{
    TWindowFixture window;
    QVERIFY(window.form->RadioButton3->isChecked());
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image4"));
    QCOMPARE(StagedBytes(), std::nullopt);
}

void TSkinChoiceTest::leftoverStagingFileRemovedAtStart()
{
    StageSkin(TSkin::QIRN);
    QVERIFY(StagedBytes());
    TWindowFixture window;
    QCOMPARE(StagedBytes(), std::nullopt);
}

void TSkinChoiceTest::acceptingStagesTheDefaultSkin()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::PELUXA));
    // Opening the same image again repeats every step, staging included.
    DeleteStagingFile();
    window.openPath(window.path(QStringLiteral("image.bin")));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::PELUXA));
}

void TSkinChoiceTest::radioButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<int>("skin");

    QTest::newRow("MOLVEN") << "RadioButton1" << "Image3" << int(TSkin::MOLVEN);
    QTest::newRow("QIRN") << "RadioButton2" << "Image2" << int(TSkin::QIRN);
    QTest::newRow("TESSARINE") << "RadioButton4" << "Image1" << int(TSkin::TESSARINE);
    QTest::newRow("back to PELUXA") << "RadioButton3" << "Image4" << int(TSkin::PELUXA);
}

void TSkinChoiceTest::radioButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, preview);
    QFETCH(int, skin);

    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    if (button == QLatin1String("RadioButton3")) // to come back to it, leave it first
        window.form->RadioButton1->click();
    // On the indicator: a radio button takes clicks on its indicator and caption only.
    QTest::mouseClick(window.form->findChild<QRadioButton *>(button), Qt::LeftButton, {}, QPoint(6, 8));

    QCOMPARE(window.visiblePreview(), preview);
    QCOMPARE(StagedBytes(), EmbeddedPayload(static_cast<TSkin>(skin)));
    QCOMPARE(FolderEntries(QFileInfo(StagingFilePath()).absolutePath()), QStringList{"Script_GUI.BIN"});
    QVERIFY(window.dialogs.messages.isEmpty());
}

void TSkinChoiceTest::laterChoiceReplacesEarlier()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    window.form->RadioButton1->click();
    window.form->RadioButton2->click();
    const auto staged = StagedBytes();
    QVERIFY(staged);
    QCOMPARE(staged->size(), 362'013);
    QCOMPARE(*staged, EmbeddedPayload(TSkin::QIRN));
}

void TSkinChoiceTest::clickingTheCheckedButtonStagesNothing()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    DeleteStagingFile();
    window.form->RadioButton3->click();
    QVERIFY(window.form->RadioButton3->isChecked());
    QCOMPARE(StagedBytes(), std::nullopt);
}

void TSkinChoiceTest::acceptingStagesTheCheckedSkin_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QByteArray>("payload"); // named from the resource, not from the catalogue

    QTest::newRow("MOLVEN_GUI checked") << "RadioButton1" << "Image3" << QByteArray("MOLVEN");
    QTest::newRow("QIRN_GUI checked") << "RadioButton2" << "Image2" << QByteArray("QIRN");
    QTest::newRow("Peluxa_GUI checked") << "RadioButton3" << "Image4" << QByteArray("PELUXA");
    QTest::newRow("Tessarine_GUI checked") << "RadioButton4" << "Image1" << QByteArray("TESSARINE");
}

void TSkinChoiceTest::acceptingStagesTheCheckedSkin()
{
    QFETCH(QString, button);
    QFETCH(QString, preview);
    QFETCH(QByteArray, payload);

    // The skin is chosen with the first image; a second image is then opened.
    TWindowFixture window;
    window.open(QStringLiteral("first.bin"), MakeImage(100));
    if (button == QLatin1String("RadioButton3"))
        window.form->RadioButton1->click();
    window.form->findChild<QRadioButton *>(button)->click();
    DeleteStagingFile();
    window.open(QStringLiteral("second.bin"), MakeImage(200));

    QVERIFY(window.form->findChild<QRadioButton *>(button)->isChecked());
    QCOMPARE(window.visiblePreview(), preview);
    QFile resource(QStringLiteral(":/EXEFILE/") + QLatin1String(payload));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(StagedBytes(), resource.readAll());
}

void TSkinChoiceTest::rejectedImageStagesNothing()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100, false));
    QCOMPARE(StagedBytes(), std::nullopt);
}

void TSkinChoiceTest::stagingFolderCannotBeMade()
{
    TWindowFixture window;
    // A file stands where the data folder should be: even root cannot make a folder in it.
    const QString blocker = window.path(QStringLiteral("not-a-folder"));
    WriteFileOrFail(blocker, "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));

    window.open(QStringLiteral("image.bin"), MakeImage(100));
    QCOMPARE(window.dialogs.messageTexts(),
             QStringList{QStringLiteral("Cannot create file \"%1\". Not a directory.").arg(StagingFilePath())});
    QCOMPARE(window.dialogs.messages.first().caption, QStringLiteral("Travenor_GUI"));
    // The panel and Save were enabled before staging, and stay so.
    QVERIFY(window.imageAccepted());
}

void TSkinChoiceTest::stagingWriteFallsShort()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::PELUXA));

    const QString failure = RunUnderFileSizeLimit(300'000, [&] { window.form->RadioButton2->click(); });
    QVERIFY(failure.isEmpty()); // the window caught it and showed it
    QCOMPARE(window.dialogs.messageTexts(), QStringList{"Stream write error."});
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image2"));
    QVERIFY(window.form->RadioButton2->isChecked());
    // PELUXA must not stay behind to be saved in place of QIRN.
    QCOMPARE(StagedBytes(), std::nullopt);
    QCOMPARE(FolderEntries(QFileInfo(StagingFilePath()).absolutePath()), QStringList());
}

QTEST_MAIN(TSkinChoiceTest)
#include "tst_skinchoice.moc"
