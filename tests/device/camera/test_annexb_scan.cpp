// Which leading parameter sets of an access unit are the depayloader's copy of the session
// description's, to be left out of recordings because the unit carries its own.
#include "camera/annexb_scan.h"

#include <QtTest>

namespace {

// Four-byte and three-byte Annex-B start codes, built with explicit lengths because they contain
// zero bytes.
const QByteArray sc4("\0\0\0\1", 4);
const QByteArray sc3("\0\0\1", 3);

// H.264 units: SPS, PPS (and a second, different SPS), delimiter, IDR slice, SEI.
const QByteArray sps = sc4 + QByteArray::fromHex("6742c01eda0280f6c0");
// Same as sps except for its last byte, so its content differs from the session's SPS.
const QByteArray sps_other = sc4 + QByteArray::fromHex("6742c01eda0280f6c1");
const QByteArray pps = sc4 + QByteArray::fromHex("68ce3c80");
const QByteArray aud = sc4 + QByteArray::fromHex("0910");
const QByteArray sei = sc4 + QByteArray::fromHex("0605ffee");
const QByteArray idr = sc4 + QByteArray::fromHex("65888400ff");
// The same bytes as sps, used to place a repeat after the slice.
const QByteArray sps_late = sc4 + QByteArray::fromHex("6742c01eda0280f6c0");

// H.265: VPS, SPS, PPS, IDR_W_RADL slice.
const QByteArray vps5 = sc4 + QByteArray::fromHex("40010c01ffff");
const QByteArray sps5 = sc4 + QByteArray::fromHex("420101016000");
const QByteArray pps5 = sc4 + QByteArray::fromHex("4401c07183");
const QByteArray idr5 = sc4 + QByteArray::fromHex("2801af0010");

} // namespace

class test_annexb_scan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `cut` is the expected byte length of the leading copy to drop; 0 means nothing is dropped.
    void repeated_prefix_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("cut");
        // The cut is the length of the first sps + pps; the identical sets after them stay in.
        QTest::newRow("h264 prefix repeated after the delimiter")
            << sps + pps + aud + sps + pps + sei + idr << 0 << int(sps.size() + pps.size());
        QTest::newRow("h264 prefix repeated without a delimiter")
            << sps + pps + sps + pps + idr << 0 << int(sps.size() + pps.size());
        // Each set loses its 4-byte code and gains a 3-byte one, so the cut is sps + pps − 8 + 2 ×
        // 3.
        QTest::newRow("h264 three-byte start codes")
            << sc3 + sps.mid(4) + sc3 + pps.mid(4) + sc3 + aud.mid(4) + sc3 + sps.mid(4) + sc3 + pps.mid(4) + idr << 0
            << int(2 * sc3.size() + sps.size() + pps.size() - 8);
        QTest::newRow("h264 only the session's parameter sets") << sps + pps + aud + sei + idr << 0 << 0;
        // The in-band SPS differs from the leading one, so the prefix is not a copy and is kept.
        QTest::newRow("h264 in-band sets differ") << sps + pps + aud + sps_other + pps + idr << 0 << 0;
        QTest::newRow("h264 repeat only after the slice") << sps + pps + aud + idr + sps_late + pps << 0 << 0;
        QTest::newRow("h264 no prefix") << aud + sps + pps + idr << 0 << 0;
        // Nothing follows the sets to repeat them, so nothing is cut.
        QTest::newRow("h264 prefix is the whole unit") << sps + pps << 0 << 0;
        // The leading sets are in a different order from the in-band ones and are still cut in
        // full.
        QTest::newRow("h265 prefix repeated")
            << vps5 + pps5 + sps5 + vps5 + sps5 + pps5 + idr5 << 1 << int(vps5.size() + pps5.size() + sps5.size());
        // The in-band sets lack a PPS, so the prefix is kept.
        QTest::newRow("h265 one set missing in-band") << vps5 + sps5 + pps5 + vps5 + sps5 + idr5 << 1 << 0;
        // A leading byte that is not a start code means no prefix is found.
        QTest::newRow("not a start") << QByteArray::fromHex("ff") + sps + pps + aud + sps + pps + idr << 0 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0;
    }
    void repeated_prefix()
    {
        QFETCH(QByteArray, unit);
        QFETCH(int, kind);
        QFETCH(int, cut);
        // `kind` is cast from the test's int to annexb_scan::kind; 0 marks the H.264 rows and 1
        // the H.265 rows.
        QCOMPARE(annexb_scan::repeated_parameter_prefix(reinterpret_cast<const uint8_t *>(unit.constData()),
                                                        unit.size(), annexb_scan::kind(kind)),
                 cut);
    }
};

QTEST_GUILESS_MAIN(test_annexb_scan)
#include "test_annexb_scan.moc"
