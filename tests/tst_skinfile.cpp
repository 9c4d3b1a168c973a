// What a skin is, by the one check every skin from outside the program passes: each of its
// rules in words, the built-in skins, and the smallest and largest skins there can be.

#include "Fixtures.h"
#include "SkinFile.h"
#include "SkinPayload.h"

#include <QtTest>

// Table-driven test: check_data pairs each byte string with the fault text expected for it, and
// check runs both validators on every row.
class TSkinFileTest : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

namespace {

// Takes the bytes by value, so the caller's array is left as it was, and returns a copy with one
// byte overwritten; offset must lie inside the array.
QByteArray WithByte(QByteArray bytes, qsizetype offset, char value)
{
    bytes[offset] = value;
    return bytes;
}

} // namespace

void TSkinFileTest::check_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault"); // empty for a skin

    // Every catalogue skin must pass, so a built-in payload that failed would show up as its own
    // named row.
    for (const TSkinEntry &entry : SkinCatalogue())
        QTest::newRow(entry.name) << EmbeddedPayload(entry.skin) << "";
    QTest::newRow("the smallest, 128 bytes: a header alone") << MakeSkin(128) << "";
    QTest::newRow("the largest, 786,432 bytes: the whole region") << MakeSkin(786'432) << "";
    QTest::newRow("texts of 15 letters, and an empty one")
        << MakeSkin(4096, "ABCDEFGHIJKLMNO", "", "2024-12-31 23:5") << "";

    // Boundary rows: 127 and 786,433 sit one byte outside the accepted sizes 128 and 786,432
    // above.
    QTest::newRow("127 bytes") << MakeSkin(128).left(127)
                               << "it is only 127 bytes long, less than a skin's 128-byte header";
    QTest::newRow("786,433 bytes") << MakeSkin(786'433)
                                   << "it is 786,433 bytes long, more than the 786,432 bytes of the skin region";
    QTest::newRow("empty") << QByteArray() << "it does not begin with the bytes 0E F1 01 00 that begin a skin";
    // Byte 2 of the four leading bytes changes, so the magic no longer matches while the rest of
    // the skin stays as MakeSkin built it.
    QTest::newRow("other magic") << WithByte(MakeSkin(4096), 2, 0x02)
                                 << "it does not begin with the bytes 0E F1 01 00 that begin a skin";
    QTest::newRow("a firmware image") << MakeImage(3'200'000)
                                      << "it is a firmware image (\"SMT07\" at offset 32), not a skin";
    // Its header counts 300,000 - 16 bytes after the first 16; 16 bytes are missing.
    QTest::newRow("a header that says more than there is")
        << MakeSkin(300'000).left(299'984)
        << "the length in its header, 300,000 bytes, does not match its size, 299,984";
    QTest::newRow("a header that says less than there is")
        << MakeSkin(300'000) + QByteArray(1, '\0')
        << "the length in its header, 300,000 bytes, does not match its size, 300,001";
    // A built-in skin cut at 300,000 bytes still states its full 532,431 in the header.
    QTest::newRow("cut short") << EmbeddedPayload(TSkin::PELUXA).left(300'000)
                               << "the length in its header, 532,431 bytes, does not match its size, 300,000";
    // Byte 9 lies inside the four-byte value at offset 8, so changing it gives the 0x000D0000 the
    // message names.
    QTest::newRow("another region length at 8") << WithByte(MakeSkin(4096), 9, 0x0D)
                                                << "the value at offset 8 is 0x000D0000, not the skin region's "
                                                   "length 0x000C0000";
    // Sixteen 'A's fill the whole name field at offset 16, leaving no byte for its terminating
    // NUL.
    QTest::newRow("a name without its NUL") << MakeSkin(4096).replace(16, 16, QByteArray(16, 'A'))
                                            << "its name text at offset 16 does not end with a NUL within its 16 bytes";
    // Byte 35 falls inside the version text that starts at 32; the message names both the text's
    // offset and the byte's.
    QTest::newRow("a control byte in the version") << WithByte(MakeSkin(4096), 35, 0x07)
                                                   << "its version text at offset 32 holds the byte 0x07 at offset 35, "
                                                      "which is not printable ASCII";
    // The replacement starts at 48, the start of the date text, so the message gives 48 for both
    // the text and the byte.
    QTest::newRow("a letter beyond ASCII in the date")
        << MakeSkin(4096, "MySkin", "2.0.1", "2024-05-01").replace(48, 2, "\xe9t")
        << "its date text at offset 48 holds the byte 0xE9 at offset 48, which is not printable ASCII";
}

// An empty fault means the bytes are a skin: an absent result from SkinFileFault becomes an empty
// QString to compare with the row.
void TSkinFileTest::check()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);

    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    QCOMPARE(SkinFileFault(data, bytes.size()).value_or(QString()), fault);
    // The writer holds the staged bytes to the same rule.
    QCOMPARE(IsSkinPayload(data, bytes.size()), fault.isEmpty());
}

QTEST_GUILESS_MAIN(TSkinFileTest)
#include "tst_skinfile.moc"
