// File names as bytes: every byte a name holds reaches the system as it came, words show the
// odd ones as \xHH, and a name Qt's dialogs give back with U+FFFD is matched with the one on
// the disk.

#include "FileName.h"
#include "Fixtures.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

// How long the dialogs of a test are given before they are closed unanswered.
constexpr int DialogDeadlineMs = 10'000;

class TFileNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void bytesComeBackAsTheyWere_data();
    void bytesComeBackAsTheyWere();
    void nameOnDisk_data();
    void nameOnDisk();
    void saveDialogAsksBeforeReplacingAnOddName_data();
    void saveDialogAsksBeforeReplacingAnOddName();
};

void TFileNamesTest::bytesComeBackAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QByteArray("fw.bin") << "fw.bin";
    QTest::newRow("UTF-8 letters") << QByteArray("r\xc3\xa9" "cepteur \xe6\x97\xa5.bin")
                                   << QStringLiteral("r\u00e9cepteur \u65e5.bin");
    QTest::newRow("a letter beyond U+FFFF whose second half looks like an escape")
        << QByteArray("\xf0\x90\x82\x80.bin") << QString::fromUtf8("\xf0\x90\x82\x80.bin");
    QTest::newRow("Latin-1") << QByteArray("lat\xe9.bin") << "lat\\xE9.bin";
    QTest::newRow("a sequence cut short") << QByteArray("a\xc3") << "a\\xC3";
    QTest::newRow("an overlong slash") << QByteArray("a\xc0\xaf" "b") << "a\\xC0\\xAFb";
    QTest::newRow("a surrogate written in UTF-8") << QByteArray("\xed\xb3\xa9") << "\\xED\\xB3\\xA9";
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xF4\\x90\\x80\\x80";
    QTest::newRow("control characters") << QByteArray("a\nb\x1b[1m\x7f") << "a\\x0Ab\\x1B[1m\\x7F";
    QTest::newRow("a C1 control in UTF-8") << QByteArray("a\xc2\x85" "b") << "a\\x85b";
    QByteArray everyByte;
    QString everyByteShown;
    for (int byte = 1; byte < 256; ++byte) {
        everyByte += char(byte);
        if (byte < 0x20 || byte >= 0x7f)
            everyByteShown += QStringLiteral("\\x%1").arg(QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper());
        else
            everyByteShown += QChar(byte);
    }
    QTest::newRow("every byte but NUL, in a row") << everyByte << everyByteShown;
}

void TFileNamesTest::bytesComeBackAsTheyWere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = NameFromNative(bytes);
    QCOMPARE(NativeName(name), bytes);
    QCOMPARE(ShownName(name), shown);
    // Valid UTF-8 is text as Qt reads it.
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        QCOMPARE(name, QString::fromUtf8(bytes));
}

void TFileNamesTest::nameOnDisk_data()
{
    QTest::addColumn<QString>("picked");   // as Qt's dialog gives it, relative to the test folder
    QTest::addColumn<QByteArray>("found"); // the name on the disk, relative to the test folder

    const QString odd = QString(QChar::ReplacementCharacter);
    QTest::newRow("a Latin-1 file") << "lat" + odd + ".bin" << QByteArray("lat\xe9.bin");
    QTest::newRow("a file in a Latin-1 folder") << "dossier" + odd + "/fw.bin" << QByteArray("dossier\xe9/fw.bin");
    QTest::newRow("a new name in a Latin-1 folder") << "dossier" + odd + "/new.bin" << QByteArray("dossier\xe9/new.bin");
    QTest::newRow("a name that exists as it reads") << "plain.bin" << QByteArray("plain.bin");
    QTest::newRow("a file that really holds U+FFFD") << "real" + odd + ".bin" << QByteArray("real\xef\xbf\xbd.bin");
    QTest::newRow("two files read alike: neither is guessed")
        << "twin" + odd + ".bin" << ("twin" + odd + ".bin").toUtf8();
    QTest::newRow("a new name, typed") << "new" + odd + ".bin" << ("new" + odd + ".bin").toUtf8();
    QTest::newRow("a Latin-1 file, typed as shown") << "lat\\xE9.bin" << QByteArray("lat\xe9.bin");
    QTest::newRow("a file in a Latin-1 folder, typed as shown") << "dossier\\xe9/fw.bin" << QByteArray("dossier\xe9/fw.bin");
    QTest::newRow("a new name with \\x stays as typed") << "new\\xE9.bin" << QByteArray("new\\xE9.bin");
    QTest::newRow("no hex after \\x") << "lat\\xZ9.bin" << QByteArray("lat\\xZ9.bin");
}

void TFileNamesTest::nameOnDisk()
{
    QFETCH(QString, picked);
    QFETCH(QByteArray, found);
    QTemporaryDir folder;
    const auto cleanUp = qScopeGuard([&folder] { EmptyFolder(folder.path()); });
    const QByteArray root = NativeName(folder.path()) + '/';
    QCOMPARE(::mkdir((root + "dossier\xe9").constData(), 0700), 0);
    for (const QByteArray &name : {QByteArray("lat\xe9.bin"), QByteArray("dossier\xe9/fw.bin"), QByteArray("plain.bin"),
                                  QByteArray("real\xef\xbf\xbd.bin"), QByteArray("twin\xe8.bin"), QByteArray("twin\xe9.bin")})
        WriteFileOrFail(NameFromNative(root + name), "x");

    QCOMPARE(NativeName(NameOnDisk(folder.filePath(picked))), root + found);
}

void TFileNamesTest::saveDialogAsksBeforeReplacingAnOddName_data()
{
    QTest::addColumn<QString>("typed"); // in the dialog's name field
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("typed as shown, Yes replaces it") << "lat\\xE9.bin" << QMessageBox::Yes;
    QTest::newRow("typed as shown, No keeps the dialog open") << "lat\\xE9.bin" << QMessageBox::No;
    QTest::newRow("typed with U+FFFD, Yes replaces it") << "lat\uFFFD.bin" << QMessageBox::Yes;
}

// Qt's save dialog does not list "lat\xE9.bin", finds no file under the name typed for it
// and would not ask before replacing it: the program asks, and a Yes gives the name on the
// disk.
void TFileNamesTest::saveDialogAsksBeforeReplacingAnOddName()
{
    QFETCH(QString, typed);
    QFETCH(QMessageBox::StandardButton, answer);
    QTemporaryDir folder;
    const auto cleanUp = qScopeGuard([&folder] { EmptyFolder(folder.path()); });
    const QString existing = folder.filePath(NameFromNative("lat\xe9.bin"));
    WriteFileOrFail(existing, "the user's own");

    QStringList questions;
    bool accepted = false;
    const QDeadlineTimer deadline(DialogDeadlineMs);
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // Whatever did not come as expected, the dialog is closed in time and the test fails.
        if (deadline.hasExpired()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // Record what it asks, then always close it.
            questions << box->text();
            box->done(box->standardButton(box->button(answer)) == answer ? answer : QMessageBox::No);
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        if (accepted) {
            // Still open after the question: a No keeps it, and it is cancelled here.
            dialog->reject();
            return;
        }
        accepted = true;
        dialog->setDirectory(folder.path());
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(typed);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    poll.start();

    TFileDialog settings;
    settings.kind = TFileDialog::Kind::Save;
    TQtDialogRunner runner;
    const bool confirmed = runner.Execute(settings, nullptr);
    poll.stop();

    QCOMPARE(questions, QStringList{QStringLiteral("lat\\xE9.bin already exists.\nDo you want to replace it?")});
    QCOMPARE(confirmed, answer == QMessageBox::Yes);
    if (confirmed)
        QCOMPARE(NativeName(settings.FileName), NativeName(existing));
    QCOMPARE(ReadFileBytes(existing), QByteArray("the user's own"));
}

QTEST_MAIN(TFileNamesTest)
#include "tst_filenames.moc"
