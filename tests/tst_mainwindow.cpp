// The main window: its layout, its look, how failures reach the user, and opening an image.

#include "ImageLayout.h"
#include "Program.h"
#include "StagingFile.h"
#include "TImage.h"
#include "WindowFixture.h"
#include "WindowFonts.h"

#include <QFontDatabase>
#include <QMovie>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QAccessible>
#include <QScopeGuard>
#include <QTranslator>
#include <QMimeData>
#include <QToolTip>
#include <QtTest>

#include <sys/stat.h>

// Each test builds its own TWindowFixture: the form, a folder for its files, and dialogs that
// record every file dialog and message box the form raises. Those dialogs answer from the
// fileAnswers and messageAnswers queues.
class TMainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void controls_data();
    void controls();
    void windowProperties();
    void previewsShowTheirSkins();
    void fonts();
    void tabOrder();
    void captionsFitTheirBoxes();
    void disabledPanelLooksEnabledAndTakesNoInput();
    void saveButtonIsGreyedWhileDisabled();
    void logoAnimates();

    void errorBoxText_data();
    void errorBoxText();
    void messageKinds();

    void opening_data();
    void opening();
    void cancelChangesNothing();
    void rejectionAfterAcceptance();
    void failedOpenAfterAcceptance();
    void openDialogRemembersPath();
    void fileFacts_data();
    void fileFacts();

    void shortcuts();
    void onlyTheCheckedSkinIsATabStop();
    void arrowKeysChooseSkins_data();
    void arrowKeysChooseSkins();
    void longFileNameCutInTheMiddle();
    void toolTipShowsMarkupAsText();
    void returnPressesFile_data();
    void returnPressesFile();
    void qtDialogsFollowTheLanguage();
    void accessibleNames_data();
    void accessibleNames();
    void drops_data();
    void drops();
    void openFileActsAsFile_data();
    void openFileActsAsFile();
};

// One row per control as the form builds it. At start only Image4 of the four previews is shown,
// Peluxa_GUI is checked, and Save and the skin panel are disabled.
void TMainWindowTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled"); // its own state; a panel's children follow the panel
    QTest::addColumn<bool>("checked");

    QTest::newRow("Image1") << "Image1" << "Form1" << QRect(48, 168, 201, 177) << "" << false << true << false;
    QTest::newRow("Image2") << "Image2" << "Form1" << QRect(48, 168, 201, 177) << "" << false << true << false;
    QTest::newRow("Image3") << "Image3" << "Form1" << QRect(48, 168, 201, 177) << "" << false << true << false;
    QTest::newRow("Image4") << "Image4" << "Form1" << QRect(48, 168, 201, 177) << "" << true << true << false;
    QTest::newRow("SpeedButton1") << "SpeedButton1" << "Form1" << QRect(8, 40, 289, 25) << "Save" << true << false << false;
    QTest::newRow("Panel1") << "Panel1" << "Form1" << QRect(8, 72, 289, 89) << "" << true << false << false;
    QTest::newRow("Image5") << "Image5" << "Panel1" << QRect(200, 56, 81, 25) << "" << true << true << false;
    QTest::newRow("RadioButton1") << "RadioButton1" << "Panel1" << QRect(8, 43, 97, 17) << "MOLVEN_GUI" << true << true << false;
    QTest::newRow("RadioButton2") << "RadioButton2" << "Panel1" << QRect(8, 27, 121, 17) << "QIRN_GUI" << true << true << false;
    QTest::newRow("RadioButton3") << "RadioButton3" << "Panel1" << QRect(8, 11, 169, 17) << "Peluxa_GUI" << true << true << true;
    QTest::newRow("RadioButton4") << "RadioButton4" << "Panel1" << QRect(8, 59, 89, 17) << "Tessarine_GUI" << true << true << false;
    QTest::newRow("BitBtn5") << "BitBtn5" << "Form1" << QRect(8, 8, 289, 25) << "File" << true << true << false;
}

void TMainWindowTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);

    TWindowFixture window;
    auto *control = window.form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->isVisibleTo(window.form.get()), visible);
    // WA_ForceDisabled is set on a widget disabled itself, not on one disabled through its parent.
    // So Panel1's children count as enabled here while the panel is not.
    QCOMPARE(!control->testAttribute(Qt::WA_ForceDisabled), enabled);
    // Only buttons have a caption and a checked state; for the images and the panel those columns
    // are not compared.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->isChecked(), checked);
    }
}

void TMainWindowTest::windowProperties()
{
    TWindowFixture window;
    TForm1 &form = *window.form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Travenor_GUI - V 1.0"));
    // Minimum and maximum equal to the size keep the window at one size.
    QCOMPARE(form.size(), QSize(309, 351));
    QCOMPARE(form.minimumSize(), QSize(309, 351));
    QCOMPARE(form.maximumSize(), QSize(309, 351));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.backgroundRole(), QPalette::Button);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Before it is shown, the window's own geometry is centred on the available screen to within 2
    // pixels.
    QVERIFY((form.geometry().center() - screen.center()).manhattanLength() <= 2);
    // Once shown, the window as a whole is centred, its frame included.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.frameGeometry() != form.geometry()); // the test platform draws a frame
    // QTRY waits for the platform to place the frame after the window is shown.
    QTRY_VERIFY2((form.frameGeometry().center() - screen.center()).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("frame centre %1,%2; screen centre %3,%4")
                                .arg(form.frameGeometry().center().x()).arg(form.frameGeometry().center().y())
                                .arg(screen.center().x()).arg(screen.center().y())));
    QCOMPARE(form.Panel1->frameShape(), QFrame::Box);
    QCOMPARE(form.Panel1->frameShadow(), QFrame::Sunken);
    QCOMPARE(form.Panel1->lineWidth(), 1);
    QCOMPARE(form.Panel1->midLineWidth(), 0);
    QCOMPARE(form.SpeedButton1->focusPolicy(), Qt::NoFocus);
    QVERIFY(!form.SpeedButton1->isFlat());
    QCOMPARE(form.OpenDialog1.Filter, QStringLiteral("Firmware (*.bin)"));
    QCOMPARE(form.SaveDialog1.DefaultExt, QStringLiteral("bin"));
    QVERIFY(form.SaveDialog1.Filter.isEmpty());
    // The four skins form one group: checking one unchecks the others.
    form.RadioButton1->setChecked(true);
    QVERIFY(!form.RadioButton3->isChecked());
}

void TMainWindowTest::previewsShowTheirSkins()
{
    TWindowFixture window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    // Which preview shows which skin; Image4, PELUXA's preview, is the one shown at start.
    const std::pair<TImage *, TSkin> previews[] = {
        {window.form->Image1, TSkin::TESSARINE}, {window.form->Image2, TSkin::QIRN},
        {window.form->Image3, TSkin::MOLVEN}, {window.form->Image4, TSkin::PELUXA}};
    for (const auto &[image, skin] : previews) {
        // The other three previews are hidden at start, so each is shown before it is grabbed.
        image->show();
        // Unscaled from the top-left corner, its lower part cut off by the box.
        const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture = QImage(QLatin1String(SkinEntry(skin).previewFile)).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(201, 177));
        // Only the first 200 of the box's 201 columns are compared.
        QCOMPARE(shown.copy(0, 0, 200, 177), picture.copy(0, 0, 200, 177));
    }
}

void TMainWindowTest::fonts()
{
    TWindowFixture window;
    // StandInFontFamily names the face that stands in when MS Sans Serif is not installed.
    const QString family = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))
                               ? QStringLiteral("MS Sans Serif") : StandInFontFamily();
    // The window and its two push buttons use 11-pixel text, and the four skin buttons use
    // 12-pixel text.
    const std::pair<QWidget *, int> expected[] = {
        {window.form.get(), 11}, {window.form->BitBtn5, 11}, {window.form->SpeedButton1, 11},
        {window.form->RadioButton1, 12}, {window.form->RadioButton2, 12},
        {window.form->RadioButton3, 12}, {window.form->RadioButton4, 12}};
    // Without any of the faces the window asks for, the system's fallback stands in, and
    // the test says which package would have given one.
    QVERIFY2(QFontDatabase::hasFamily(family),
             qPrintable(QStringLiteral("none of the faces the window uses is installed: \"MS Sans Serif\", or "
                                       "\"Liberation Sans Narrow\" or \"Liberation Sans\" (package fonts-liberation) "
                                       "or \"DejaVu Sans\" (package fonts-dejavu-core); \"%1\" stood in")
                            .arg(family)));
    for (const auto &[control, pixels] : expected) {
        QCOMPARE(control->font().pixelSize(), pixels);
        // QFontInfo gives the face actually matched, not the one asked for.
        QCOMPARE(QFontInfo(control->font()).family(), family);
    }
}

void TMainWindowTest::tabOrder()
{
    TWindowFixture window;
    TForm1 &form = *window.form;
    // Tab runs down the skin buttons in number order and then on to File.
    QCOMPARE(form.RadioButton1->nextInFocusChain(), form.RadioButton2);
    QCOMPARE(form.RadioButton2->nextInFocusChain(), form.RadioButton3);
    QCOMPARE(form.RadioButton3->nextInFocusChain(), form.RadioButton4);
    QCOMPARE(form.RadioButton4->nextInFocusChain(), form.BitBtn5);
    // Of the skins only the checked one takes Tab; Save takes no focus at all.
    QCOMPARE(form.RadioButton3->focusPolicy(), Qt::StrongFocus);
    for (QRadioButton *button : {form.RadioButton1, form.RadioButton2, form.RadioButton4})
        QCOMPARE(button->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(form.SpeedButton1->focusPolicy(), Qt::NoFocus);
}

void TMainWindowTest::captionsFitTheirBoxes()
{
    TWindowFixture window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    const QList<QAbstractButton *> buttons = window.form->findChildren<QAbstractButton *>();
    // File, Save and the four skin buttons.
    QCOMPARE(buttons.size(), 6);
    for (QAbstractButton *button : buttons) {
        // CaptionRoom reports where the caption starts (left) and how many pixels it needs. The
        // caption must start inside the box and end within its width, and the font's height must
        // fit the box's height.
        const TCaptionRoom room = CaptionRoom(*button);
        const QString missingFace = QFontDatabase::hasFamily(QStringLiteral("Liberation Sans Narrow"))
            ? QString()
            : QStringLiteral("; the narrow face \"Liberation Sans Narrow\" (package fonts-liberation) is missing");
        const QString why = QStringLiteral("\"%1\" does not fit its %2 px box in the face \"%3\" at %4 px, "
                                           "stretch %5: it needs %6 px from %7%8")
                                .arg(button->text()).arg(button->width()).arg(QFontInfo(button->font()).family())
                                .arg(button->font().pixelSize()).arg(button->font().stretch())
                                .arg(room.needed).arg(room.left).arg(missingFace);
        QVERIFY2(room.left >= 0 && room.left + room.needed <= button->width()
                     && QFontMetrics(button->font()).height() <= button->height(),
                 qPrintable(why));
    }
}

void TMainWindowTest::disabledPanelLooksEnabledAndTakesNoInput()
{
    TWindowFixture window;
    TForm1 &form = *window.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The logo sits in Panel1. Pausing it on frame 0 stops the two grabs below from differing
    // because of the animation alone.
    QMovie *logo = form.Image5->movie();
    logo->setPaused(true);
    logo->jumpToFrame(0);

    QVERIFY(!form.Panel1->isEnabled());
    const QImage disabled = form.Panel1->grab().toImage();
    // A click and a Tab on the disabled panel. Neither one checks QIRN_GUI, focus stays out of the
    // panel, and PELUXA's preview stays shown.
    QTest::mouseClick(form.RadioButton2, Qt::LeftButton, {}, QPoint(6, 8)); // on its indicator
    QTest::keyClick(&form, Qt::Key_Tab);
    QVERIFY(form.RadioButton3->isChecked());
    QVERIFY(!form.RadioButton2->isChecked());
    QVERIFY(!form.Panel1->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(window.visiblePreview(), QStringLiteral("Image4"));

    form.Panel1->setEnabled(true);
    const QImage enabled = form.Panel1->grab().toImage();
    // Enabling the panel must not change a single pixel of it.
    QCOMPARE(disabled, enabled);
}

// Save starts disabled. Unlike the panel, it must look different once it is enabled.
void TMainWindowTest::saveButtonIsGreyedWhileDisabled()
{
    TWindowFixture window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    const QImage disabled = window.form->SpeedButton1->grab().toImage();
    window.form->SpeedButton1->setEnabled(true);
    QVERIFY(window.form->SpeedButton1->grab().toImage() != disabled);
}

void TMainWindowTest::logoAnimates()
{
    // Each frame stays 72 ms, as it was designed to (Qt reads the stored delay as 60 ms and
    // the movie runs at 83 %), and the frames advance while the panel is disabled.
    TWindowFixture window;
    window.form->show();
    QMovie *logo = window.form->Image5->movie();
    QVERIFY(!window.form->Panel1->isEnabled());
    QCOMPARE(logo->state(), QMovie::Running);
    QCOMPARE(logo->nextFrameDelay(), 72);
    const int first = logo->currentFrameNumber();
    // QTRY polls for up to 2 s until the frame number moves on.
    QTRY_VERIFY_WITH_TIMEOUT(logo->currentFrameNumber() != first, 2000);
}

// Whether ErrorBoxText adds a full stop depends on the ending. An empty text stays as it is, and
// so does a text ending in '.', ')' or a space. A letter, a slash or a digit at the end gets one.
void TMainWindowTest::errorBoxText_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown");

    QTest::newRow("words get a full stop") << "Stream read error" << "Stream read error.";
    QTest::newRow("full stop already there") << "Cannot open file \"/a\". Done." << "Cannot open file \"/a\". Done.";
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("closing bracket comes before the full stop") << "failed (5)" << "failed (5)";
    QTest::newRow("space comes before the full stop") << "trailing " << "trailing ";
    QTest::newRow("slash comes after it") << "in /tmp/" << "in /tmp/.";
    QTest::newRow("digit comes after it") << "code 5" << "code 5.";
}

void TMainWindowTest::errorBoxText()
{
    QFETCH(QString, failure);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(failure), shown);
    // The error box built by ErrorMessage carries the same text.
    QCOMPARE(ErrorMessage(failure).text, shown);
}

void TMainWindowTest::messageKinds()
{
    // A confirmation offers Yes, No and Cancel, with Yes as the default and Escape answering
    // Cancel.
    const TMessage confirm = ConfirmationMessage(QStringLiteral("Do You Want To Change?"));
    QCOMPARE(confirm.caption, QStringLiteral("Confirm"));
    QCOMPARE(confirm.icon, QMessageBox::Question);
    QCOMPARE(confirm.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(confirm.defaultButton, QMessageBox::Yes);
    QCOMPARE(confirm.escapeButton, QMessageBox::Cancel);

    const TMessage information = InformationMessage(QStringLiteral("Success!!"));
    QCOMPARE(information.caption, QStringLiteral("Information"));
    QCOMPARE(information.icon, QMessageBox::Information);
    QCOMPARE(information.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    const TMessage error = ErrorMessage(QStringLiteral("Stream write error"));
    // Error boxes carry the program's name as their caption.
    QCOMPARE(error.caption, QStringLiteral("Travenor_GUI"));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

namespace {

// What the chosen path is: a file of given bytes, nothing at all, a folder, or a named pipe.
enum class TChosen { Bytes, Missing, Folder, NamedPipe };

} // namespace

void TMainWindowTest::opening_data()
{
    QTest::addColumn<TChosen>("kind");
    QTest::addColumn<QByteArray>("content"); // for TChosen::Bytes
    QTest::addColumn<bool>("accepted");
    // The text ends with the full stop that ErrorBoxText adds to the reading code's message.
    QTest::addColumn<QString>("failure");    // the error box's text, %1 standing for the path

    // Files too short for the signature, or without it, are rejected silently, with no box.
    QTest::newRow("empty file") << TChosen::Bytes << QByteArray() << false << "";
    QTest::newRow("36 bytes") << TChosen::Bytes << MakeImage(36) << false << "";
    QTest::newRow("37 bytes ending in SMT07") << TChosen::Bytes << QByteArray(32, 'x') + "SMT07" << true << "";
    QTest::newRow("lower-case smt07") << TChosen::Bytes << QByteArray(32, 'x') + "smt07" << false << "";
    QTest::newRow("valid image") << TChosen::Bytes << MakeImage(SkinRegionEnd) << true << "";
    // A file longer than the buffer is still accepted, since only its head is read.
    QTest::newRow("over 4,200,000 bytes with the signature")
        << TChosen::Bytes << MakeImage(ImageBufferSize + 1) << true << "";
    QTest::newRow("missing file") << TChosen::Missing << QByteArray() << false
                                  << "Cannot open file \"%1\". No such file or directory.";
    QTest::newRow("folder") << TChosen::Folder << QByteArray() << false
                            << "Cannot open file \"%1\". Is a directory.";
    QTest::newRow("named pipe") << TChosen::NamedPipe << QByteArray() << false
                                << "Cannot open file \"%1\". It is not a regular file.";
}

void TMainWindowTest::opening()
{
    QFETCH(TChosen, kind);
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(QString, failure);

    TWindowFixture window;
    const QString file = window.path(QStringLiteral("chosen.bin"));
    if (kind == TChosen::Bytes)
        WriteFileOrFail(file, content);
    else if (kind == TChosen::Folder)
        QVERIFY(QDir().mkpath(file));
    else if (kind == TChosen::NamedPipe)
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);

    // The same open first in a child with a time limit: one that waits for ever fails the
    // test there instead of hanging it here.
    const TChildOutcome trial = RunInChild({.timeLimitSeconds = 5}, [&window, &file] { window.openPath(file); });
    QVERIFY2(!trial.timedOut, "opening waited");
    QVERIFY(trial.finished);

    // The open the test checks, run in this process once the child has shown that it returns.
    window.openPath(file);
    // The caption and the dialog's remembered name follow the chosen path whether it was accepted,
    // rejected or could not be opened.
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("chosen.bin"));
    QCOMPARE(window.form->OpenDialog1.FileName, file);
    QCOMPARE(window.imageAccepted(), accepted);
    QCOMPARE(window.imageRejected(), !accepted);
    // Only a path that could not be opened raises a box.
    QCOMPARE(window.dialogs.messageTexts(), failure.isEmpty() ? QStringList() : QStringList{failure.arg(file)});
    if (!failure.isEmpty()) {
        const TMessage &box = window.dialogs.messages.first();
        QCOMPARE(box.caption, QStringLiteral("Travenor_GUI"));
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
}

void TMainWindowTest::cancelChangesNothing()
{
    TWindowFixture window;
    const QString image = window.open(QStringLiteral("first.bin"), MakeImage(100));
    QVERIFY(window.imageAccepted());
    // nullopt answers the open dialog as cancelled.
    window.dialogs.fileAnswers.push_back(std::nullopt);
    window.form->BitBtn5->click();
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("first.bin"));
    QCOMPARE(window.form->OpenDialog1.FileName, image);
    QVERIFY(window.imageAccepted());
    QVERIFY(window.dialogs.messages.isEmpty());
}

void TMainWindowTest::rejectionAfterAcceptance()
{
    TWindowFixture window;
    window.open(QStringLiteral("good.bin"), MakeImage(100));
    QVERIFY(window.imageAccepted());
    // MakeImage(100, false) has no signature. Its rejection replaces the earlier acceptance, still
    // without a box.
    window.open(QStringLiteral("bad.bin"), MakeImage(100, false));
    QVERIFY(window.imageRejected());
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("bad.bin"));
    QVERIFY(window.dialogs.messages.isEmpty());
}

void TMainWindowTest::failedOpenAfterAcceptance()
{
    TWindowFixture window;
    window.open(QStringLiteral("good.bin"), MakeImage(100));
    const QString missing = window.path(QStringLiteral("typed name.bin"));
    // A failed open reports the error and moves the caption and the remembered name to the new
    // path. The image accepted before stays accepted.
    window.openPath(missing);

    const QString failure = QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing);
    QCOMPARE(window.dialogs.messageTexts(), QStringList{failure});
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("typed name.bin"));
    QVERIFY(window.imageAccepted());
    QCOMPARE(window.form->OpenDialog1.FileName, missing);
}

void TMainWindowTest::openDialogRemembersPath()
{
    TWindowFixture window;
    const QString first = window.open(QStringLiteral("first.bin"), MakeImage(100));
    window.open(QStringLiteral("second.bin"), MakeImage(100));
    QCOMPARE(window.dialogs.fileDialogs.size(), 2);
    // The first dialog starts with no name; the next one starts at the file opened last.
    QVERIFY(window.dialogs.fileDialogs[0].FileName.isEmpty());
    QCOMPARE(window.dialogs.fileDialogs[1].FileName, first);
    QCOMPARE(window.dialogs.fileDialogs[1].kind, TFileDialog::Kind::Open);
    QCOMPARE(window.dialogs.fileDialogs[1].Filter, QStringLiteral("Firmware (*.bin)"));
}

namespace {

// An image whose skin region starts with `payload`.
QByteArray ImageCarrying(qint64 size, const QByteArray &payload)
{
    // Starts from a complete image of the given size.
    QByteArray image = MakeImage(size);
    // Writes the payload over the image from 2,293,760, cut to what fits so the image keeps its
    // size. A 3,080,192-byte image, for example, has room for 786,432 payload bytes. The callers
    // pass sizes of at least 3,080,192.
    image.replace(2'293'760, std::min<qint64>(payload.size(), size - 2'293'760), payload.left(size - 2'293'760));
    return image;
}

} // namespace

void TMainWindowTest::fileFacts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("facts"); // %1 the full path
    QTest::addColumn<bool>("accepted");

    // Each facts text lists the full path, the size with thousands separators, and then the skin
    // or the reason the file is refused.
    QTest::newRow("image carrying QIRN") << ImageCarrying(3'200'000, EmbeddedPayload(TSkin::QIRN))
                                         << "%1\n3,200,000 bytes\nSkin: QIRN" << true;
    QByteArray foreign = EmbeddedPayload(TSkin::MOLVEN);
    // Flipping the low bit of byte 12 stops the payload matching any known skin and leaves the
    // rest of it in place. The row expects the text given for such a payload.
    foreign[12] = char(foreign[12] ^ 1);
    QTest::newRow("image carrying an unknown skin") << ImageCarrying(3'080'192, foreign)
                                                    << "%1\n3,080,192 bytes\nSkin: ui_rock_mideast 1.2.2 (2010-6-18)"
                                                    << true;
    QTest::newRow("image with no skin") << MakeImage(3'080'192)
                                        << "%1\n3,080,192 bytes\nSkin: no skin found in the skin region" << true;
    QTest::newRow("image ending before the region") << MakeImage(100)
                                                    << "%1\n100 bytes\nSkin: no skin found in the skin region" << true;
    // Over 4,200,000 bytes the image is still accepted, only marked as impossible to save.
    QTest::newRow("image over 4,200,000 bytes")
        << ImageCarrying(4'200'001, EmbeddedPayload(TSkin::PELUXA))
        << "%1\n4,200,001 bytes\nSkin: PELUXA\nLarger than 4,200,000 bytes: it cannot be saved" << true;
    QTest::newRow("20 bytes") << MakeImage(20)
                              << "%1\n20 bytes\nNot a firmware image: fewer than 37 bytes" << false;
    // The check looks for "SMT07" at offset 32, as the text says.
    QTest::newRow("no signature") << MakeImage(5000, false)
                                  << "%1\n5,000 bytes\nNot a firmware image: no \"SMT07\" at offset 32" << false;
}

void TMainWindowTest::fileFacts()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, facts);
    QFETCH(bool, accepted);

    TWindowFixture window;
    const QString file = window.open(QStringLiteral("chosen.bin"), content);
    QCOMPARE(window.imageAccepted(), accepted);
    // The tool tip holds the facts, and the accessible description puts the button's purpose in
    // front of them.
    QCOMPARE(window.form->BitBtn5->toolTip(), facts.arg(file));
    QCOMPARE(window.form->BitBtn5->accessibleDescription(), "Open a firmware image\n" + facts.arg(file));
    // The caption keeps the name alone, and a rejection stays silent.
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("chosen.bin"));
    QVERIFY(window.dialogs.messages.isEmpty());

    // A file that then fails to open: its own facts, not the earlier file's.
    const QString missing = window.path(QStringLiteral("gone.bin"));
    window.openPath(missing);
    // A file that cannot be opened gets its own tool tip, which replaces the earlier facts.
    QCOMPARE(window.form->BitBtn5->toolTip(), QStringLiteral("%1\nIt could not be opened.").arg(missing));
}

void TMainWindowTest::shortcuts()
{
    TWindowFixture window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));

    // Ctrl+S does nothing while Save is disabled. A button's shortcut presses it at once and
    // clicks it after a short press animation: Save is not even pressed...
    QTest::keyClick(window.form.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!window.form->SpeedButton1->isDown());
    QVERIFY(window.dialogs.messages.isEmpty());
    QVERIFY(window.dialogs.fileDialogs.isEmpty());

    // ...nor clicked by the time Ctrl+O, pressed after it and animated alike, is File.
    const QString image = window.path(QStringLiteral("image.bin"));
    WriteFileOrFail(image, MakeImage(3'080'192));
    // The answer the open dialog will give.
    window.dialogs.fileAnswers.push_back(image);
    QTest::keyClick(window.form.get(), Qt::Key_O, Qt::ControlModifier);
    // QTRY because the click comes only after the press animation.
    QTRY_COMPARE(window.dialogs.fileDialogs.size(), 1);
    QCOMPARE(window.dialogs.fileDialogs.first().kind, TFileDialog::Kind::Open);
    QVERIFY(window.dialogs.messages.isEmpty());
    QVERIFY(window.imageAccepted());

    // Ctrl+S is Save once it is enabled, and Save still takes no focus.
    window.dialogs.messageAnswers.push_back(QMessageBox::Cancel);
    QTest::keyClick(window.form.get(), Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(window.dialogs.messageTexts(), QStringList{"Do You Want To Change?"});
    QVERIFY(!window.form->SpeedButton1->hasFocus());

    // Ctrl+O still opens once File shows a file's name, one with an "&" too, which stays a
    // letter rather than marking an access key.
    const QString ampersand = window.path(QStringLiteral("R&D.bin"));
    WriteFileOrFail(ampersand, MakeImage(3'080'192));
    window.dialogs.fileAnswers.push_back(ampersand);
    QTest::keyClick(window.form.get(), Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(window.dialogs.fileDialogs.size(), 2);
    // The "&" is doubled in the caption so that it shows as a letter.
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("R&&D.bin"));
    QCOMPARE(window.form->BitBtn5->shortcut(), QKeySequence(QKeySequence::Open));
    // A cancelled dialog still counts as a dialog shown.
    window.dialogs.fileAnswers.push_back(std::nullopt);
    QTest::keyClick(window.form.get(), Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(window.dialogs.fileDialogs.size(), 3);
}

void TMainWindowTest::onlyTheCheckedSkinIsATabStop()
{
    TWindowFixture window;
    // An accepted image comes first: while the panel is disabled, as it is at start, its buttons
    // take no focus.
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    QApplication::setActiveWindow(window.form.get());

    window.form->BitBtn5->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window.form->BitBtn5, Qt::Key_Tab);
    // Save takes no focus and the unchecked skins take none by Tab. So the stop after File is the
    // checked skin, and the one after that is File again.
    QCOMPARE(QApplication::focusWidget(), window.form->RadioButton3); // Peluxa_GUI, checked at start
    QTest::keyClick(window.form->RadioButton3, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.form->BitBtn5);

    // Clicking QIRN_GUI checks it, and it becomes the only tab stop among the skins.
    window.form->RadioButton2->click();
    QTest::keyClick(window.form->BitBtn5, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window.form->RadioButton2);
    QTest::keyClick(window.form->RadioButton2, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), window.form->BitBtn5);
}

void TMainWindowTest::arrowKeysChooseSkins_data()
{
    // One row for each skin button and each arrow key, giving sixteen rows.
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("payload"); // the resource staged

    // The buttons as they stand on screen, from the top.
    struct TSkinButton
    {
        const char *button, *caption, *preview, *payload;
    };
    // Ordered by their y positions in controls_data: 11, 27, 43 and 59.
    const TSkinButton fromTheTop[] = {
        {"RadioButton3", "Peluxa_GUI", "Image4", ":/EXEFILE/PELUXA"},
        {"RadioButton2", "QIRN_GUI", "Image2", ":/EXEFILE/QIRN"},
        {"RadioButton1", "MOLVEN_GUI", "Image3", ":/EXEFILE/MOLVEN"},
        {"RadioButton4", "Tessarine_GUI", "Image1", ":/EXEFILE/TESSARINE"},
    };
    // Down and Right step down the list, while Up and Left step up.
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_Down, 1}, {Qt::Key_Right, 1}, {Qt::Key_Up, -1}, {Qt::Key_Left, -1}};
    for (int i = 0; i < 4; ++i) {
        for (const auto &[key, step] : keys) {
            // The step wraps around. Up from Peluxa_GUI (i = 0) gives (0 - 1 + 4) % 4 = 3, which
            // is Tessarine_GUI, and Down from Tessarine_GUI gives (3 + 1 + 4) % 4 = 0, which is
            // Peluxa_GUI.
            const TSkinButton &target = fromTheTop[(i + step + 4) % 4];
            // Row tags read like "Down from QIRN_GUI".
            QTest::addRow("%s from %s", qPrintable(QKeySequence(key).toString()), fromTheTop[i].caption)
                << fromTheTop[i].button << int(key) << target.button << target.preview << target.payload;
        }
    }
}

void TMainWindowTest::arrowKeysChooseSkins()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);
    QFETCH(QString, preview);
    QFETCH(QString, payload);

    TWindowFixture window;
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    QApplication::setActiveWindow(window.form.get());
    auto *start = window.form->findChild<QRadioButton *>(from);
    auto *target = window.form->findChild<QRadioButton *>(to);
    // Clicking makes the start button the checked one, and so the tab stop, before the key is
    // pressed.
    start->click();
    start->setFocus(Qt::TabFocusReason);

    QTest::keyClick(start, Qt::Key(key));
    QVERIFY(target->isChecked());
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(window.visiblePreview(), preview);
    // Reaching a button checks it, which runs its handler as a click does.
    QFile staged(payload);
    QVERIFY(staged.open(QIODevice::ReadOnly));
    // The staged bytes must equal the resource file of the skin the key reached.
    QCOMPARE(StagedBytes(), staged.readAll());
    QCOMPARE(target->focusPolicy(), Qt::StrongFocus);
    // The focus policy moves with the check.
    QCOMPARE(start->focusPolicy(), Qt::ClickFocus);
}

void TMainWindowTest::longFileNameCutInTheMiddle()
{
    TWindowFixture window;
    // A name far wider than the button.
    const QString name = QStringLiteral("receiver-firmware-backup-taken-before-the-update-of-december-%1.bin")
                             .arg(QStringLiteral("x").repeated(40));
    window.open(name, MakeImage(100));
    const QString shown = window.form->BitBtn5->text();
    // The caption keeps the start and the end of the name and puts U+2026 in the middle.
    QVERIFY2(shown.startsWith(QStringLiteral("receiver-firm")) && shown.endsWith(QStringLiteral("xxx.bin"))
                 && shown.contains(QChar(0x2026)),
             qPrintable(shown));
    QVERIFY(window.form->BitBtn5->fontMetrics().horizontalAdvance(shown) < window.form->BitBtn5->width());
    // The accessible name keeps the whole file name.
    QCOMPARE(QAccessible::queryAccessibleInterface(window.form->BitBtn5)->text(QAccessible::Name), name);
    // A short name is shown whole.
    window.open(QStringLiteral("image.bin"), MakeImage(100));
    // Shortening applies only when the name does not fit.
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("image.bin"));
}

void TMainWindowTest::toolTipShowsMarkupAsText()
{
    TWindowFixture window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    const QString image = window.open(QStringLiteral("<b>bold<i>.bin"), MakeImage(100));
    // Sends the tool-tip event directly instead of hovering over the button.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), window.form->BitBtn5->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(window.form->BitBtn5, &help);
    // Hides the tip afterwards so it does not carry over into other tests.
    const auto hide = qScopeGuard([] { QToolTip::hideText(); });
    // The tip is one paragraph that keeps its line breaks, and the path inside it is escaped as
    // HTML, so the markup in the name shows as text.
    QCOMPARE(QToolTip::text(),
             QStringLiteral("<p style='white-space:pre'>%1\n100 bytes\nSkin: no skin found in the skin region</p>")
                 .arg(image.toHtmlEscaped()));
    QVERIFY(QToolTip::text().contains(QStringLiteral("&lt;b&gt;bold&lt;i&gt;.bin")));
}

// Return, Enter and Space on the focused File button must each open the file dialog.
void TMainWindowTest::returnPressesFile_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TMainWindowTest::returnPressesFile()
{
    QFETCH(int, key);
    TWindowFixture window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    QApplication::setActiveWindow(window.form.get());
    window.form->BitBtn5->setFocus(Qt::TabFocusReason);
    // Cancels the open dialog that the key raises.
    window.dialogs.fileAnswers.push_back(std::nullopt);
    QTest::keyClick(window.form->BitBtn5, Qt::Key(key));
    // QTRY gives the key press time to reach the dialog.
    QTRY_COMPARE(window.dialogs.fileDialogs.size(), 1);
    QCOMPARE(window.dialogs.fileDialogs.first().kind, TFileDialog::Kind::Open);
}

void TMainWindowTest::qtDialogsFollowTheLanguage()
{
    // Qt's own words (its dialogs and standard buttons) come in the user's language; the
    // window keeps its own texts.
    QVERIFY(InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::French)));
    // Removes every translator that is a child of the application, so later tests see Qt's
    // untranslated texts.
    const auto restore = qScopeGuard([] {
        for (QTranslator *translator : QCoreApplication::instance()->findChildren<QTranslator *>())
            QCoreApplication::removeTranslator(translator);
    });
    // Qt's French catalogues are in place, both for standard buttons and for the file dialog.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Voir dans :"));
    TWindowFixture window;
    // The window's own texts stay as they were.
    QCOMPARE(window.form->BitBtn5->text(), QStringLiteral("File"));
    QCOMPARE(window.form->SpeedButton1->text(), QStringLiteral("Save"));
    QCOMPARE(ErrorMessage(QStringLiteral("x")).caption, QStringLiteral("Travenor_GUI"));
}

void TMainWindowTest::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QStringList>("keyBindings"); // of the press action

    // keyBindings is empty for controls without a shortcut.
    QTest::newRow("window") << "Form1" << "Travenor_GUI - V 1.0" << int(QAccessible::Window) << QStringList();
    QTest::newRow("File") << "BitBtn5" << "File" << int(QAccessible::Button) << QStringList{"Ctrl+O"};
    QTest::newRow("Save") << "SpeedButton1" << "Save" << int(QAccessible::Button) << QStringList{"Ctrl+S"};
    QTest::newRow("skin panel") << "Panel1" << "Skin" << int(QAccessible::Grouping) << QStringList();
    QTest::newRow("logo") << "Image5" << "Travenor logo" << int(QAccessible::Graphic) << QStringList();
    QTest::newRow("TESSARINE preview") << "Image1" << "Preview of the TESSARINE skin" << int(QAccessible::Graphic) << QStringList();
    QTest::newRow("QIRN preview") << "Image2" << "Preview of the QIRN skin" << int(QAccessible::Graphic) << QStringList();
    QTest::newRow("MOLVEN preview") << "Image3" << "Preview of the MOLVEN skin" << int(QAccessible::Graphic) << QStringList();
    QTest::newRow("PELUXA preview") << "Image4" << "Preview of the PELUXA skin" << int(QAccessible::Graphic) << QStringList();
    QTest::newRow("MOLVEN_GUI") << "RadioButton1" << "MOLVEN_GUI" << int(QAccessible::RadioButton) << QStringList();
    QTest::newRow("Tessarine_GUI") << "RadioButton4" << "Tessarine_GUI" << int(QAccessible::RadioButton) << QStringList();
}

void TMainWindowTest::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QStringList, keyBindings);

    TWindowFixture window;
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    // The form is not a child of itself, so findChild would miss it.
    auto *widget = control == window.form->objectName() ? window.form.get() : window.form->findChild<QWidget *>(control);
    QVERIFY(widget);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(int(accessible->role()), role);
    QStringList bound;
    if (QAccessibleActionInterface *actions = accessible->actionInterface())
        bound = actions->keyBindingsForAction(QAccessibleActionInterface::pressAction());
    bound.removeAll(QString()); // Qt lists an empty binding for a button without a shortcut
    QCOMPARE(bound, keyBindings);
    // Only File carries a description.
    if (control == QLatin1String("BitBtn5"))
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Open a firmware image"));
}

void TMainWindowTest::drops_data()
{
    QTest::addColumn<QByteArray>("uriList"); // as the dropping program sends it; "%1" is the test folder
    QTest::addColumn<QByteArray>("name");    // the file that is opened, as bytes; empty for none

    // A drop is taken only when the list names exactly one file on this machine. Comment lines and
    // a "localhost" host are allowed, and percent-encoded bytes decode to the raw bytes of the
    // name, whether they form UTF-8 or not.
    QTest::newRow("one local file") << QByteArray("file://%1/dropped.bin\r\n") << QByteArray("dropped.bin");
    QTest::newRow("one local file, after a comment")
        << QByteArray("# from a file manager\r\nfile://%1/dropped.bin\r\n") << QByteArray("dropped.bin");
    QTest::newRow("this machine named") << QByteArray("file://localhost%1/dropped.bin") << QByteArray("dropped.bin");
    QTest::newRow("a Latin-1 name, percent-encoded") << QByteArray("file://%1/lat%E9.bin\r\n") << QByteArray("lat\xe9.bin");
    QTest::newRow("a UTF-8 name") << QByteArray("file://%1/r%C3%A9cepteur.bin") << QByteArray("r\xc3\xa9" "cepteur.bin");
    // Two files, a web address, another host, a NUL byte in the name and text without a list are
    // all refused.
    QTest::newRow("two local files") << QByteArray("file://%1/dropped.bin\r\nfile://%1/other.bin\r\n")
                                     << QByteArray();
    QTest::newRow("a web address") << QByteArray("https://example.invalid/dropped.bin\r\n") << QByteArray();
    QTest::newRow("another machine's file") << QByteArray("file://elsewhere%1/dropped.bin\r\n") << QByteArray();
    QTest::newRow("a name with a NUL byte") << QByteArray("file://%1/dropped.bin%00.txt\r\n") << QByteArray();
    QTest::newRow("no file at all") << QByteArray() << QByteArray();
}

void TMainWindowTest::drops()
{
    QFETCH(QByteArray, uriList);
    QFETCH(QByteArray, name);
    const bool taken = !name.isEmpty();

    TWindowFixture window;
    const auto cleanUp = qScopeGuard([&window] { EmptyFolder(window.folder.path()); });
    // Every file a row may name exists as an image the check accepts, so a refusal comes from the
    // list and not from the file.
    for (const QByteArray &file : {QByteArray("dropped.bin"), QByteArray("other.bin"), QByteArray("lat\xe9.bin"),
                                  QByteArray("r\xc3\xa9" "cepteur.bin")})
        WriteFileOrFail(window.path(NameFromNative(file)), MakeImage(3'080'192));
    QMimeData data;
    if (uriList.isEmpty())
        data.setText(QStringLiteral("just text"));
    else
        data.setData(QStringLiteral("text/uri-list"), QByteArray(uriList).replace("%1", NativeName(window.folder.path())));

    QDragEnterEvent enter(QPoint(150, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.form.get(), &enter);
    // Entering the window must already say whether the drop will be taken.
    QCOMPARE(enter.isAccepted(), taken);
    QDropEvent drop(QPointF(150, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event is marked as not accepted, so only the form's handling can accept it.
    drop.setAccepted(false);
    QApplication::sendEvent(window.form.get(), &drop);
    QCOMPARE(drop.isAccepted(), taken);

    QCOMPARE(window.imageAccepted(), taken);
    // Shown with its odd bytes as \xHH, opened by its own bytes.
    QCOMPARE(window.form->BitBtn5->text(), taken ? ShownName(NameFromNative(name)) : QStringLiteral("File"));
    QCOMPARE(NativeName(window.form->OpenDialog1.FileName),
             taken ? NativeName(window.folder.path()) + '/' + name : QByteArray());
    // Accepting the image stages the payload of the skin checked at start, PELUXA; a refused drop
    // stages nothing.
    QCOMPARE(StagedBytes(), taken ? std::optional(EmbeddedPayload(TSkin::PELUXA)) : std::nullopt);
    // A drop opens the file without any dialog.
    QVERIFY(window.dialogs.fileDialogs.isEmpty());
}

void TMainWindowTest::openFileActsAsFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty for a file that does not exist
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("failure");

    QTest::newRow("valid image") << MakeImage(3'080'192) << true << "";
    QTest::newRow("rejected file") << MakeImage(3'080'192, false) << false << "";
    // Empty content means no file is written, so the path is missing.
    QTest::newRow("missing file") << QByteArray() << false << "Cannot open file \"%1\". No such file or directory.";
}

void TMainWindowTest::openFileActsAsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(QString, failure);

    // The same file through File and through OpenFile (command line, drop, a second start).
    TWindowFixture byButton;
    TWindowFixture byPath;
    // Each fixture has its own folder, so the two paths differ.
    const QString one = byButton.path(QStringLiteral("chosen.bin"));
    const QString other = byPath.path(QStringLiteral("chosen.bin"));
    if (!content.isEmpty()) {
        WriteFileOrFail(one, content);
        WriteFileOrFail(other, content);
    }
    byButton.openPath(one);
    // The two windows share the staging file. Its bytes are kept and then it is deleted, so what
    // the second open stages is checked on its own.
    const QByteArray stagedByButton = StagedBytes().value_or(QByteArray());
    DeleteStagingFile();
    // OpenFile takes the path directly, with no dialog.
    byPath.form->OpenFile(other);

    for (TWindowFixture *window : {&byButton, &byPath}) {
        QCOMPARE(window->form->BitBtn5->text(), QStringLiteral("chosen.bin"));
        QCOMPARE(window->imageAccepted(), accepted);
        QCOMPARE(window->imageRejected(), !accepted);
    }
    // Each window reports the failure with its own path.
    QCOMPARE(byPath.dialogs.messageTexts(), failure.isEmpty() ? QStringList() : QStringList{failure.arg(other)});
    QCOMPARE(byButton.dialogs.messageTexts(), failure.isEmpty() ? QStringList() : QStringList{failure.arg(one)});
    // Both ways stage the same bytes, or nothing in both cases.
    QCOMPARE(StagedBytes().value_or(QByteArray()), stagedByButton);
    QVERIFY(byPath.dialogs.fileDialogs.isEmpty());
}

QTEST_MAIN(TMainWindowTest)
#include "tst_mainwindow.moc"
