// SHA-256 as the program takes it (OpenSSL's libcrypto), against digests written out here.

#include "Digest.h"

#include <QtTest>

class TDigestTest : public QObject
{
    Q_OBJECT
private slots:
    void sha256_data();
    void sha256();
};

void TDigestTest::sha256_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("digest"); // hexadecimal

    QByteArray largest(4'200'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < largest.size(); ++i)
        largest[i] = char((i * 7 + i / 251) & 0xFF);
    QTest::newRow("empty") << QByteArray() << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("one byte") << QByteArray("a") << QByteArray("ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
    QTest::newRow("4,200,000 bytes, the largest image")
        << largest << QByteArray("ae17989ab3359118ef7544a1d197ed99ed91b94aaa04ec2d3d15f0c4617a68b4");
}

void TDigestTest::sha256()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, digest);
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    QCOMPARE(Sha256(data, bytes.size()).toHex(), digest);
    // Added in uneven pieces, as the read-back adds what it reads, it comes to the same.
    TSha256 pieces;
    qsizetype done = 0;
    for (qsizetype piece = 1; done < bytes.size(); piece = piece * 3 + 1) {
        const qsizetype count = std::min(piece, bytes.size() - done);
        pieces.add(data + done, count);
        done += count;
    }
    QCOMPARE(pieces.result().toHex(), digest);
}

QTEST_GUILESS_MAIN(TDigestTest)
#include "tst_digest.moc"
