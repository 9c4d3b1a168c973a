// What a save writes, as the program describes it, against the numbers of the receiver's
// layout written out here: the region from 2,293,760 to 3,080,192, and images up to
// 4,200,000 bytes.

#include "PatchedLayout.h"

#include <QStringList>
#include <QtTest>

namespace {

// "start-end what@offset" for each piece that holds bytes, then the length.
QString Text(const TPatchedLayout &layout)
{
    // Builds the text piece by piece, in the order of layout.pieces.
    QStringList pieces;
    for (const TPatchedPiece &piece : layout.pieces) {
        // A piece with end <= start holds no bytes and is left out of the text, though the gap
        // check in described still walks it.
        if (piece.end <= piece.start)
            continue;
        switch (piece.source) {
        case TPatchedPiece::Source::Image:
            pieces << QStringLiteral("%1-%2 image@%3").arg(piece.start).arg(piece.end).arg(piece.sourceOffset);
            break;
        case TPatchedPiece::Source::Payload:
            pieces << QStringLiteral("%1-%2 payload@%3").arg(piece.start).arg(piece.end).arg(piece.sourceOffset);
            break;
        case TPatchedPiece::Source::Zero:
            pieces << QStringLiteral("%1-%2 zero").arg(piece.start).arg(piece.end);
            break;
        }
    }
    return pieces.join(QStringLiteral(", ")) + QStringLiteral("; %1 bytes").arg(layout.length);
}

} // namespace

// Checks DescribePatchedImage against layouts written out by hand.
class TLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void described_data();
    void described();
};

// Each row gives the image and payload sizes, the expected text and whether the image is padded.
// Worked example: with 100 bytes and a 532,431-byte payload, the image fills 0-100 and zeros run
// to the region at 2,293,760. The payload then ends at 2,293,760 + 532,431 = 2,826,191, and zeros
// fill the rest of the region up to 3,080,192, which is also the length.
void TLayoutTest::described_data()
{
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<qint64>("payloadSize");
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<bool>("padded");

    QTest::newRow("empty image") << qint64(0) << qint64(532'431)
        << "0-2293760 zero, 2293760-2826191 payload@0, 2826191-3080192 zero; 3080192 bytes" << true;
    QTest::newRow("100 bytes") << qint64(100) << qint64(532'431)
        << "0-100 image@0, 100-2293760 zero, 2293760-2826191 payload@0, 2826191-3080192 zero; 3080192 bytes" << true;
    QTest::newRow("one byte before the region") << qint64(2'293'759) << qint64(289'451)
        << "0-2293759 image@0, 2293759-2293760 zero, 2293760-2583211 payload@0, 2583211-3080192 zero; 3080192 bytes"
        << true;
    QTest::newRow("ends where the region starts") << qint64(2'293'760) << qint64(289'451)
        << "0-2293760 image@0, 2293760-2583211 payload@0, 2583211-3080192 zero; 3080192 bytes" << true;
    // The image byte at 2,293,760 falls inside the region and is replaced, so the image piece
    // still stops at 2,293,760.
    QTest::newRow("one byte into the region") << qint64(2'293'761) << qint64(362'013)
        << "0-2293760 image@0, 2293760-2655773 payload@0, 2655773-3080192 zero; 3080192 bytes" << true;
    QTest::newRow("one byte before the region's end") << qint64(3'080'191) << qint64(365'855)
        << "0-2293760 image@0, 2293760-2659615 payload@0, 2659615-3080192 zero; 3080192 bytes" << true;
    // An image that reaches the region's end is no longer padded; one a byte shorter, in the row
    // above, still is.
    QTest::newRow("ends where the region ends") << qint64(3'080'192) << qint64(365'855)
        << "0-2293760 image@0, 2293760-2659615 payload@0, 2659615-3080192 zero; 3080192 bytes" << false;
    // Past the region the image's own bytes come back from the same offset, as in 3080192-3080193
    // image@3080192.
    QTest::newRow("one byte after the region") << qint64(3'080'193) << qint64(365'855)
        << "0-2293760 image@0, 2293760-2659615 payload@0, 2659615-3080192 zero, 3080192-3080193 image@3080192; "
           "3080193 bytes"
        << false;
    QTest::newRow("largest image") << qint64(4'200'000) << qint64(532'431)
        << "0-2293760 image@0, 2293760-2826191 payload@0, 2826191-3080192 zero, 3080192-4200000 image@3080192; "
           "4200000 bytes"
        << false;
    // 786,432 = 3,080,192 - 2,293,760, so the payload covers the whole region and no zero piece is
    // left.
    QTest::newRow("payload fills the region") << qint64(4'000'000) << qint64(786'432)
        << "0-2293760 image@0, 2293760-3080192 payload@0, 3080192-4000000 image@3080192; 4000000 bytes" << false;
    QTest::newRow("no payload") << qint64(4'000'000) << qint64(0)
        << "0-2293760 image@0, 2293760-3080192 zero, 3080192-4000000 image@3080192; 4000000 bytes" << false;
}

void TLayoutTest::described()
{
    QFETCH(qint64, imageSize);
    QFETCH(qint64, payloadSize);
    QFETCH(QString, pieces);
    QFETCH(bool, padded);

    const TPatchedLayout layout = DescribePatchedImage(imageSize, payloadSize);
    QCOMPARE(Text(layout), pieces);
    // In these rows padded holds exactly when the image is shorter than 3,080,192 bytes.
    QCOMPARE(layout.padded, padded);
    // The pieces follow each other without a gap or an overlap, from 0 to the length.
    std::int64_t reached = 0;
    for (const TPatchedPiece &piece : layout.pieces) {
        QCOMPARE(piece.start, reached);
        QVERIFY(piece.end >= piece.start);
        reached = piece.end;
    }
    QCOMPARE(reached, layout.length);
}

QTEST_MAIN(TLayoutTest)
#include "tst_layout.moc"
