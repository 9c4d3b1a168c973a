// The pictures at a fractional scale factor (this test runs with QT_SCALE_FACTOR=1.5): drawn
// with smooth scaling, not by doubling every other row and column.

#include "SkinCatalogue.h"
#include "TImage.h"

#include <QtTest>

#include <set>

class TScalingTest : public QObject
{
    Q_OBJECT
private slots:
    void previewsAreSmoothlyScaled_data();
    void previewsAreSmoothlyScaled();
};

void TScalingTest::previewsAreSmoothlyScaled_data()
{
    QTest::addColumn<QString>("picture");
    for (const TSkinEntry &entry : SkinCatalogue())
        QTest::newRow(entry.name) << QString::fromLatin1(entry.previewFile);
}

void TScalingTest::previewsAreSmoothlyScaled()
{
    QFETCH(QString, picture);
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.5"));

    TImage image;
    image.resize(201, 177);
    image.setPictureFile(picture);
    const QImage drawn = image.grab().toImage();
    QCOMPARE(drawn.devicePixelRatio(), 1.5);

    // Nearest-neighbour scaling only repeats the picture's own colours; smooth scaling
    // blends neighbours into colours the picture does not have.
    const QImage source = QImage(picture).convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> own;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            own.insert(source.pixel(x, y) | 0xFF000000u);
    const QImage seen = drawn.convertToFormat(QImage::Format_RGB32);
    int blended = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            blended += own.count(seen.pixel(x, y) | 0xFF000000u) ? 0 : 1;
    QVERIFY2(blended > seen.width() * seen.height() / 50, qPrintable(QString::number(blended)));
}

QTEST_MAIN(TScalingTest)
#include "tst_scaling.moc"
