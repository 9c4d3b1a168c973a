// The embedded pictures and payloads are what the program promises: sizes, formats, headers.

#include "Fixtures.h"
#include "ImageLayout.h"

#include <QImageReader>
#include <QtEndian>
#include <QtTest>

// QtTest runs each private slot as a test; a slot with a matching _data slot runs once per row
// added there, and QFETCH reads that row's columns by name.
class TAssetsTest : public QObject
{
    Q_OBJECT
private slots:
    void payloads_data();
    void payloads();
    void payloadsDiffer();
    void previews_data();
    void previews();
    void logo();
};

namespace {

// Builds one 16-byte text field of a payload header: the text, one NUL, then 0xff bytes up to 16.
// For "1.2.2" that is five bytes, a NUL and ten 0xff; "ui_rock_mideast" has 15 bytes, so its NUL
// ends the field with no 0xff after it.
QByteArray TextField(const QByteArray &text)
{
    QByteArray field = text + '\0';
    return field + QByteArray(16 - field.size(), '\xff');
}

} // namespace

// One row per built-in skin, tagged with the skin's name, with the payload's exact size and the
// three header texts it must carry.
void TAssetsTest::payloads_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("date");

    QTest::newRow("MOLVEN") << int(TSkin::MOLVEN) << qint64(289'451) << QByteArray("ui_rock_mideast") << QByteArray("1.2.2") << QByteArray("2010-6-18");
    QTest::newRow("QIRN") << int(TSkin::QIRN) << qint64(362'013) << QByteArray("ScriptGUI") << QByteArray("1.2.5") << QByteArray("2010-10-27");
    QTest::newRow("PELUXA") << int(TSkin::PELUXA) << qint64(532'431) << QByteArray("ScriptGUI") << QByteArray("1.2.4") << QByteArray("2010-11-28");
    QTest::newRow("TESSARINE") << int(TSkin::TESSARINE) << qint64(365'855) << QByteArray("ScriptGUI") << QByteArray("1.2.4") << QByteArray("2010-12-08");
}

void TAssetsTest::payloads()
{
    QFETCH(int, skin);
    QFETCH(qint64, size);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, date);

    const TSkin which = static_cast<TSkin>(skin);
    // The row's tag doubles as the resource's file name, so a row renamed or a resource moved
    // fails here before any byte is checked.
    QCOMPARE(PayloadResourcePath(which), QStringLiteral(":/EXEFILE/") + QLatin1String(QTest::currentDataTag()));
    const QByteArray payload = EmbeddedPayload(which);
    QCOMPARE(payload.size(), size);
    // Strictly below the region's length: a payload at least that long would leave no room for the
    // header checks below to mean anything.
    QVERIFY(size < SkinRegionLength);

    const auto *bytes = reinterpret_cast<const uchar *>(payload.constData());
    QCOMPARE(payload.left(4), QByteArray("\x0e\xf1\x01\x00", 4));
    // Bytes 4 to 7 count the payload without its first 16 bytes: MOLVEN's 289,451 bytes give
    // 289,435 here.
    QCOMPARE(qFromBigEndian<quint32>(bytes + 4), quint32(size - 16));
    // Bytes 8 to 11 hold the region's length itself, the same for every payload.
    QCOMPARE(qFromBigEndian<quint32>(bytes + 8), quint32(SkinRegionLength));
    // The name, version and date fields follow at 16, 32 and 48, each 16 bytes as TextField builds
    // it.
    QCOMPARE(payload.mid(16, 16), TextField(name));
    QCOMPARE(payload.mid(32, 16), TextField(version));
    QCOMPARE(payload.mid(48, 16), TextField(date));
    // Bytes 64 to 127 are all 0xff, so the header spans 128 bytes and the body starts at 128,
    // where payloadsDiffer looks.
    QCOMPARE(payload.mid(64, 64), QByteArray(64, '\xff'));
}

// Each skin's payload must be its own: the four bytes at 12 and the first 4,096 bytes of the body
// are gathered in sets, and a payload that repeated another's would shrink a set.
void TAssetsTest::payloadsDiffer()
{
    QSet<quint32> tags;
    QSet<QByteArray> bodies;
    for (const TSkinEntry &entry : SkinCatalogue()) {
        const QByteArray payload = EmbeddedPayload(entry.skin);
        tags.insert(qFromBigEndian<quint32>(payload.constData() + 12));
        bodies.insert(payload.mid(128, 4096));
    }
    // Four only when the catalogue lists four skins and no two of them share a tag; a duplicate
    // collapses into one set entry.
    QCOMPARE(tags.size(), 4);
    QCOMPARE(bodies.size(), 4);
}

// The preview bitmaps all share a width of 200 pixels, so each row gives only the height its
// skin's picture must have.
void TAssetsTest::previews_data()
{
    QTest::addColumn<int>("skin");
    QTest::addColumn<int>("height");

    QTest::newRow("TESSARINE") << int(TSkin::TESSARINE) << 240;
    QTest::newRow("QIRN") << int(TSkin::QIRN) << 229;
    QTest::newRow("MOLVEN") << int(TSkin::MOLVEN) << 208;
    QTest::newRow("PELUXA") << int(TSkin::PELUXA) << 241;
}

void TAssetsTest::previews()
{
    QFETCH(int, skin);
    QFETCH(int, height);
    QFile file(QLatin1String(SkinEntry(static_cast<TSkin>(skin)).previewFile));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bmp = file.readAll();
    // The BMP's own header: "BM", then width, height and bits per pixel.
    const auto *bytes = reinterpret_cast<const uchar *>(bmp.constData());
    QCOMPARE(bmp.left(2), QByteArray("BM"));
    // Offsets 18, 22 and 28 are the width, height and bits per pixel of the BMP info header, read
    // little-endian as the format stores them.
    QCOMPARE(qFromLittleEndian<qint32>(bytes + 18), 200);
    QCOMPARE(qFromLittleEndian<qint32>(bytes + 22), height);
    QCOMPARE(qFromLittleEndian<quint16>(bytes + 28), quint16(24));

    // Decoding the bytes as well shows the header is not a lone shell: Qt must read the same size
    // out of a whole picture.
    const QImage image = QImage::fromData(bmp, "BMP");
    QCOMPARE(image.size(), QSize(200, height));
    // A menu, not a blank: many colours.
    QSet<QRgb> colours;
    // Every third pixel both ways is enough to tell a picture from a fill: a 200 by 240 preview
    // gives 67 by 80, 5,360 samples.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 50);
}

// The logo is read through QImageReader so that its animation is checked frame by frame, not only
// its first picture.
void TAssetsTest::logo()
{
    QImageReader reader(QStringLiteral(":/logo.gif"));
    QCOMPARE(reader.format(), QByteArray("gif"));
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.size(), QSize(79, 23));
    QCOMPARE(reader.imageCount(), 40);
    QCOMPARE(reader.loopCount(), -1); // for ever
    QSet<QByteArray> frames;
    for (int frame = 0; frame < 40; ++frame) {
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(reader.nextImageDelay(), 60); // a delay of 6, ten milliseconds each
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // transparent background
        // Each frame's raw pixel bytes go into a set, so frames that are identical count once.
        frames.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
    }
    QVERIFY(frames.size() > 10); // it moves
}

// A QCoreApplication is enough here: the checks decode images but never show a window, so no
// display is needed.
QTEST_GUILESS_MAIN(TAssetsTest)
#include "tst_assets.moc"
