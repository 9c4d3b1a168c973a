// Saving from the window: the confirmation, the save dialog, the message that ends it, and
// one whole road through the real Qt dialogs.

#include "ImageLayout.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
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
    window.save(output);

    QCOMPARE(window.dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    // "Success!!" says what was done. The digest is worked out here from the bytes the file
    // must hold, not taken from the program.
    const QByteArray digest = QCryptographicHash::hash(
        ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE)), QCryptographicHash::Sha256);
    QCOMPARE(window.dialogs.messages[1].informativeText,
             QStringLiteral("Saved to: %1\nSize: 3,300,000 bytes\nSkin written: TESSARINE\nSHA-256: %2")
                 .arg(output, QString::fromLatin1(digest.toHex())));
    QCOMPARE(QCryptographicHash::hash(*ReadFileBytes(output), QCryptographicHash::Sha256), digest);
    QCOMPARE(window.dialogs.messages[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(window.dialogs.messages[1].caption, QStringLiteral("Information"));
    const TFileDialog &saveDialog = window.dialogs.fileDialogs.last();
    QCOMPARE(saveDialog.kind, TFileDialog::Kind::Save);
    QCOMPARE(saveDialog.DefaultExt, QStringLiteral("bin"));
    QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE))), QString());

    // The save changes nothing in the window, and the staging file stays.
    QVERIFY(window.imageAccepted());
    QVERIFY(window.form->RadioButton4->isChecked());
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image1"));
    QCOMPARE(StagedBytes(), EmbeddedPayload(TSkin::TESSARINE));

    // A second save to another name gives the same file; the dialog starts from the last name.
    const QString second = window.path(QStringLiteral("again.bin"));
    window.save(second);
    QCOMPARE(window.dialogs.fileDialogs.last().FileName, output);
    QCOMPARE(FileDifference(second, *ReadFileBytes(output)), QString());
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
    window.save(window.path(QStringLiteral("out.bin")));
    QCOMPARE(FileDifference(window.path(QStringLiteral("out.bin")), ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
}

void TSaveTest::failedSaveShowsErrorAndLeavesNoFile()
{
    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(3'200'000));
    DeleteStagingFile();
    window.save(window.path(QStringLiteral("out.bin")));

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
    window.save(window.path(QStringLiteral("out.bin")));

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
    window.save(output);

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
    window.save(output);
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
    window.save(window.path(QStringLiteral("out.bin")));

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


namespace {

// Answers the next modal dialog of type T once it shows, from the event loop that runs it.
// An answer only records what it sees and answers: the checks run once the click that
// showed the dialog has returned, so a failing check can never leave a dialog open.
template <class T>
void AnswerWhenShown(QObject *context, std::function<void(T *)> answer)
{
    auto *poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, context, [poll, answer] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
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
    QStringList buttons;   // their texts
    QString defaultButton; // its text
    int width = 0;
};

TSeenBox Seen(QMessageBox *box)
{
    TSeenBox seen{box->windowTitle(), box->text(), box->informativeText(), box->icon(), {}, {}, box->width()};
    for (QAbstractButton *button : box->buttons())
        seen.buttons.append(button->text());
    seen.buttons.sort();
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text();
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
        m_poll.setInterval(100);
        QObject::connect(&m_poll, &QTimer::timeout, context, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal != m_watched) {
                m_watched = modal;
                m_since.start();
                return;
            }
            if (modal && m_since.elapsed() > 5000) {
                closed.append(modal->windowTitle());
                modal->close();
            }
        });
        m_poll.start();
    }
    QStringList closed;

private:
    QTimer m_poll;
    QWidget *m_watched = nullptr;
    QElapsedTimer m_since;
};

void TypeAndAccept(QFileDialog *dialog, const QString &path)
{
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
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
    QFileDialog::AcceptMode saveMode = QFileDialog::AcceptOpen;
    QString saveSuffix;
    AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *box) {
        confirm = Seen(box);
        AnswerWhenShown<QFileDialog>(this, [&](QFileDialog *dialog) {
            saveMode = dialog->acceptMode();
            saveSuffix = dialog->defaultSuffix();
            AnswerWhenShown<QMessageBox>(this, [&](QMessageBox *done) {
                success = Seen(done);
                done->accept();
            });
            TypeAndAccept(dialog, folder.filePath(QStringLiteral("reskinned")));
        });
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
    QCOMPARE(confirm.defaultButton, QStringLiteral("&Yes"));
    QCOMPARE(confirm.details, QStringLiteral("Image: receiver.bin, 3,400,000 bytes\nIts skin now: no skin found in the "
                                             "skin region\nSkin to be written: MOLVEN"));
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
    // Wide enough that the window manager shows "Information" in full.
    QVERIFY2(success.width >= MessageBoxWidthForCaption(QStringLiteral("Information")),
             qPrintable(QString::number(success.width)));
    QCOMPARE(FileDifference(folder.filePath(QStringLiteral("reskinned.bin")),
                            ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
    QCOMPARE(ReadFileBytes(imagePath), image);
}

void TSaveTest::realConfirmationOfAShortImage()
{
    TWindowFixture window;
    window.open(QStringLiteral("short.bin"), MakeImage(2'000'000));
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
    QCOMPARE(real.Show(asked, window.form.get()), QMessageBox::Cancel);
    QCOMPARE(watchdog.closed, QStringList());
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
    QCOMPARE(error.text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
    QVERIFY(form.isVisible());
    QCOMPARE(form.BitBtn5->text(), QStringLiteral("missing.bin"));
}

QTEST_MAIN(TSaveTest)
#include "tst_save.moc"
