// Choosing a skin in the window: the preview that shows, and what is staged when.

#include "ImageLayout.h"
#include "StagingFile.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QMimeData>
#include <QtTest>

// Qt Test runs initTestCase once, then init and cleanup around every test function and every data
// row. So each case starts with no staging file and with XDG_DATA_HOME as it was when the run
// began.
class TSkinChoiceTest : public QObject
{
    Q_OBJECT
private slots:
    // Later checks of StagedBytes against std::nullopt only prove something because no staging
    // file survives from the case before.
    void init() { DeleteStagingFile(); }
    // stagingFolderCannotBeMade points XDG_DATA_HOME at a plain file. Without restoring the value
    // captured at start, every later case would try to stage under that file and fail.
    void cleanup() { qputenv("XDG_DATA_HOME", m_dataHome); }
    // Captured once, before the first case, so cleanup always restores the same starting value.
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

    void skinFileBecomesTheChoice_data();
    void skinFileBecomesTheChoice();
    void skinFileBeforeAnImageAndBuiltInAfter();
    void skinFileRefused_data();
    void skinFileRefused();
    void skinFileChangesWhileConfirming_data();
    void skinFileChangesWhileConfirming();
    void skinFileAndStagedSkinAreKept_data();
    void skinFileAndStagedSkinAreKept();

private:
    // Holds the XDG_DATA_HOME value read at start of run; it is written back after every case.
    QByteArray m_dataHome;
};

void TSkinChoiceTest::nothingStagedBeforeAnImageIsAccepted()
{
    // A fresh window already has RadioButton3 checked and Image4 showing. Staging waits for an
    // accepted image, so the checked default alone writes nothing.
    TWindowFixture window;
    QVERIFY(window.form->RadioButton3->isChecked());
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image4"));
    QCOMPARE(StagedBytes(), std::nullopt);
}

void TSkinChoiceTest::leftoverStagingFileRemovedAtStart()
{
    // A staging file is written before any window exists, standing in for one left behind by an
    // earlier run.
    StageSkin(TSkin::QIRN);
    QVERIFY(StagedBytes());
    // Constructing the window is what removes the staging file; no image is opened here.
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
    // This reopens the file that open already wrote, through the same path the File button uses,
    // so no new bytes are written.
    window.openPath(window.path(QStringLiteral("image.bin")));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::PELUXA));
}

void TSkinChoiceTest::radioButtons_data()
{
    // Each row pairs an object name with the preview expected after clicking it. The skin is kept
    // as an int because it is a column value, and it is cast back to TSkin when compared.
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
    // The window is shown and exposed first, because QTest::mouseClick sends real mouse events,
    // which need a mapped widget.
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    if (button == QLatin1String("RadioButton3")) // to come back to it, leave it first
        window.form->RadioButton1->click();
    // On the indicator: a radio button takes clicks on its indicator and caption only.
    QTest::mouseClick(window.form->findChild<QRadioButton *>(button), Qt::LeftButton, {}, QPoint(6, 8));

    QCOMPARE(window.visiblePreview(), preview);
    QCOMPARE(StagedBytes(), EmbeddedPayload(static_cast<TSkin>(skin)));
    // Exactly one entry, Script_GUI.BIN, may remain in the staging folder, so staging leaves no
    // temporary or partial files beside it.
    QCOMPARE(FolderEntries(QFileInfo(StagingFilePath()).absolutePath()), QStringList{"Script_GUI.BIN"});
    // A successful switch raises no message box at all.
    QVERIFY(window.dialogs.messages.isEmpty());
}

void TSkinChoiceTest::laterChoiceReplacesEarlier()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    window.form->RadioButton1->click();
    window.form->RadioButton2->click();
    // The choice goes from RadioButton3 to RadioButton1 to RadioButton2. Only the last payload may
    // remain.
    const auto staged = StagedBytes();
    QVERIFY(staged);
    // The length is checked on its own first, so a staged file of the wrong size fails as a size
    // mismatch before the full byte comparison.
    QCOMPARE(staged->size(), 362'013);
    QCOMPARE(*staged, EmbeddedPayload(TSkin::QIRN));
}

void TSkinChoiceTest::clickingTheCheckedButtonStagesNothing()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    // The staging file from open is removed, so only the click on the already checked button could
    // recreate it.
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

    // Each row names a resource under :/EXEFILE/, read directly at the end as an independent check
    // on EmbeddedPayload.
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
    // After open, RadioButton3 is already checked, and clicking a checked button stages nothing.
    // So the PELUXA row leaves it for RadioButton1 first.
    if (button == QLatin1String("RadioButton3"))
        window.form->RadioButton1->click();
    window.form->findChild<QRadioButton *>(button)->click();
    // The staging file is removed after the choice, so only opening the second image can stage the
    // checked skin again.
    DeleteStagingFile();
    // The second image differs in size from the first, so it is a new image rather than a
    // reopening of the same one.
    window.open(QStringLiteral("second.bin"), MakeImage(200));

    QVERIFY(window.form->findChild<QRadioButton *>(button)->isChecked());
    QCOMPARE(window.visiblePreview(), preview);
    QFile resource(QStringLiteral(":/EXEFILE/") + QLatin1String(payload));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    // Staged bytes must equal the raw resource byte for byte.
    QCOMPARE(StagedBytes(), resource.readAll());
}

void TSkinChoiceTest::rejectedImageStagesNothing()
{
    TWindowFixture window;
    // The false argument makes an image that the window refuses, and a refused image must not
    // cause any staging.
    window.open(QStringLiteral("image.bin"), MakeImage(100, false));
    QCOMPARE(StagedBytes(), std::nullopt);
}

void TSkinChoiceTest::stagingFolderCannotBeMade()
{
    TWindowFixture window;
    // A file stands where the data folder should be: even root cannot make a folder in it.
    const QString blocker = window.path(QStringLiteral("not-a-folder"));
    // The blocker is written before XDG_DATA_HOME is changed, so the fixture's own files still go
    // to the original location.
    WriteFileOrFail(blocker, "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));

    window.open(QStringLiteral("image.bin"), MakeImage(100));
    // StagingFilePath is evaluated after qputenv, so the expected path in the message lies under
    // the blocker file.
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

    // The limit of 300,000 bytes is smaller than the 362,013-byte QIRN payload measured in
    // laterChoiceReplacesEarlier. The write fails partway through. An empty result means no
    // failure escaped the click.
    const QString failure = RunUnderFileSizeLimit(300'000, [&] { window.form->RadioButton2->click(); });
    QVERIFY(failure.isEmpty()); // the window caught it and showed it
    QCOMPARE(window.dialogs.messageTexts(), QStringList{"Stream write error."});
    // The preview and the checked button still follow the click, even though staging failed.
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image2"));
    QVERIFY(window.form->RadioButton2->isChecked());
    // PELUXA must not stay behind to be saved in place of QIRN.
    QCOMPARE(StagedBytes(), std::nullopt);
    // Not even a partial file remains in the staging folder after the failed write.
    QCOMPARE(FolderEntries(QFileInfo(StagingFilePath()).absolutePath()), QStringList());
}

namespace {

// Returns the object names of the checked built-in buttons, in button order. An empty list means
// no built-in skin is chosen.
QStringList CheckedButtons(const TForm1 &form)
{
    QStringList checked;
    for (const QRadioButton *button : {form.RadioButton1, form.RadioButton2, form.RadioButton3, form.RadioButton4}) {
        if (button->isChecked())
            checked << button->objectName();
    }
    return checked;
}

// Sends a drag-enter and then a drop to the form with one local file URL. Both events are
// delivered synchronously, so the stack-held QMimeData outlives them.
void Drop(TForm1 &form, const QString &file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(150, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(150, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
}

// The Label1 text expected for the skin MakeSkin(300'000) writes; both tests that choose that skin
// compare against it.
const QString OwnSkinPreview = QStringLiteral("Name: MySkin\nVersion: 2.0.1\nDate: 2024-05-01\nSize: 300,000 bytes");

} // namespace

void TSkinChoiceTest::skinFileBecomesTheChoice_data()
{
    // Each row hands the same skin file over in a different way: through the File path, by a drop,
    // or by calling OpenFile directly.
    QTest::addColumn<QString>("how");
    QTest::newRow("opened with File") << "File";
    QTest::newRow("dropped on the window") << "drop";
    QTest::newRow("handed over") << "hand-over";
}

void TSkinChoiceTest::skinFileBecomesTheChoice()
{
    QFETCH(QString, how);

    TWindowFixture window;
    const QByteArray image = MakeImage(3'200'000);
    window.open(QStringLiteral("image.bin"), image);
    // RadioButton2 is chosen first, so the skin file has to displace a built-in choice rather than
    // the default.
    window.form->RadioButton2->click();
    // Known by what it holds: its name says nothing.
    const QByteArray own = MakeSkin(300'000);
    const QString skin = window.path(QStringLiteral("my skin.dat"));
    WriteFileOrFail(skin, own);
    if (how == QLatin1String("File"))
        window.openPath(skin);
    else if (how == QLatin1String("drop"))
        Drop(*window.form, skin);
    else
        window.form->OpenFile(skin);

    QCOMPARE(window.dialogs.messageTexts(), QStringList());
    QCOMPARE(StagedBytes(), own);
    // With a skin file chosen, no radio button is checked and no image preview shows. Label1 takes
    // their place at a fixed geometry.
    QCOMPARE(CheckedButtons(*window.form), QStringList());
    QCOMPARE(window.visiblePreview(), QString());
    QVERIFY(window.form->Label1->isVisibleTo(window.form.get()));
    QCOMPARE(window.form->Label1->geometry(), QRect(48, 168, 201, 177));
    QCOMPARE(window.form->Label1->text(), OwnSkinPreview);
    // The image stays open, and Tab still reaches the skins, at the top one.
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("image.bin"));
    QVERIFY(window.imageAccepted());
    QCOMPARE(window.form->RadioButton3->focusPolicy(), Qt::StrongFocus);

    // The confirmation names it, and Yes writes it.
    const QString output = window.path(QStringLiteral("out.bin"));
    // Saving raises the confirmation and then the success message. The output must match the image
    // patched with the skin file's bytes.
    window.save(output);
    QCOMPARE(window.dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    QCOMPARE(window.dialogs.messages.first().informativeText,
             QStringLiteral("Image: image.bin, 3,200,000 bytes\nIts skin now: no skin found in the skin region\n"
                            "Skin to be written: MySkin 2.0.1 (2024-05-01)"));
    QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, own)), QString());
}

void TSkinChoiceTest::skinFileBeforeAnImageAndBuiltInAfter()
{
    TWindowFixture window;
    const QByteArray own = MakeSkin(300'000);
    const QString skin = window.path(QStringLiteral("own.bin"));
    WriteFileOrFail(skin, own);
    window.form->OpenFile(skin);
    QCOMPARE(StagedBytes(), own);
    // BitBtn5 still reads File because no image is open yet.
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("File"));
    QVERIFY(window.imageRejected()); // no image yet: nothing to save it into

    // An image accepted after it keeps it chosen: the bytes checked then are staged again,
    // whatever became of the file since.
    WriteFileOrFail(skin, MakeSkin(4096));
    // The staging file is removed so that accepting the image must stage again. The bytes staged
    // must be the 300,000 checked earlier, not the 4,096 now in the file.
    DeleteStagingFile();
    window.open(QStringLiteral("image.bin"), MakeImage(3'200'000));
    QVERIFY(window.imageAccepted());
    QCOMPARE(StagedBytes(), own);
    QCOMPARE(CheckedButtons(*window.form), QStringList());
    QCOMPARE(window.form->Label1->text(), OwnSkinPreview);
    QVERIFY(window.form->Label1->isVisibleTo(window.form.get()));

    // A built-in skin chosen afterwards works as before.
    window.form->RadioButton1->click();
    QCOMPARE(CheckedButtons(*window.form), QStringList{"RadioButton1"});
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image3"));
    QVERIFY(!window.form->Label1->isVisibleTo(window.form.get()));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::MOLVEN));
    // A second image restages the built-in choice, MOLVEN, with no messages shown.
    window.open(QStringLiteral("second.bin"), MakeImage(3'300'000));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::MOLVEN));
    QCOMPARE(window.dialogs.messageTexts(), QStringList());
}

void TSkinChoiceTest::skinFileRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");

    // The PELUXA payload is cut to 300,000 bytes while its header still states 532,431, so the
    // lengths disagree.
    QTest::newRow("cut short") << EmbeddedPayload(TSkin::PELUXA).left(300'000)
                               << "the length in its header, 532,431 bytes, does not match its size, 300,000";
    // 900,000 bytes exceeds the region's 786,432 bytes.
    QTest::newRow("larger than the region") << MakeSkin(900'000)
                                            << "it is 900,000 bytes long, more than the 786,432 bytes of the skin region";
    // Bytes 16 to 31 are overwritten with 'A', so the 16-byte name field at offset 16 holds no
    // NUL.
    QTest::newRow("a name without its NUL") << MakeSkin(4096).replace(16, 16, QByteArray(16, 'A'))
                                            << "its name text at offset 16 does not end with a NUL within its 16 bytes";
}

void TSkinChoiceTest::skinFileRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);

    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(3'200'000));
    // RadioButton2 is chosen before the bad file, so the test can show that a refusal leaves QIRN
    // staged, checked and previewed.
    window.form->RadioButton2->click();
    const QString skin = window.path(QStringLiteral("bad.bin"));
    WriteFileOrFail(skin, bytes);
    window.form->OpenFile(skin);

    // An error box naming the file and what is wrong; the choice before it stays.
    QCOMPARE(window.dialogs.messageTexts(), QStringList{QStringLiteral("\"%1\" is not a skin file: %2.").arg(skin, fault)});
    QCOMPARE(window.dialogs.messages.first().caption, QStringLiteral("Travenor_GUI"));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::QIRN));
    QCOMPARE(CheckedButtons(*window.form), QStringList{"RadioButton2"});
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image2"));
    QVERIFY(!window.form->Label1->isVisibleTo(window.form.get()));
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("image.bin"));
    QVERIFY(window.imageAccepted());
}

void TSkinChoiceTest::skinFileChangesWhileConfirming_data()
{
    QTest::addColumn<bool>("staged"); // the staged copy changes, or the skin file it came from
    QTest::addColumn<QString>("outcome");
    QTest::newRow("the skin file changes") << false << "Success!!";
    QTest::newRow("the staged copy changes")
        << true << "The staged skin \"%S\" has changed since the save was confirmed. Save again.";
}

void TSkinChoiceTest::skinFileChangesWhileConfirming()
{
    QFETCH(bool, staged);
    QFETCH(QString, outcome);

    TWindowFixture window;
    const QByteArray image = MakeImage(3'200'000);
    window.open(QStringLiteral("image.bin"), image);
    const QByteArray own = MakeSkin(300'000);
    const QString skin = window.path(QStringLiteral("own.bin"));
    WriteFileOrFail(skin, own);
    window.form->OpenFile(skin);
    QCOMPARE(StagedBytes(), own);

    // Another skin of the same size and form: only the digest tells it apart.
    const QByteArray other = MakeSkin(300'000, "Other", "2.0.1", "2024-05-01");
    // The hook runs while a message box is open during save. It overwrites either the staging file
    // or the original skin file with a skin that differs only in its name.
    window.dialogs.whileMessageOpen = [&](const TMessage &) { WriteFileOrFail(staged ? StagingFilePath() : skin, other); };
    const QString output = window.path(QStringLiteral("out.bin"));
    window.save(output);
    // The hook is cleared at once, so it cannot fire for messages raised later in the case.
    window.dialogs.whileMessageOpen = nullptr;

    // The second message decides the outcome. A change to the skin file is ignored, because the
    // staged copy is what gets written. A change to the staged copy refuses the save. The %S
    // placeholder in the expected text is replaced with the staging path.
    QCOMPARE(window.dialogs.messageTexts().value(1), outcome.replace(QStringLiteral("%S"), StagingFilePath()));
    if (staged)
        QVERIFY2(!QFileInfo::exists(output), "a refused save wrote its output");
    else
        QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, own)), QString());
}

void TSkinChoiceTest::skinFileAndStagedSkinAreKept_data()
{
    QTest::addColumn<bool>("saveOntoTheSkinFile"); // else the staged copy is spoilt before Save
    QTest::newRow("a copy named as the skin file") << true;
    QTest::newRow("a staged copy that is no skin") << false;
}

void TSkinChoiceTest::skinFileAndStagedSkinAreKept()
{
    // The skin file chosen is an original of the user's: no copy lands on it. And a staged
    // copy that is no skin is not offered as the skin to be written.
    QFETCH(bool, saveOntoTheSkinFile);
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(3'200'000));
    const QByteArray own = MakeSkin(300'000);
    const QString skin = window.path(QStringLiteral("own.bin"));
    WriteFileOrFail(skin, own);
    window.form->OpenFile(skin);
    QCOMPARE(StagedBytes(), own);
    if (!saveOntoTheSkinFile)
        WriteFileOrFail(StagingFilePath(), own.left(200'000)); // cut short behind the window's back
    // The save target is either the chosen skin file itself or a separate out.bin.
    window.save(saveOntoTheSkinFile ? skin : window.path(QStringLiteral("out.bin")));

    const TMessage &confirm = window.dialogs.messages.first();
    if (saveOntoTheSkinFile) {
        QCOMPARE(window.dialogs.messageTexts().value(1),
                 QStringLiteral("\"%1\" is the skin file given; it is not written over.").arg(skin));
        // The skin file keeps its original bytes after the refused save.
        QCOMPARE(ReadFileBytes(skin), std::optional(own));
        return;
    }
    // The confirmation describes the staged bytes by their fault. Here the header states 300,000
    // bytes but only 200,000 remain.
    QVERIFY2(confirm.informativeText.contains(
                 QStringLiteral("Skin to be written: it is not a skin payload (the length in its header, 300,000 "
                                "bytes, does not match its size, 200,000)\n")),
             qPrintable(confirm.informativeText));
    // No is the default button, so this confirmation leans toward not writing.
    QCOMPARE(confirm.defaultButton, QMessageBox::No);
    QVERIFY(!QFileInfo::exists(window.path(QStringLiteral("out.bin"))));
}

// QTEST_MAIN supplies main. The moc include is needed because this Q_OBJECT class is declared in a
// .cpp file.
QTEST_MAIN(TSkinChoiceTest)
#include "tst_skinchoice.moc"
