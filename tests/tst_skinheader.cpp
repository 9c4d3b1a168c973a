// Reading a skin header from bytes: the built-in skins, a header the program does not
// carry, bytes without a header, and a header cut short by the end of an image.

#include "Fixtures.h"
#include "SkinPayload.h"

#include <QtTest>

class TSkinHeaderTest : public QObject
{
    Q_OBJECT
private slots:
    void header_data();
    void header();
};

void TSkinHeaderTest::header_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hasMagic");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<qint64>("payloadLength");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("words");

    // The texts and sizes as the skins are published, written out here.
    QTest::newRow("MOLVEN") << EmbeddedPayload(TSkin::MOLVEN) << true << true << qint64(289'451)
                            << "ui_rock_mideast" << "1.2.2" << "2010-6-18" << "MOLVEN";
    QTest::newRow("QIRN") << EmbeddedPayload(TSkin::QIRN) << true << true << qint64(362'013) << "ScriptGUI"
                          << "1.2.5" << "2010-10-27" << "QIRN";
    QTest::newRow("PELUXA") << EmbeddedPayload(TSkin::PELUXA) << true << true << qint64(532'431) << "ScriptGUI"
                            << "1.2.4" << "2010-11-28" << "PELUXA";
    QTest::newRow("TESSARINE") << EmbeddedPayload(TSkin::TESSARINE) << true << true << qint64(365'855)
                               << "ScriptGUI" << "1.2.4" << "2010-12-08" << "TESSARINE";

    // Another build of a skin: the value at offset 12 differs, the texts are its own.
    QByteArray other = EmbeddedPayload(TSkin::QIRN);
    other[12] = char(other[12] ^ 0x55);
    other.replace(32, 6, QByteArray("1.3.0\0", 6));
    QTest::newRow("a skin the program does not carry")
        << other << true << true << qint64(362'013) << "ScriptGUI" << "1.3.0" << "2010-10-27"
        << "ScriptGUI 1.3.0 (2010-10-27)";
    // A receiver's own skin may carry a built-in's header: only the same bytes are that skin.
    QByteArray alike = EmbeddedPayload(TSkin::QIRN);
    alike[5000] = char(alike[5000] ^ 0x01);
    QTest::newRow("a built-in's header on other bytes")
        << alike << true << true << qint64(362'013) << "ScriptGUI" << "1.2.5" << "2010-10-27"
        << "ScriptGUI 1.2.5 (2010-10-27)";
    // Texts are shown, never obeyed: a terminal's escape sequence is given byte by byte.
    QByteArray escape = EmbeddedPayload(TSkin::PELUXA);
    escape.replace(16, 7, QByteArray("\x1b[2J\x80X\0", 7));
    QTest::newRow("a text with control bytes")
        << escape << true << true << qint64(532'431) << "\\x1B[2J\\x80X" << "1.2.4" << "2010-11-28"
        << "\\x1B[2J\\x80X 1.2.4 (2010-11-28), not a whole skin: its name text at offset 16 holds the byte 0x1B "
           "at offset 16, which is not printable ASCII";
    // The region of an image that ends before the skin its header announces.
    QTest::newRow("a payload longer than the bytes there")
        << EmbeddedPayload(TSkin::MOLVEN).left(1000) << true << true << qint64(289'451) << "ui_rock_mideast"
        << "1.2.2" << "2010-6-18"
        << "ui_rock_mideast 1.2.2 (2010-6-18), not a whole skin: the length in its header, 289,451 bytes, does not "
           "match its size, 1,000";
    QTest::newRow("no magic") << MakeImage(200, false) << false << false << qint64(0) << "" << "" << ""
                              << "no skin found in the skin region";
    QTest::newRow("fewer than four bytes") << QByteArray("\x0E\xF1", 2) << false << false << qint64(0) << ""
                                           << "" << "" << "no skin found in the skin region";
    // The image ends inside the version text.
    QTest::newRow("cut short by the image's end")
        << EmbeddedPayload(TSkin::PELUXA).left(35) << true << false << qint64(532'431) << "ScriptGUI" << "1.2"
        << "" << "ScriptGUI 1.2 (), its header cut short";
}

void TSkinHeaderTest::header()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hasMagic);
    QFETCH(bool, complete);
    QFETCH(qint64, payloadLength);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, date);
    QFETCH(QString, words);

    const TSkinHeader header = ReadSkinHeader(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size());
    QCOMPARE(header.hasMagic, hasMagic);
    QCOMPARE(header.complete, complete);
    QCOMPARE(header.payloadLength, payloadLength);
    QCOMPARE(header.name, name);
    QCOMPARE(header.version, version);
    QCOMPARE(header.date, date);
    QCOMPARE(DescribeSkin(header), words);
}

QTEST_GUILESS_MAIN(TSkinHeaderTest)
#include "tst_skinheader.moc"
