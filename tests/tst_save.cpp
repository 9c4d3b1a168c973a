// Saving from the window: the confirmation, the save dialog, the message that ends it, and
// one whole road through the real Qt dialogs.

#include "ImageLayout.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

class TSaveTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { DeleteStagingFile(); }

    void savesThePatchedImage();
    void declined_data();
    void declined();
    void stagedContentWinsOverCheckedButton();
    void failedSaveShowsErrorAndLeavesNoFile();
    void saveAfterFailedOpenFailsToo();
    void changedImageIsRefused_data();
    void changedImageIsRefused();
    void confirmationSaysWhatWillHappen_data();
    void confirmationSaysWhatWillHappen();
    void successSaysWhatWasDone();

    void endToEndWithRealDialogs();
    void realConfirmationOfAShortImage();
    void realErrorBox();
};

void TSaveTest::savesThePatchedImage()
{
    TWindowFixture window;
    const QByteArray image = MakeImage(3'300'000);
    window.open(QStringLiteral("image.bin"), image);
    window.form->RadioButton4->click();
    const QString output = window.path(QStringLiteral("patched.bin"));
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(output);
    window.form->SpeedButton1->click();

    QCOMPARE(window.dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    QCOMPARE(window.dialogs.messages[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(window.dialogs.messages[1].caption, QStringLiteral("Information"));
    const TFileDialog &saveDialog = window.dialogs.fileDialogs.last();
    QCOMPARE(saveDialog.kind, TFileDialog::Kind::Save);
    QCOMPARE(saveDialog.DefaultExt, QStringLiteral("bin"));
    QVERIFY(ReadFileBytes(output) == ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE)));

    // The save changes nothing in the window, and the staging file stays.
    QVERIFY(window.imageAccepted());
    QVERIFY(window.form->RadioButton4->isChecked());
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image1"));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::TESSARINE));

    // A second save to another name gives the same file; the dialog starts from the last name.
    const QString second = window.path(QStringLiteral("again.bin"));
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(second);
    window.form->SpeedButton1->click();
    QCOMPARE(window.dialogs.fileDialogs.last().FileName, output);
    QVERIFY(ReadFileBytes(second) == ReadFileBytes(output));
}

void TSaveTest::declined_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("dialogConfirmed");

    QTest::newRow("No") << int(QMessageBox::No) << true;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << true;
    QTest::newRow("save dialog cancelled") << int(QMessageBox::Yes) << false;
}

void TSaveTest::declined()
{
    QFETCH(int, answer);
    QFETCH(bool, dialogConfirmed);

    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    const QStringList before = FolderEntries(window.folder.path());
    window.dialogs.messageAnswers.push_back(static_cast<QMessageBox::StandardButton>(answer));
    window.dialogs.fileAnswers.push_back(dialogConfirmed ? std::optional(window.path(QStringLiteral("out.bin")))
                                                         : std::nullopt);
    window.form->SpeedButton1->click();

    QCOMPARE(window.dialogs.messageTexts(), QStringList{"Do You Want To Change?"});
    QCOMPARE(window.dialogs.fileDialogs.size(), answer == QMessageBox::Yes ? 2 : 1);
    QCOMPARE(FolderEntries(window.folder.path()), before);
}

void TSaveTest::stagedContentWinsOverCheckedButton()
{
    TWindowFixture window;
    const QByteArray image = MakeImage(3'080'192);
    window.open(QStringLiteral("image.bin"), image);
    window.form->RadioButton2->click();
    StageSkin(TSkin::MOLVEN); // behind the window's back
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(window.path(QStringLiteral("out.bin")));
    window.form->SpeedButton1->click();
    QVERIFY(ReadFileBytes(window.path(QStringLiteral("out.bin")))
            == ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN)));
}

void TSaveTest::failedSaveShowsErrorAndLeavesNoFile()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(3'200'000));
    DeleteStagingFile();
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(window.path(QStringLiteral("out.bin")));
    window.form->SpeedButton1->click();

    QCOMPARE(window.dialogs.messageTexts(),
             (QStringList{"Do You Want To Change?",
                          QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(StagingFilePath())}));
    QCOMPARE(window.dialogs.messages.last().icon, QMessageBox::Critical);
    QCOMPARE(FolderEntries(window.folder.path()), QStringList{"image.bin"});
    QVERIFY(window.imageAccepted());
}

void TSaveTest::saveAfterFailedOpenFailsToo()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    const QString missing = window.path(QStringLiteral("gone.bin"));
    window.openPath(missing);
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(window.path(QStringLiteral("out.bin")));
    window.form->SpeedButton1->click();

    const QString failure = QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing);
    QCOMPARE(window.dialogs.messageTexts(), (QStringList{failure, "Do You Want To Change?", failure}));
    QCOMPARE(FolderEntries(window.folder.path()), QStringList{"image.bin"});
}

void TSaveTest::changedImageIsRefused_data()
{
    QTest::addColumn<bool>("failedOpenFirst");
    QTest::addColumn<QByteArray>("replacement");
    QTest::newRow("image cut after it was opened") << false << MakeImage(100'000);
    QTest::newRow("image emptied") << false << QByteArray();
    QTest::newRow("a text file appears under a name that failed to open") << true << QByteArray("notes\n");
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
        window.openPath(image); // does not exist yet: the error box, Save stays enabled
        QVERIFY(window.imageAccepted());
    }
    WriteFileOrFail(image, replacement);
    const QString output = window.path(QStringLiteral("out.bin"));
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(output);
    window.form->SpeedButton1->click();

    QStringList expected{"Do You Want To Change?",
                         QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(image)};
    if (failedOpenFirst)
        expected.prepend(QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(image));
    QCOMPARE(window.dialogs.messageTexts(), expected);
    QVERIFY(!QFileInfo::exists(output));
    // The window stays as it was, so the user can open the image again and save.
    QVERIFY(window.imageAccepted());
    QVERIFY(window.form->RadioButton1->isChecked());
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::MOLVEN));

    const QByteArray reopened = MakeImage(3'300'000);
    window.open(QStringLiteral("image.bin"), reopened);
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(output);
    window.form->SpeedButton1->click();
    QCOMPARE(window.dialogs.messageTexts().last(), QStringLiteral("Success!!"));
    QCOMPARE(FirstDifference(*ReadFileBytes(output), ExpectedPatchedImage(reopened, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
}

void TSaveTest::confirmationSaysWhatWillHappen_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("defaultButton");

    QTest::newRow("image as long as the region's end")
        << qint64(3'080'192)
        << "Image: image.bin, 3,080,192 bytes\nIts skin now: no skin found in the skin region\nSkin to be written: QIRN"
        << int(QMessageBox::Yes);
    QTest::newRow("image that ends before the region's end")
        << qint64(3'080'191)
        << "Image: image.bin, 3,080,191 bytes\nIts skin now: no skin found in the skin region\nSkin to be written: QIRN\n"
           "Warning: this image ends before the end of the skin region. The copy will be padded with zero bytes to "
           "3,080,192 bytes."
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
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(window.path(QStringLiteral("out.bin")));
    window.form->SpeedButton1->click();

    const TMessage &confirm = window.dialogs.messages.first();
    QCOMPARE(confirm.caption, QStringLiteral("Confirm"));
    QCOMPARE(confirm.text, QStringLiteral("Do You Want To Change?"));
    QCOMPARE(confirm.informativeText, details);
    QCOMPARE(int(confirm.defaultButton), defaultButton);
    QCOMPARE(confirm.escapeButton, QMessageBox::Cancel);
    // Yes still saves as always, padded or not.
    QCOMPARE(window.dialogs.messageTexts().last(), QStringLiteral("Success!!"));
    QCOMPARE(ReadFileBytes(window.path(QStringLiteral("out.bin")))->size(), std::max<qint64>(size, 3'080'192));
}

void TSaveTest::successSaysWhatWasDone()
{
    TWindowFixture window;
    const QByteArray image = MakeImage(3'300'000);
    window.open(QStringLiteral("image.bin"), image);
    window.form->RadioButton4->click();
    const QString output = window.path(QStringLiteral("patched.bin"));
    window.dialogs.messageAnswers.push_back(QMessageBox::Yes);
    window.dialogs.fileAnswers.push_back(output);
    window.form->SpeedButton1->click();

    // Worked out here from the bytes the file must hold, not taken from the program.
    const QByteArray digest = QCryptographicHash::hash(
        ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE)), QCryptographicHash::Sha256);
    const TMessage &done = window.dialogs.messages.last();
    QCOMPARE(done.caption, QStringLiteral("Information"));
    QCOMPARE(done.text, QStringLiteral("Success!!"));
    QCOMPARE(done.informativeText, QStringLiteral("Saved to: %1\nSize: 3,300,000 bytes\nSkin written: TESSARINE\n"
                                                  "SHA-256: %2")
                                       .arg(output, QString::fromLatin1(digest.toHex())));
    QCOMPARE(QCryptographicHash::hash(*ReadFileBytes(output), QCryptographicHash::Sha256), digest);
}

namespace {

// Answers the next modal dialog of type T once it shows, from the event loop that runs it.
template <class T>
void AnswerWhenShown(QObject *context, std::function<void(T *)> answer, QStringList *seen)
{
    auto *poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, context, [poll, answer, seen] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        if (seen)
            seen->append(dialog->windowTitle());
        answer(dialog);
    });
    poll->start();
}

void TypeAndAccept(QFileDialog *dialog, const QString &path)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

} // namespace

void TSaveTest::endToEndWithRealDialogs()
{
    QTemporaryDir folder;
    const QByteArray image = MakeImage(3'400'000);
    const QString imagePath = folder.filePath(QStringLiteral("receiver.bin"));
    WriteFileOrFail(imagePath, image);

    TQtDialogRunner dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Open the image.
    bool openAnswered = false;
    AnswerWhenShown<QFileDialog>(this, [&](QFileDialog *dialog) {
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->nameFilters(), QStringList{"Firmware (*.bin)"});
        openAnswered = true;
        TypeAndAccept(dialog, imagePath);
    }, nullptr);
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);
    QVERIFY(openAnswered);
    QCOMPARE(form.BitBtn5->text(), QStringLiteral("receiver.bin"));
    QVERIFY(form.Panel1->isEnabled() && form.SpeedButton1->isEnabled());

    // Choose a skin.
    QTest::mouseClick(form.RadioButton1, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(form.RadioButton1->isChecked());

    // Save: confirm, name the output without an extension, acknowledge.
    QStringList boxes;
    QString confirmText;
    QString successText;
    QString confirmDetails;
    QString successDetails;
    int successWidth = 0;
    AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
        confirmText = box->text();
        confirmDetails = box->informativeText();
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
        QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("&No"));
        QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
        AnswerWhenShown<QFileDialog>(this, [&](QFileDialog *dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("bin"));
            AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *done) {
                successText = done->text();
                successDetails = done->informativeText();
                successWidth = done->width();
                QCOMPARE(done->icon(), QMessageBox::Information);
                QCOMPARE(done->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
                done->button(QMessageBox::Ok)->click();
            }, &boxes);
            TypeAndAccept(dialog, folder.filePath(QStringLiteral("reskinned")));
        }, nullptr);
        box->button(QMessageBox::Yes)->click();
    }, &boxes);
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);

    QCOMPARE(confirmText, QStringLiteral("Do You Want To Change?"));
    QCOMPARE(successText, QStringLiteral("Success!!"));
    QCOMPARE(boxes, (QStringList{"Confirm", "Information"}));
    QCOMPARE(confirmDetails, QStringLiteral("Image: receiver.bin, 3,400,000 bytes\nIts skin now: no skin found in the "
                                            "skin region\nSkin to be written: MOLVEN"));
    QVERIFY2(successDetails.startsWith(QStringLiteral("Saved to: %1\nSize: 3,400,000 bytes\nSkin written: MOLVEN\n"
                                                      "SHA-256: ")
                                           .arg(folder.filePath(QStringLiteral("reskinned.bin")))),
             qPrintable(successDetails));
    // Wide enough that the window manager shows "Information" in full.
    QVERIFY2(successWidth >= MessageBoxWidthForCaption(QStringLiteral("Information")),
             qPrintable(QString::number(successWidth)));
    QVERIFY(ReadFileBytes(folder.filePath(QStringLiteral("reskinned.bin")))
            == ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN)));
    QCOMPARE(ReadFileBytes(imagePath), image);
}

void TSaveTest::realConfirmationOfAShortImage()
{
    TWindowFixture window;
    window.open(QStringLiteral("short.bin"), MakeImage(2'000'000));
    TQtDialogRunner real;

    // The window's own confirmation, shown by the real runner.
    window.dialogs.messageAnswers.push_back(QMessageBox::Cancel);
    window.form->SpeedButton1->click();
    const TMessage asked = window.dialogs.messages.last();

    QString details;
    bool noIsDefault = false;
    AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
        details = box->informativeText();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Escape);
    }, nullptr);
    QCOMPARE(real.Show(asked, window.form.get()), QMessageBox::Cancel);
    QVERIFY(noIsDefault);
    QVERIFY2(details.endsWith(QStringLiteral("The copy will be padded with zero bytes to 3,080,192 bytes.")),
             qPrintable(details));
}

void TSaveTest::realErrorBox()
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("missing.bin"));
    TQtDialogRunner dialogs;
    TForm1 form(dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QString text;
    QStringList boxes;
    AnswerWhenShown<QFileDialog>(this, [&](QFileDialog *dialog) {
        AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
            text = box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QCOMPARE(box->buttons().size(), 1);
            // Escape closes it; the window stays usable.
            QTest::keyClick(box, Qt::Key_Escape);
        }, &boxes);
        TypeAndAccept(dialog, missing);
    }, nullptr);
    QTest::mouseClick(form.BitBtn5, Qt::LeftButton);

    QCOMPARE(boxes, QStringList{"Travenor_GUI"});
    QCOMPARE(text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
    QVERIFY(form.isVisible());
    QCOMPARE(form.BitBtn5->text(), QStringLiteral("missing.bin"));
}

QTEST_MAIN(TSaveTest)
#include "tst_save.moc"
