#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include "local_tcp_peer.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <vector>

// Reaches the private checksum the way the frame builders use it.
class gimbal_settings_test_access
{
public:
    static unsigned short crc(const QByteArray &bytes)
    {
        // crc_fly16 takes a writable pointer, so data() is taken on a copy and the caller's array
        // is left untouched; the size cast limits inputs to 65535 bytes.
        QByteArray copy = bytes;
        return gimbal_settings::crc_fly16(reinterpret_cast<unsigned char *>(copy.data()),
                                          static_cast<unsigned short>(copy.size()));
    }
    // Returns -1 for any character that is not a hex digit, as the G and space rows expect.
    static int hex_value(char c) { return gimbal_settings::ConvertHexChar(c); }
};

namespace {
using command = std::function<void(gimbal_settings &)>;

// One row of command_frames: a row name, the call to make on the station, and the exact frame it
// must produce, written as spaced hex.
struct command_case
{
    const char *name;
    command call;
    const char *frame_hex;
};

// Expected frames: the worked examples of the protocol plus one frame per command, with CRCs
// computed outside this code base.
const std::vector<command_case> &command_cases()
{
    // Built once on first use, so the index stored by command_frames_data still names the same
    // case when command_frames runs. Most frames share a 14-byte prefix, then the flag byte (0F or
    // 1F), the command id, six payload bytes and two CRC bytes, 24 in all. 16-bit values are
    // little-endian: -8000 becomes C0 E0, and 1000 and 2000 become E8 03 and D0 07.
    static const std::vector<command_case> cases = {
        {"oneKeyGoBack", [](gimbal_settings &g) { g.oneKeyGoBack(); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 03 00 00 00 00 00 00 2D 9E"},
        {"gimbalControl(-8000,0)", [](gimbal_settings &g) { g.gimbalControl(-8000, 0); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 04 C0 E0 00 00 00 00 CB 88"},
        {"oneKeyTrack(0x1F)", [](gimbal_settings &g) { g.oneKeyTrack(0x1F); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 1F 05 FF 0F FF 0F 33 33 5E 6E"},
        {"startTrack equals oneKeyTrack", [](gimbal_settings &g) { g.startTrack(QPoint(4095, 4095), 51, 51, 0x1F); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 1F 05 FF 0F FF 0F 33 33 5E 6E"},
        {"startTrack(1000,2000,40x30)", [](gimbal_settings &g) { g.startTrack(QPoint(1000, 2000), 40, 30, 0x0F); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 05 E8 03 D0 07 28 1E 0F BF"},
        {"fixPointFocus(4096,4096)", [](gimbal_settings &g) { g.fixPointFocus(QPoint(4096, 4096)); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 14 00 10 00 10 19 19 40 C3"},
        {"softwareTrack(-1,2,on)", [](gimbal_settings &g) { g.softwareTrack(static_cast<unsigned short>(-1), 2, true); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 16 FF FF 02 00 01 00 69 6C"},
        {"softwareTrack(0,0,off)", [](gimbal_settings &g) { g.softwareTrack(0, 0, false); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 16 00 00 00 00 00 00 69 5F"},
        {"fixPointZoom(-100,250,0x1F)", [](gimbal_settings &g) { g.fixPointZoom(-100, 250, 0x1F); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 1F 01 9C FF FA 00 00 00 36 02"},
        {"followPlaneHead", [](gimbal_settings &g) { g.followPlaneHead(); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 02 00 00 00 00 00 00 3D 5E"},
        {"imageEffectSelect(2)", [](gimbal_settings &g) { g.imageEffectSelect(2); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 1F 02 02 00 00 00 00 00 3D B0"},
        {"stopTrack(0x1F)", [](gimbal_settings &g) { g.stopTrack(0x1F); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 1F 06 00 00 00 00 00 00 79 92"},
        {"oneKeyGoDown", [](gimbal_settings &g) { g.oneKeyGoDown(); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 07 00 00 00 00 00 00 68 5E"},
        {"cameraModeSet(1,-1)", [](gimbal_settings &g) { g.cameraModeSet(1, -1); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 10 01 FF 00 00 00 00 1A 9A"},
        {"videoModeSet(2)", [](gimbal_settings &g) { g.videoModeSet(2); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 11 02 00 00 00 00 00 1E 7D"},
        {"cameraZoomSet(4,0x0F)", [](gimbal_settings &g) { g.cameraZoomSet(4, 0x0F); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 12 04 00 00 00 00 00 2D 1B"},
        {"cameraFocusSet(3)", [](gimbal_settings &g) { g.cameraFocusSet(3); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 13 03 00 00 00 00 00 3C 6C"},
        {"adjustableSet(y, six bytes)",
         [](gimbal_settings &g) { g.adjustableSet(axis_y, QByteArray::fromHex("0A141E28323C")); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F A2 0A 14 1E 28 32 3C 3E AC"},
        {"adjustableSet(x, empty) is 17 bytes", [](gimbal_settings &g) { g.adjustableSet(axis_x, QByteArray()); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F A1 7B 8B"},
        {"adjustableSet(unknown axis) has no id",
         [](gimbal_settings &g) { g.adjustableSet(static_cast<e_axis>(7), QByteArray::fromHex("0102")); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 01 02 32 E2"},
        {"limitSet(-20,30,-100,120)", [](gimbal_settings &g) { g.limitSet(QByteArray::fromHex("EC1E9C78")); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F A4 EC 1E 9C 78 00 00 EB B3"},
        {"oneKeyCalculate", [](gimbal_settings &g) { g.oneKeyCalculate(); },
         "EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F F0 00 00 00 00 00 00 EE 91"},
        {"identifyTrack(200,100,300,250,on)", [](gimbal_settings &g) { g.identifyTrack(200, 100, 300, 250, true); },
         "EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 64 02 2C 01 7A FF DC 80"},
    };
    return cases;
}

QByteArray hex(const char *text)
{
    // Strips the spaces so the frame strings can be written byte by byte for reading.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

class test_gimbal_protocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(peer.is_listening());
        // The station takes its port as text, hence port_text.
        gimbal = std::make_unique<gimbal_settings>(QStringLiteral("127.0.0.2"), peer.port_text());
        QTRY_VERIFY_WITH_TIMEOUT(gimbal->tcp_link->getIsConnected(), 5000);
        QTRY_VERIFY(peer.has_client());
    }

    void crc_check_values_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");
        // 0x4B37 is the well-known CRC-16/MODBUS check value for the nine ASCII digits.
        QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
        // With no bytes to process, the result is the initial register value.
        QTest::newRow("zero length") << QByteArray() << 0xFFFF;
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0x40BF;
    }

    void crc_check_values()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        QCOMPARE(int(gimbal_settings_test_access::crc(bytes)), crc);
    }

    void hex_digits_data()
    {
        QTest::addColumn<char>("digit");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << '0' << 0;
        QTest::newRow("9") << '9' << 9;
        // Lowercase and uppercase letters both count, so 'A' and 'f' map to 10 and 15.
        QTest::newRow("A") << 'A' << 10;
        QTest::newRow("f") << 'f' << 15;
        QTest::newRow("G") << 'G' << -1;
        QTest::newRow("space") << ' ' << -1;
    }

    void hex_digits()
    {
        QFETCH(char, digit);
        QFETCH(int, value);
        QCOMPARE(gimbal_settings_test_access::hex_value(digit), value);
    }

    void command_frames_data()
    {
        QTest::addColumn<int>("index");
        // The row name is the case's name, so a failure points to the command rather than to a
        // bare index.
        for (size_t i = 0; i < command_cases().size(); ++i)
            QTest::newRow(command_cases()[i].name) << int(i);
    }

    // Each command leaves the object as one signal and arrives whole at a real server.
    void command_frames()
    {
        QFETCH(int, index);
        const command_case &c = command_cases()[size_t(index)];
        // Decoded before the call so that a malformed hex string fails on its own rather than
        // during the comparison.
        const QByteArray expected = hex(c.frame_hex);

        QSignalSpy frames(gimbal.get(), &gimbal_settings::writeData_sig);
        // Called first so that bytes left over from earlier rows do not join this frame.
        peer.take_received();
        c.call(*gimbal);

        // Checked without waiting, so the frame must be emitted once, synchronously, inside the
        // command call.
        QCOMPARE(frames.count(), 1);
        QCOMPARE(frames.at(0).at(0).toByteArray().toHex(' '), expected.toHex(' '));
        // TCP may deliver the frame in pieces; this waits until the whole length has arrived
        // before the contents are compared.
        QTRY_COMPARE(peer.peek_received().size(), expected.size());
        QCOMPARE(peer.take_received().toHex(' '), expected.toHex(' '));
    }

    void longer_payload_is_framed_whole()
    {
        QSignalSpy frames(gimbal.get(), &gimbal_settings::writeData_sig);
        // Nine payload bytes instead of the usual seven: send_packet adds the prefix and the flag
        // byte in front and appends the CRC behind, whatever the payload length.
        gimbal->send_packet(QByteArray::fromHex("030000000000000102"), 0x0F);
        QCOMPARE(frames.count(), 1);
        // The CRC covers the two extra bytes too (worked out with a bit-by-bit CRC-16/MODBUS outside
        // this code base).
        const QByteArray expected =
            hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 03 00 00 00 00 00 00 01 02 1C A9");
        QCOMPARE(frames.at(0).at(0).toByteArray().toHex(' '), expected.toHex(' '));
        QTRY_COMPARE(peer.peek_received().size(), expected.size());
        QCOMPARE(peer.take_received().toHex(' '), expected.toHex(' '));
    }

    // Relaying is off, so connection type 2 still goes over TCP.
    void cloud_type_without_relay_uses_tcp()
    {
        gimbal->setConType(2);
        peer.take_received();
        gimbal->oneKeyGoBack();
        QTRY_COMPARE(peer.peek_received(), hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 03 00 00 00 00 00 00 2D 9E"));
        gimbal->setConType(1);
    }

    // A command issued from another thread is framed there and sent from this thread's loop.
    void command_from_another_thread_is_queued()
    {
        peer.take_received();
        // The worker only makes the call; the bytes can reach the peer only once this thread's
        // loop runs, which the QTRY below provides.
        QThread *worker = QThread::create([this] { gimbal->gimbalControl(-8000, 0); });
        worker->start();
        // Destroying a QThread that is still running is fatal in Qt, so the wait must succeed
        // before the delete.
        QVERIFY(worker->wait(5000));
        delete worker;
        QTRY_COMPARE(peer.peek_received(), hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 04 C0 E0 00 00 00 00 CB 88"));
    }

    void inbound_chunks_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("rect");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<int>("camera_type");
        // The box the extended frame below encodes; the K2Q row differs only in its top edge, 10
        // instead of 100.
        const QRect r(QPoint(200, 100), QPoint(300, 250));
        QTest::newRow("tracking rectangle")
            << hex("EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 64 02 2C 01 7A FF") << true << r << 0;
        QTest::newRow("K2Q byte and rectangle in 21 bytes")
            << hex("EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 0A 02 2C 01 7A") << true
            << QRect(QPoint(200, 10), QPoint(300, 250)) << 4;
        // An announcement frame carries no box; only the camera type changes, to 4.
        QTest::newRow("K2Q announcement") << hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 03 0A") << false
                                          << QRect() << 4;
        // Its coordinates are still on the way: no box made of zeros, the rest of the frame completes it.
        QTest::newRow("short extended frame waits for its rest")
            << hex("EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48") << false << QRect() << 0;
        // The second sync byte is wrong, so the whole chunk is ignored: no box and the camera type
        // stays 0.
        QTest::newRow("no sync") << hex("EB 91 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 0A 02 2C 01 7A FF") << false
                                 << QRect() << 0;
        QTest::newRow("one byte") << hex("EB") << false << QRect() << 0;
        QTest::newRow("empty") << QByteArray() << false << QRect() << 0;
    }

    void inbound_chunks()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, rect);
        QFETCH(QRect, expected);
        QFETCH(int, camera_type);

        // Empty address and port: the object is fed directly through readData_slot, with no
        // network involved.
        gimbal_settings fresh{QString(), QString()};
        QSignalSpy tracks(&fresh, &gimbal_settings::trackRec_sig);
        fresh.readData_slot(chunk);
        // At most one box per chunk; rows whose chunk is incomplete, unsynchronised or empty must
        // emit none.
        QCOMPARE(tracks.count(), rect ? 1 : 0);
        if (rect)
            QCOMPARE(tracks.at(0).at(0).toRect(), expected);
        // Every row checks the camera type as well, so frames that are not K2Q must leave it at 0.
        QCOMPARE(fresh.gimbal_camera_type, camera_type);
    }

    // Telemetry written by the gimbal side arrives through the link's chunks.
    void inbound_over_tcp()
    {
        QSignalSpy tracks(gimbal.get(), &gimbal_settings::trackRec_sig);
        // The same extended frame as the first inbound_chunks row, this time passing through the
        // socket and the link's reader.
        peer.send(hex("EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 64 02 2C 01 7A FF"));
        QTRY_COMPARE(tracks.count(), 1);
        QCOMPARE(tracks.at(0).at(0).toRect(), QRect(QPoint(200, 100), QPoint(300, 250)));
    }

    void public_members_at_construction()
    {
        gimbal_settings fresh{QString(), QString()};
        QCOMPARE(fresh.gimbal_camera_type, 0);
        // Hardware tracking is on by default.
        QVERIFY(fresh.hardware_track);
        // The link object exists even without an address; it simply never connects.
        QVERIFY(fresh.tcp_link != nullptr);
        QVERIFY(!fresh.tcp_link->getIsConnected());
    }

    // Destroys the station while the peer member it is connected to still exists.
    void cleanupTestCase() { gimbal.reset(); }

private:
    // Listens as soon as it is constructed; initTestCase only checks that it is listening.
    local_tcp_peer peer{QStringLiteral("127.0.0.2")};
    std::unique_ptr<gimbal_settings> gimbal;
};

QTEST_GUILESS_MAIN(test_gimbal_protocol)
#include "test_gimbal_protocol.moc"
