// Saving from the window: the confirmation, the save dialog, the message that ends it, and
// one whole road through the real Qt dialogs.

#include "ImageLayout.h"
#include "StagingFile.h"
#include "SystemCalls.h"
#include "WindowFixture.h"
#include "WorkingBuffers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <utility>

// Qt Test runs each private slot as a test function, calls init before every one of them, and
// feeds each foo_data table to foo row by row through QFETCH.
class TSaveTest : public QObject
{
    Q_OBJECT
private slots:
    // Deleting the staging file before every test keeps a skin staged by one test from reaching
    // the next, so each test starts with nothing staged until the window or StageSkin writes it.
    void init() { DeleteStagingFile(); }

    void savesThePatchedImage();
    void declined_data();
    void declined();
    void stagedContentWinsOverCheckedButton();
    void failedSaveShowsErrorAndLeavesNoFile();
    void fullDiskNamesTheFileAndTheReason();
    void saveAfterFailedOpenFailsToo();
    void changedImageIsRefused_data();
    void changedImageIsRefused();
    void confirmationSaysWhatWillHappen_data();
    void confirmationSaysWhatWillHappen();
    void whileADialogIsOpen_data();
    void whileADialogIsOpen();
    void savingOverTheImageKeepsTheWindowTrue();
    void imageBytesAreNotKeptInMemory();

    void boxShowsExactWords_data();
    void boxShowsExactWords();
    void endToEndWithRealDialogs();
    void realConfirmationOfAShortImage();
    void realErrorBox();
};

void TSaveTest::savesThePatchedImage()
{
    TWindowFixture window;
    // Sizes reach the boxes with thousands separators, so 3'300'000 must show as "3,300,000 bytes"
    // in the Success text below.
    const QByteArray image = MakeImage(3'300'000);
    window.open(QStringLiteral("image.bin"), image);
    // Each radio button stands for one skin; as these tests expect, RadioButton1 writes MOLVEN,
    // RadioButton2 QIRN, RadioButton3 PELUXA and RadioButton4 TESSARINE, and PELUXA is written
    // when no button was clicked.
    window.form->RadioButton4->click();
    const QString output = window.path(QStringLiteral("patched.bin"));
    window.save(output);

    // messageTexts lists the main text of every box in the order they were shown, so this proves
    // exactly two boxes came: the confirmation and then the success message.
    QCOMPARE(window.dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    // "Success!!" says what was done. The digest is worked out here from the bytes the file
    // must hold, not taken from the program.
    const QByteArray digest = QCryptographicHash::hash(
        ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE)), QCryptographicHash::Sha256);
    QCOMPARE(window.dialogs.messages[1].informativeText,
             QStringLiteral("Saved to: %1\nSize: 3,300,000 bytes\nSkin written: TESSARINE\nSHA-256: %2")
                 .arg(output, QString::fromLatin1(digest.toHex())));
    // The file on disk must hash to the same digest the box printed, so the box cannot report
    // bytes other than the ones written.
    QCOMPARE(QCryptographicHash::hash(*ReadFileBytes(output), QCryptographicHash::Sha256), digest);
    QCOMPARE(window.dialogs.messages[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(window.dialogs.messages[1].caption, QStringLiteral("Information"));
    // The last recorded file dialog is the save dialog; the open done by window.open came before
    // it.
    const TFileDialog &saveDialog = window.dialogs.fileDialogs.last();
    QCOMPARE(saveDialog.kind, TFileDialog::Kind::Save);
    QCOMPARE(saveDialog.DefaultExt, QStringLiteral("bin"));
    // An empty FileDifference means the file holds exactly the expected bytes; otherwise it
    // returns a description of where they differ, which QCOMPARE prints.
    QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE))), QString());

    // The save changes nothing in the window, and the staging file stays.
    QVERIFY(window.imageAccepted());
    QVERIFY(window.form->RadioButton4->isChecked());
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image1"));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::TESSARINE));

    // A second save to another name gives the same file; the dialog starts from the last name.
    const QString second = window.path(QStringLiteral("again.bin"));
    window.save(second);
    // The save dialog of the second save is seeded with the name chosen in the first one, output,
    // not with the name about to be typed.
    QCOMPARE(window.dialogs.fileDialogs.last().FileName, output);
    QCOMPARE(FileDifference(second, *ReadFileBytes(output)), QString());
}

// Three ways to give up a save, each of which must leave the folder as it was.
void TSaveTest::declined_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("dialogConfirmed");

    // For No and Cancel a save path is queued all the same, so if the save wrongly went past the
    // confirmation it would write out.bin and the folder check would catch it.
    QTest::newRow("No") << int(QMessageBox::No) << true;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << true;
    // Yes at the confirmation, then std::nullopt as the save dialog's answer, which stands for the
    // user cancelling that dialog.
    QTest::newRow("save dialog cancelled") << int(QMessageBox::Yes) << false;
}

void TSaveTest::declined()
{
    QFETCH(int, answer);
    QFETCH(bool, dialogConfirmed);

    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    const QStringList before = FolderEntries(window.folder.path());
    // The fake dialog runner pops its queued answers in order: the first message answer goes to
    // the confirmation, the first file answer to the save dialog.
    window.dialogs.messageAnswers.push_back(static_cast<QMessageBox::StandardButton>(answer));
    window.dialogs.fileAnswers.push_back(dialogConfirmed ? std::optional(window.path(QStringLiteral("out.bin")))
                                                         : std::nullopt);
    // Clicking SpeedButton1 is what starts a save; here it is clicked by hand so the answers
    // queued above are the only ones given.
    window.form->SpeedButton1->click();

    QCOMPARE(window.dialogs.messageTexts(), QStringList{"Do You Want To Change?"});
    // One file dialog is the open from window.open; only a Yes adds the save dialog, so No and
    // Cancel must stop before it shows.
    QCOMPARE(window.dialogs.fileDialogs.size(), answer == QMessageBox::Yes ? 2 : 1);
    QCOMPARE(FolderEntries(window.folder.path()), before);
}

// The save writes whatever the staging file holds, not what the checked button names: QIRN is
// checked, but MOLVEN is staged last and MOLVEN is what must land in the copy.
void TSaveTest::stagedContentWinsOverCheckedButton()
{
    TWindowFixture window;
    const QByteArray image = MakeImage(3'080'192);
    window.open(QStringLiteral("image.bin"), image);
    window.form->RadioButton2->click();
    StageSkin(TSkin::MOLVEN); // behind the window's back
    window.save(window.path(QStringLiteral("out.bin")));
    QCOMPARE(FileDifference(window.path(QStringLiteral("out.bin")), ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
}

void TSaveTest::failedSaveShowsErrorAndLeavesNoFile()
{
    TWindowFixture window;
    const QByteArray image = MakeImage(3'200'000);
    window.open(QStringLiteral("image.bin"), image);
    // The image was checked and a skin staged by the open, so the only thing wrong at save time is
    // the missing staging file.
    DeleteStagingFile(); // another program removed it
    window.save(window.path(QStringLiteral("out.bin")));

    // The confirmation says the skin cannot be read and how to go on, and defaults to No.
    const TMessage &confirm = window.dialogs.messages.first();
    // The confirmation already reports that the skin cannot be read, with the system's reason and
    // the path of the staging file.
    QCOMPARE(confirm.informativeText,
             QStringLiteral("Image: image.bin, 3,200,000 bytes\nIts skin now: no skin found in the skin region\n"
                            "Skin to be written: it cannot be read (Cannot open file \"%1\". No such file or directory)\n"
                            "Choose the skin again (another one first if it is still checked), then Save.")
                 .arg(StagingFilePath()));
    // Because the save cannot succeed, Enter answers No; the fake runner still answers Yes, which
    // is how the refusal below is reached.
    QCOMPARE(confirm.defaultButton, QMessageBox::No);
    // A Yes all the same is refused with the system's words, and the same way forward.
    QCOMPARE(window.dialogs.messageTexts(),
             (QStringList{"Do You Want To Change?",
                          QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(StagingFilePath())}));
    QCOMPARE(window.dialogs.messages.last().icon, QMessageBox::Critical);
    QCOMPARE(window.dialogs.messages.last().informativeText,
             QStringLiteral("Choose the skin again (another one first if it is still checked), then Save."));
    // Only the image is in the folder: a refused save creates no out.bin, not even an empty one.
    QCOMPARE(FolderEntries(window.folder.path()), QStringList{"image.bin"});
    QVERIFY(window.imageAccepted());

    // Following that advice saves.
    window.form->RadioButton2->click();
    window.form->RadioButton3->click();
    window.save(window.path(QStringLiteral("out.bin")));
    QCOMPARE(window.dialogs.messageTexts().last(), QStringLiteral("Success!!"));
    QCOMPARE(FileDifference(window.path(QStringLiteral("out.bin")), ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA))),
             QString());
}

void TSaveTest::fullDiskNamesTheFileAndTheReason()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(3'200'000));
    // Every pwrite from now on fails with ENOSPC, as a full disk would, through the program's
    // table of system calls.
    SystemCalls().pwrite = [](int, const void *, size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    // qScopeGuard puts the real system calls back when the function ends, also when a failing
    // QCOMPARE returns early, so later tests write to disk again.
    const auto restore = qScopeGuard([] { SystemCalls() = SystemCallsOfTheSystem(); });
    const QString output = window.path(QStringLiteral("out.bin"));
    window.save(output);

    // The main text names the kind of failure, and the details name the output file and the
    // system's reason.
    QCOMPARE(window.dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Stream write error."}));
    QCOMPARE(window.dialogs.messages.last().informativeText,
             QStringLiteral("\"%1\": No space left on device.").arg(output));
    // No partial out.bin is left behind after the failed write.
    QCOMPARE(FolderEntries(window.folder.path()), QStringList{"image.bin"});
}

void TSaveTest::saveAfterFailedOpenFailsToo()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    // A name that is not UTF-8, as an old stick has them: shown with its odd byte as \xE9.
    const QString missing = window.path(NameFromNative("gone\xe9.bin"));
    // Opening the missing name fails with an error box, yet afterwards the window names this file
    // as its image, which the save then tries to read.
    window.openPath(missing);
    window.save(window.path(QStringLiteral("out.bin")));

    // ShownName gives the form a name takes in the boxes, with a byte that is not UTF-8 written as
    // an escape; the same failure text is expected both from the open and from the save.
    const QString failure = QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(ShownName(missing));
    QCOMPARE(window.dialogs.messageTexts(), (QStringList{failure, "Do You Want To Change?", failure}));
    // The confirmation names the file the save reads, not the image opened before it, and
    // as that cannot be read, Yes is not the answer Enter gives.
    QCOMPARE(window.dialogs.messages[1].informativeText,
             QStringLiteral("Image: gone\\xE9.bin, it could not be read\nSkin to be written: PELUXA"));
    // The image cannot be read, so Enter answers No; Yes is given anyway and ends in the second
    // failure box.
    QCOMPARE(window.dialogs.messages[1].defaultButton, QMessageBox::No);
    QCOMPARE(FolderEntries(window.folder.path()), QStringList{"image.bin"});
}

void TSaveTest::changedImageIsRefused_data()
{
    // failedOpenFirst makes the image named by the window one that failed to open and only appears
    // on disk later; replacement is what the named file holds at save time.
    QTest::addColumn<bool>("failedOpenFirst");
    QTest::addColumn<QByteArray>("replacement");
    // The accepted 3,200,000-byte image is cut to 100,000 bytes after it was checked.
    QTest::newRow("image cut after it was opened") << false << MakeImage(100'000);
    QTest::newRow("image emptied") << false << QByteArray();
    QTest::newRow("a text file appears under a name that failed to open") << true << QByteArray("notes\n");
    // Even bytes of the same size and kind as the accepted image are refused, because this name
    // never passed the check.
    QTest::newRow("the same firmware appears under a name that failed to open") << true << MakeImage(3'200'000);
}

void TSaveTest::changedImageIsRefused()
{
    QFETCH(bool, failedOpenFirst);
    QFETCH(QByteArray, replacement);

    TWindowFixture window;
    QString image = window.open(QStringLiteral("image.bin"), MakeImage(3'200'000));
    window.form->RadioButton1->click();
    if (failedOpenFirst) {
        image = window.path(QStringLiteral("typed.bin"));
        // openPath goes through the open path without a file dialog; the failure box appears, but
        // imageAccepted stays true, so Save can still be clicked.
        window.openPath(image); // does not exist yet: the error box, Save stays enabled
        QVERIFY(window.imageAccepted());
    }
    // Writing the replacement after the check is what the save must notice when it reads the image
    // again.
    WriteFileOrFail(image, replacement);
    const QString output = window.path(QStringLiteral("out.bin"));
    window.save(output);

    QStringList expected{"Do You Want To Change?",
                         QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(image)};
    if (failedOpenFirst)
        expected.prepend(QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(image));
    QCOMPARE(window.dialogs.messageTexts(), expected);
    // The refusal comes before anything is written, so no output file exists.
    QVERIFY(!QFileInfo::exists(output));
    // The window stays as it was, so the user can open the image again and save.
    QVERIFY(window.imageAccepted());
    QVERIFY(window.form->RadioButton1->isChecked());
    // Nothing was lost on the refusal: MOLVEN, staged by RadioButton1, is still in the staging
    // file.
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::MOLVEN));

    const QByteArray reopened = MakeImage(3'300'000);
    // Opening a new image replaces the changed one; the save then succeeds with the skin that was
    // staged before.
    window.open(QStringLiteral("image.bin"), reopened);
    window.save(output);
    QCOMPARE(window.dialogs.messageTexts().last(), QStringLiteral("Success!!"));
    // FirstDifference compares two byte arrays in memory the way FileDifference compares a file
    // with bytes: empty means equal.
    QCOMPARE(FirstDifference(*ReadFileBytes(output), ExpectedPatchedImage(reopened, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
}

void TSaveTest::confirmationSaysWhatWillHappen_data()
{
    // size is the image length, details the exact informative text of the confirmation, and
    // defaultButton the button Enter gives.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("defaultButton");

    // An image that ends exactly at the skin region's end needs no padding, so Yes is the default.
    QTest::newRow("image as long as the region's end")
        << qint64(3'080'192)
        << "Image: image.bin, 3,080,192 bytes\nIts skin now: no skin found in the skin region\nSkin to be written: QIRN"
        << int(QMessageBox::Yes);
    // One byte short of 3,080,192: the warning says the copy is padded up to 3,080,192 bytes, and
    // the default turns to No.
    QTest::newRow("image that ends before the region's end")
        << qint64(3'080'191)
        << "Image: image.bin, 3,080,191 bytes\nIts skin now: no skin found in the skin region\nSkin to be written: QIRN\n"
           "Warning: this image ends before the end of the skin region. The copy will be padded with zero bytes to "
           "3,080,192 bytes."
        << int(QMessageBox::No);
    // Above the 4,200,000-byte limit the save will be refused, which the confirmation warns about,
    // again defaulting to No.
    QTest::newRow("image too large to be saved")
        << qint64(4'300'000)
        << "Image: image.bin, 4,300,000 bytes\nIts skin now: no skin found in the skin region\nSkin to be written: QIRN\n"
           "Warning: this image is 4,300,000 bytes long; at most 4,200,000 bytes can be saved, so the save will be "
           "refused."
        << int(QMessageBox::No);
}

void TSaveTest::confirmationSaysWhatWillHappen()
{
    QFETCH(qint64, size);
    QFETCH(QString, details);
    QFETCH(int, defaultButton);

    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(size));
    window.form->RadioButton2->click();
    window.save(window.path(QStringLiteral("out.bin")));

    const TMessage &confirm = window.dialogs.messages.first();
    QCOMPARE(confirm.caption, QStringLiteral("Confirm"));
    QCOMPARE(confirm.text, QStringLiteral("Do You Want To Change?"));
    QCOMPARE(confirm.informativeText, details);
    QCOMPARE(int(confirm.defaultButton), defaultButton);
    // Escape always answers Cancel, whatever the default button is.
    QCOMPARE(confirm.escapeButton, QMessageBox::Cancel);
    // Yes still saves as always, padded or not; a too large image is refused at the save.
    if (size > 4'200'000) {
        QCOMPARE(window.dialogs.messageTexts().last(),
                 QStringLiteral("The image \"%1\" is 4,300,000 bytes long; at most 4,200,000 bytes can be saved.")
                     .arg(window.path(QStringLiteral("image.bin"))));
        QVERIFY(!QFileInfo::exists(window.path(QStringLiteral("out.bin"))));
        return;
    }
    QCOMPARE(window.dialogs.messageTexts().last(), QStringLiteral("Success!!"));
    // The output is never shorter than 3,080,192 bytes; a 3,080,191-byte image gives a
    // 3,080,192-byte file and a 3,080,192-byte one keeps its length.
    QCOMPARE(ReadFileBytes(window.path(QStringLiteral("out.bin")))->size(), std::max<qint64>(size, 3'080'192));
}

namespace {

// Things another program, or the user, can do while one of the save's dialogs is still open.
enum class TMeanwhile {
    HandOverAnImage,     // another start of the program hands over B.bin
    // A hand-over of a path that does not exist.
    HandOverAMissingFile,
    DropAnImage,         // B.bin dropped on the window
    StageAnotherSkin,    // another program writes the staging file
    RewriteTheImage,     // another program rewrites the image A.bin
};

// Which of the save's dialogs is open when the event happens: the confirmation box or the save
// file dialog.
enum class TWhen { Confirmation, SaveDialog };

} // namespace

void TSaveTest::whileADialogIsOpen_data()
{
    QTest::addColumn<TMeanwhile>("meanwhile");
    QTest::addColumn<TWhen>("when");
    // outcome is the main text of the second box, with %A replaced by A.bin's path and %S by the
    // staging file's path.
    QTest::addColumn<QString>("outcome");       // the box after the save dialog: %A, %S
    // afterwards lists the boxes that appear after the save has ended, with %M replaced by the
    // missing file's path.
    QTest::addColumn<QStringList>("afterwards"); // boxes once the save is done; %M the missing file
    QTest::addColumn<QString>("fileButton");    // File's caption at the end

    const QString success = QStringLiteral("Success!!");
    // A hand-over does not change the save in progress: A is saved and B is opened only once the
    // save is over.
    QTest::newRow("hand-over during the confirmation")
        << TMeanwhile::HandOverAnImage << TWhen::Confirmation << success << QStringList() << "B.bin";
    QTest::newRow("hand-over during the save dialog")
        << TMeanwhile::HandOverAnImage << TWhen::SaveDialog << success << QStringList() << "B.bin";
    QTest::newRow("hand-over of a missing file during the confirmation")
        << TMeanwhile::HandOverAMissingFile << TWhen::Confirmation << success
        << QStringList{"Cannot open file \"%M\". No such file or directory."} << "missing.bin";
    QTest::newRow("drop during the save dialog")
        << TMeanwhile::DropAnImage << TWhen::SaveDialog << success << QStringList() << "B.bin";
    // A skin staged after the Yes is refused, because the staging file then differs from what the
    // confirmation showed.
    QTest::newRow("another skin staged during the save dialog")
        << TMeanwhile::StageAnotherSkin << TWhen::SaveDialog
        << "The staged skin \"%S\" has changed since the save was confirmed. Save again." << QStringList() << "A.bin";
    // A.bin is rewritten to a shorter image after it was checked, so the save refuses it as
    // changed.
    QTest::newRow("image rewritten during the save dialog")
        << TMeanwhile::RewriteTheImage << TWhen::SaveDialog
        << "The image \"%A\" has changed since it was checked. Open it again." << QStringList() << "A.bin";
}

void TSaveTest::whileADialogIsOpen()
{
    QFETCH(TMeanwhile, meanwhile);
    QFETCH(TWhen, when);
    QFETCH(QString, outcome);
    QFETCH(QStringList, afterwards);
    QFETCH(QString, fileButton);

    TWindowFixture window;
    // A is 4,000,000 bytes, so its confirmation has no padding warning; B is 1,000,000 bytes and
    // would draw one if it took A's place before the box.
    const QByteArray a = MakeImage(4'000'000);
    const QString imageA = window.open(QStringLiteral("A.bin"), a);
    const QString imageB = window.path(QStringLiteral("B.bin"));
    WriteFileOrFail(imageB, MakeImage(1'000'000));
    const QString missing = window.path(QStringLiteral("missing.bin"));
    const QString output = window.path(QStringLiteral("out.bin"));

    const auto happen = [&] {
        switch (meanwhile) {
        case TMeanwhile::HandOverAnImage: window.form->OpenFile(imageB); break;
        case TMeanwhile::HandOverAMissingFile: window.form->OpenFile(missing); break;
        // A drop is sent as a drag-enter event and then a drop event, the order in which a real
        // drag reaches the window.
        case TMeanwhile::DropAnImage: {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(imageB)});
            QDragEnterEvent enter(QPoint(150, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.form.get(), &enter);
            QDropEvent drop(QPointF(150, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.form.get(), &drop);
            break;
        }
        case TMeanwhile::StageAnotherSkin: StageSkin(TSkin::MOLVEN); break;
        case TMeanwhile::RewriteTheImage: WriteFileOrFail(imageA, MakeImage(1'000'000)); break;
        }
    };
    bool happened = false;
    // The hooks can fire for more than one box or dialog, the success box included; std::exchange
    // sets happened and returns its old value, so happen runs only on the first call.
    const auto once = [&] {
        if (!std::exchange(happened, true))
            happen();
    };
    if (when == TWhen::Confirmation)
        window.dialogs.whileMessageOpen = [&](const TMessage &) { once(); };
    else
        window.dialogs.whileFileDialogOpen = [&](const TFileDialog &dialog) {
            // Only the save dialog triggers the event, not a file dialog that some other step
            // might show.
            if (dialog.kind == TFileDialog::Kind::Save)
                once();
        };
    window.save(output);
    // The hooks capture this function's locals by reference, so they are cleared before anything
    // else can show a box, such as the missing-file error that comes later.
    window.dialogs.whileMessageOpen = nullptr;
    window.dialogs.whileFileDialogOpen = nullptr;
    QVERIFY(happened);

    // The box named A, 4,000,000 bytes, without a padding warning, and that is what a Yes wrote.
    QCOMPARE(window.dialogs.messages.first().informativeText,
             QStringLiteral("Image: A.bin, 4,000,000 bytes\nIts skin now: no skin found in the skin region\n"
                            "Skin to be written: PELUXA"));
    outcome.replace(QStringLiteral("%A"), imageA).replace(QStringLiteral("%S"), StagingFilePath());
    // value(1) gives an empty string when there is no second box, so a missing box fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(window.dialogs.messageTexts().value(1), outcome);
    if (outcome == QStringLiteral("Success!!"))
        QCOMPARE(FileDifference(output, ExpectedPatchedImage(a, EmbeddedPayload(TSkin::PELUXA))), QString());
    else
        QVERIFY2(!QFileInfo::exists(output), "a refused save wrote its output");

    // What came meanwhile is opened once the save is over, as File would open it.
    QTRY_COMPARE(window.form->BitBtn5->text(), fileButton);
    QStringList expected{"Do You Want To Change?", outcome};
    // text is a copy of each entry, so replacing %M does not change afterwards.
    for (QString text : afterwards)
        expected << text.replace(QStringLiteral("%M"), missing);
    QCOMPARE(window.dialogs.messageTexts(), expected);
}

void TSaveTest::savingOverTheImageKeepsTheWindowTrue()
{
    TWindowFixture window;
    const QByteArray original = MakeImage(3'300'000);
    const QString image = window.open(QStringLiteral("image.bin"), original);
    window.form->RadioButton2->click();
    // The output is the image file itself, so the window's record of that image must follow the
    // new content.
    window.save(image);
    QCOMPARE(window.dialogs.messageTexts().last(), QStringLiteral("Success!!"));
    // File's tooltip ends with the skin the image now holds, which shows the window read back what
    // it wrote.
    QVERIFY2(window.form->BitBtn5->toolTip().endsWith(QStringLiteral("\nSkin: QIRN")),
             qPrintable(window.form->BitBtn5->toolTip()));

    // Saving again at once works, and the confirmation tells the skin the image has now.
    window.form->RadioButton4->click();
    window.save(image);
    QCOMPARE(window.dialogs.messageTexts(),
             (QStringList{"Do You Want To Change?", "Success!!", "Do You Want To Change?", "Success!!"}));
    // The third box is the second confirmation, which now reports QIRN as the image's current
    // skin.
    QCOMPARE(window.dialogs.messages[2].informativeText,
             QStringLiteral("Image: image.bin, 3,300,000 bytes\nIts skin now: QIRN\nSkin to be written: TESSARINE"));
    QCOMPARE(FileDifference(image, ExpectedPatchedImage(original, EmbeddedPayload(TSkin::TESSARINE))), QString());
    QVERIFY(window.form->BitBtn5->toolTip().endsWith(QStringLiteral("\nSkin: TESSARINE")));

    // Through a link to it: "Success!!" says which file the name led to, the image itself.
    const QString link = window.path(QStringLiteral("link.bin"));
    // QFile::link makes a symbolic link to the image, so saving to the link writes the image
    // itself.
    QVERIFY(QFile::link(image, link));
    window.form->RadioButton1->click();
    window.save(link);
    QCOMPARE(window.dialogs.messageTexts().last(), QStringLiteral("Success!!"));
    // The success box names both the link and the file it leads to; only its start is compared,
    // since the digest after it changes with the skin.
    QVERIFY2(window.dialogs.messages.last().informativeText.startsWith(
                 QStringLiteral("Saved to: %1 (a link to %2)\nSize: 3,300,000 bytes\nSkin written: MOLVEN\n").arg(link, image)),
             qPrintable(window.dialogs.messages.last().informativeText));
    QCOMPARE(FileDifference(image, ExpectedPatchedImage(original, EmbeddedPayload(TSkin::MOLVEN))), QString());
    // The link is still a link after the save, so the write went through it and did not replace it
    // with a plain file.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(window.form->BitBtn5->toolTip().endsWith(QStringLiteral("\nSkin: MOLVEN")));
}

namespace {

// Answers the next modal dialog of type T once it shows, from the event loop that runs it.
// An answer only records what it sees and answers: the checks run once the click that
// showed the dialog has returned, so a failing check can never leave a dialog open.
template <class T>
void AnswerWhenShown(QObject *context, std::function<void(T *)> answer)
{
    // The timer is a child of context, so it is deleted with it if the dialog never shows.
    auto *poll = new QTimer(context);
    poll->setInterval(10);
    // A modal dialog runs its own event loop, and the timer fires inside it; the slot waits for a
    // visible dialog of type T as the active modal widget.
    QObject::connect(poll, &QTimer::timeout, context, [poll, answer] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The timer is stopped and scheduled for deletion before answer runs, because the answer
        // may click something that starts the next dialog's event loop inside this slot, and the
        // timer must not fire again meanwhile.
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start();
}

// A message box as it was shown.
struct TSeenBox
{
    QString title;
    QString text;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Buttons are kept by text and sorted, so the order in which the platform lays them out does
    // not matter.
    QStringList buttons;   // their texts
    QString defaultButton; // its text
    // The box's width in pixels when it was seen.
    int width = 0;
    Qt::TextInteractionFlags detailsFlags;
    QString copied; // what Ctrl+C on the selected details put on the clipboard
};

TSeenBox Seen(QMessageBox *box)
{
    // Button texts, the default button, the label flags and the copied text are filled in below.
    TSeenBox seen{box->windowTitle(), box->text(), box->informativeText(), box->icon(), {}, {}, box->width(), {}, {}};
    for (QAbstractButton *button : box->buttons())
        seen.buttons.append(button->text());
    seen.buttons.sort();
    // A box may have no default button; the field then stays empty.
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text();
    // QMessageBox gives its informative label this object name; a box without details has no such
    // label, and copied stays empty.
    if (auto *details = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        seen.detailsFlags = details->textInteractionFlags();
        // The clipboard is cleared first, so text left there by an earlier copy cannot pass as
        // this copy.
        QApplication::clipboard()->clear();
        // The whole text is selected before Ctrl+C, the way a user would select the details to
        // copy them.
        details->setSelection(0, int(details->text().size()));
        QTest::keyClick(details, Qt::Key_C, Qt::ControlModifier);
        seen.copied = QApplication::clipboard()->text();
    }
    return seen;
}

// Closes any modal dialog that nobody answered within five seconds and remembers its title,
// so that a test whose expected dialog never came, or came in another order, fails instead
// of waiting for ever.
class TModalWatchdog
{
public:
    explicit TModalWatchdog(QObject *context)
    {
        // The watchdog checks every 100 ms; five seconds without a change of modal widget counts
        // as nobody answering.
        m_poll.setInterval(100);
        QObject::connect(&m_poll, &QTimer::timeout, context, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A new modal widget, or none, restarts the clock, so the five seconds count only for
            // one dialog showing without a break.
            if (modal != m_watched) {
                m_watched = modal;
                m_since.start();
                return;
            }
            // The null check keeps the clock from closing anything while no modal widget is shown.
            if (modal && m_since.elapsed() > 5000) {
                // The title is recorded before closing, and tests compare closed with an empty
                // list to prove every dialog was answered by its test.
                closed.append(modal->windowTitle());
                modal->close();
            }
        });
        m_poll.start();
    }
    QStringList closed;

private:
    // The timer is a member, so polling ends when the watchdog goes out of scope at the end of its
    // test.
    QTimer m_poll;
    QWidget *m_watched = nullptr;
    QElapsedTimer m_since;
};

void TypeAndAccept(QFileDialog *dialog, const QString &path)
{
    // fileNameEdit is the name box of Qt's own file dialog; the path is typed into it as a user
    // would.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    // accept is queued so it runs after the current timer slot returns, from the dialog's own
    // event loop.
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

} // namespace

void TSaveTest::imageBytesAreNotKeptInMemory()
{
    // An open image costs the window its record, not its 4 MB: neither once it is checked,
    // nor once a save has read it again and written the copy.
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(4'000'000));
    QVERIFY(window.imageAccepted());
    // ResidentPages counts the pages of a buffer held in memory; zero after the check means the
    // image was not left in ImageBuffer.
    QCOMPARE(ResidentPages(ImageBuffer, ImageBufferSize), 0);
    window.save(window.path(QStringLiteral("patched.bin")));
    QCOMPARE(window.dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    // After the save has read the image again and written the copy, neither buffer holds any pages
    // in memory.
    QCOMPARE(ResidentPages(ImageBuffer, ImageBufferSize), 0);
    QCOMPARE(ResidentPages(SkinBuffer, SkinBufferSize), 0);
}

void TSaveTest::boxShowsExactWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");

    // This row has no details, so only the main text and its copy are checked.
    QTest::newRow("an open failure")
        << ErrorBoxText(TReskinError::CannotOpen(QStringLiteral("/media/stick/my receiver.bin"), ENOENT).message())
        << QString();
    // ErrorBoxText builds the details from a file name with spaces and the system's ENOSPC reason,
    // which must reach the box unchanged.
    QTest::newRow("a failure with details")
        << QStringLiteral("Stream write error.")
        << ErrorBoxText(FileDetails(QStringLiteral("/media/stick/fw 2.bin"), SystemReason(ENOSPC)));
    QTest::newRow("numbers and units")
        << QStringLiteral("Do You Want To Change?")
        << QStringLiteral("Image: a.bin, 4,000,000 bytes\nIts skin now: QIRN\nSkin to be written: MOLVEN");
    // A double space and a no-break space in a file name must show, and copy, exactly as given.
    QTest::newRow("odd spaces in a name stay as they are")
        << QStringLiteral("Success!!")
        << QStringLiteral("Saved to: /tmp/two  spaces\u00A0and a no-break one.bin\nSize: 1 byte");
    // HTML tags in a name must appear as typed and not turn into bold text.
    QTest::newRow("markup is text")
        << QStringLiteral("Do You Want To Change?")
        << QStringLiteral("Image: <b>bold</b>.bin, 100 bytes\nSkin to be written: QIRN");
}

void TSaveTest::boxShowsExactWords()
{
    // What the box shows, and what copying it gives back, is exactly what it was given: no
    // character of a system's reason or of a file name is swapped for another, and markup
    // in a name is shown as typed.
    QFETCH(QString, text);
    QFETCH(QString, details);
    TQtDialogRunner dialogs;
    TModalWatchdog watchdog(this);
    QString shownText, shownDetails, copiedText, copiedDetails;
    // The formats start as RichText, so if a label is never found the PlainText checks fail.
    Qt::TextFormat textFormat = Qt::RichText, detailsFormat = Qt::RichText;
    // Copies a label's whole text through the clipboard, as Seen does for the details.
    const auto copyOf = [](QLabel *label) {
        QApplication::clipboard()->clear();
        label->setSelection(0, int(label->text().size()));
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text();
    };
    AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            shownText = label->text();
            textFormat = label->textFormat();
            copiedText = copyOf(label);
        }
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            shownDetails = label->text();
            detailsFormat = label->textFormat();
            copiedDetails = copyOf(label);
        }
        // accept closes the box, so Show below returns.
        box->accept();
    });
    // Show runs the real box modally; the answer above reads it and closes it from the box's own
    // event loop.
    dialogs.Show(ConfirmationMessage(text, details), nullptr);
    // An empty list proves the answer closed the box, not the watchdog.
    QCOMPARE(watchdog.closed, QStringList());
    QCOMPARE(shownText, text);
    QCOMPARE(copiedText, text);
    QCOMPARE(textFormat, Qt::PlainText);
    // Shown details are compared even when empty, so a box given no details must show none.
    QCOMPARE(shownDetails, details);
    // An empty label has nothing to select and copy, so its copy and format are checked only when
    // there are details.
    if (!details.isEmpty()) {
        QCOMPARE(copiedDetails, details);
        QCOMPARE(detailsFormat, Qt::PlainText);
    }
}

void TSaveTest::endToEndWithRealDialogs()
{
    QTemporaryDir folder;
    const QByteArray image = MakeImage(3'400'000);
    const QString imagePath = folder.filePath(QStringLiteral("receiver.bin"));
    WriteFileOrFail(imagePath, image);

    // The real dialog runner shows Qt's own boxes and file dialogs instead of recording them.
    TQtDialogRunner dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TModalWatchdog watchdog(this);

    // Open the image.
    QFileDialog::AcceptMode openMode = QFileDialog::AcceptSave;
    QStringList openFilters;
    AnswerWhenShown<QFileDialog>(this, [&](QFileDialog *dialog) {
        openMode = dialog->acceptMode();
        openFilters = dialog->nameFilters();
        TypeAndAccept(dialog, imagePath);
    });
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    QCOMPARE(openMode, QFileDialog::AcceptOpen);
    QCOMPARE(openFilters, QStringList{"Firmware (*.bin)"});
    QCOMPARE(form.BitBtn5->text(), QStringLiteral("receiver.bin"));
    QVERIFY(form.Panel1->isEnabled() && form.SpeedButton1->isEnabled());

    // Choose a skin.
    QTest::mouseClick(form.RadioButton1, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(form.RadioButton1->isChecked());

    // Save: confirm, name the output without an extension, acknowledge.
    TSeenBox confirm;
    TSeenBox success;
    // Starts on the opposite mode, so the check proves the save dialog was set to save mode.
    QFileDialog::AcceptMode saveMode = QFileDialog::AcceptOpen;
    QString saveSuffix;
    // Each answer registers the answer for the next dialog before the click that shows it, because
    // that click does not return until the next dialog has closed.
    AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
        confirm = Seen(box);
        AnswerWhenShown<QFileDialog>(this, [&](QFileDialog *dialog) {
            saveMode = dialog->acceptMode();
            saveSuffix = dialog->defaultSuffix();
            AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *done) {
                success = Seen(done);
                done->accept();
            });
            // The name is typed without an extension; the default suffix "bin" makes it
            // reskinned.bin.
            TypeAndAccept(dialog, folder.filePath(QStringLiteral("reskinned")));
        });
        // If the box has no Yes button it is rejected, so the test fails on its checks instead of
        // waiting.
        if (QAbstractButton *yes = box->button(QMessageBox::Yes))
            yes->click();
        else
            box->reject();
    });
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);

    QCOMPARE(watchdog.closed, QStringList());
    QCOMPARE(confirm.title, QStringLiteral("Confirm"));
    QCOMPARE(confirm.text, QStringLiteral("Do You Want To Change?"));
    QCOMPARE(confirm.icon, QMessageBox::Question);
    QCOMPARE(confirm.buttons, (QStringList{"&No", "&Yes", "Cancel"}));
    // 3,400,000 bytes lies between the region's end and the size limit, so Yes is the default.
    QCOMPARE(confirm.defaultButton, QStringLiteral("&Yes"));
    QCOMPARE(confirm.details, QStringLiteral("Image: receiver.bin, 3,400,000 bytes\nIts skin now: no skin found "
                                             "in the skin region\nSkin to be written: MOLVEN"));
    QCOMPARE(saveMode, QFileDialog::AcceptSave);
    QCOMPARE(saveSuffix, QStringLiteral("bin"));
    QCOMPARE(success.title, QStringLiteral("Information"));
    QCOMPARE(success.text, QStringLiteral("Success!!"));
    QCOMPARE(success.icon, QMessageBox::Information);
    QCOMPARE(success.buttons, QStringList{"OK"});
    QVERIFY2(success.details.startsWith(QStringLiteral("Saved to: %1\nSize: 3,400,000 bytes\nSkin written: MOLVEN\n"
                                                       "SHA-256: ")
                                            .arg(folder.filePath(QStringLiteral("reskinned.bin")))),
             qPrintable(success.details));
    // The SHA-256 can be selected and copied, to compare it after copying the file.
    QCOMPARE(success.detailsFlags, Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Pasted, the words are the box's own.
    QCOMPARE(success.copied, success.details);
    QVERIFY(success.copied.contains(QString::fromLatin1(QCryptographicHash::hash(
        ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN)), QCryptographicHash::Sha256).toHex())));
    // Wide enough that the window manager shows "Information" in full.
    QVERIFY2(success.width >= MessageBoxWidthForCaption(QStringLiteral("Information")),
             qPrintable(QString::number(success.width)));
    QCOMPARE(FileDifference(folder.filePath(QStringLiteral("reskinned.bin")),
                            ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
    // The saved copy went to the new name; the image that was opened keeps its bytes.
    QCOMPARE(ReadFileBytes(imagePath), image);
}

void TSaveTest::realConfirmationOfAShortImage()
{
    TWindowFixture window;
    window.open(QStringLiteral("short.bin"), MakeImage(2'000'000));
    // The fixture's fake runner only records the window's confirmation; this real runner shows
    // that same message afterwards.
    TQtDialogRunner real;
    TModalWatchdog watchdog(this);

    // The window's own confirmation, shown by the real runner.
    window.dialogs.messageAnswers.push_back(QMessageBox::Cancel);
    window.form->SpeedButton1->click();
    const TMessage asked = window.dialogs.messages.last();

    TSeenBox seen;
    AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
        seen = Seen(box);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // Escape answers Cancel in the real box too, and Show returns that answer.
    QCOMPARE(real.Show(asked, window.form.get()), QMessageBox::Cancel);
    QCOMPARE(watchdog.closed, QStringList());
    // A 2,000,000-byte image ends before the region's end, so the real box defaults to No.
    QCOMPARE(seen.defaultButton, QStringLiteral("&No"));
    QVERIFY2(seen.details.endsWith(QStringLiteral("The copy will be padded with zero bytes to 3,080,192 bytes.")),
             qPrintable(seen.details));
}

void TSaveTest::realErrorBox()
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("missing.bin"));
    TQtDialogRunner dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TModalWatchdog watchdog(this);

    TSeenBox error;
    // The open dialog's answer registers the error box's answer first, since accepting the dialog
    // with a missing path shows the box before the click returns.
    AnswerWhenShown<QFileDialog>(this, [&](QFileDialog *dialog) {
        AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
            error = Seen(box);
            // Escape closes it; the window stays usable.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        TypeAndAccept(dialog, missing);
    });
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);

    QCOMPARE(watchdog.closed, QStringList());
    QCOMPARE(error.title, QStringLiteral("Travenor_GUI"));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.buttons, QStringList{"OK"});
    // The real box shows the same failure text the fake runner records in the other tests.
    QCOMPARE(error.text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
    QVERIFY(form.isVisible());
    // File's caption names the file even though opening it failed, as saveAfterFailedOpenFailsToo
    // relies on.
    QCOMPARE(form.BitBtn5->text(), QStringLiteral("missing.bin"));
}


// QTEST_MAIN creates the application and runs every test slot; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TSaveTest)
#include "tst_save.moc"
