/*
 * Unit tests for the discovery protocol helpers, which talk to two kinds of devices: cameras that
 * exchange JSON documents behind a 32-byte framing header, and boards that exchange fixed 285-byte
 * binary records that begin with a 16-byte flag. Camera tests build frames, check the exact bytes
 * of the search and set-config documents, and feed crafted replies to the parser. Board tests
 * build records with a local helper and check parsing, the search, read and write commands, and
 * MAC text in both directions. The remaining tests cover address validation, device-kind
 * detection, save-status texts and netmask/prefix conversion.
 */
#include "board_write_fixture.h"
#include "discovery_protocol.h"

#include <QJsonDocument>
#include <QtTest>

using namespace discovery;

namespace {

// Builds a board reply record with the same layout the parser reads: flag at offset 0, reply code
// at 16, six MAC bytes at 17, name text at 35, and twelve address bytes at 62. Every other byte
// stays zero.
QByteArray board_reply(quint8 code, const QByteArray &mac, const QByteArray &name, const QByteArray &addresses)
{
    QByteArray record(285, '\0');
    // The length is given explicitly so the trailing NUL is copied too. The parser checks that
    // byte, as the wrong_flag case below shows.
    record.replace(0, 16, QByteArray("CH9121_CFG_FLAG\0", 16));
    record[16] = char(code);
    record.replace(17, 6, mac);
    record.replace(35, name.size(), name);
    // Twelve bytes hold three four-byte addresses in the order IP, gateway and netmask, matching
    // the order of the checks in board_records.
    record.replace(62, 12, addresses);
    return record;
}

} // namespace

class test_discovery_protocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The header stores the body length as four lower-case hex digits in two places. For example,
    // 419 is 0x1a3, so it is written as "01a3" at offsets 16 and 24, and the body follows from
    // offset 32.
    void vsip_header_carries_the_length_twice()
    {
        const QByteArray body(419, 'x');
        const QByteArray frame = vsip_frame(body);
        QCOMPARE(frame.size(), 32 + 419);
        QCOMPARE(frame.left(32), QByteArray::fromHex("20000000" "56534950" "0000000000000000" "30316133" "00000000"
                                                     "30316133" "00000000"));
        QCOMPARE(frame.mid(16, 4), QByteArray("01a3"));
        QCOMPARE(frame.mid(24, 4), QByteArray("01a3"));
        QCOMPARE(frame.mid(32), body);
        // Short bodies are left-padded with zeros: a length of 7 becomes "0007".
        QCOMPARE(vsip_frame(QByteArray(7, 'x')).mid(16, 4), QByteArray("0007"));
    }

    void camera_documents_are_exact()
    {
        // Both documents must match byte for byte, so the check covers the four-space indentation,
        // the alphabetical key order and the trailing newline.
        QCOMPARE(camera_datagram(camera_search_document()).mid(32),
                 QByteArray("{\n"
                            "    \"method\": \"deviceDiscovery.refresh\",\n"
                            "    \"params\": {\n"
                            "        \"mac\": \"\"\n"
                            "    }\n"
                            "}\n"));
        // The password argument is the same 32-digit string that login_digest produces for
        // "SN0042" below. HttpPort 80, DhcpEnable false and userName "admin" are not arguments,
        // yet they appear in the expected body.
        const QByteArray set = camera_datagram(camera_set_config_document(
            QStringLiteral("a0:b1:c2:d3:e4:f5"), QStringLiteral("344293247C15BFEC2DEBDE258DF81A0F"),
            QStringLiteral("10.1.2.3"), QStringLiteral("255.255.0.0"), QStringLiteral("10.1.0.1")));
        const QByteArray body("{\n"
                              "    \"mac\": \"a0:b1:c2:d3:e4:f5\",\n"
                              "    \"method\": \"VSDiscover.setConfig\",\n"
                              "    \"params\": {\n"
                              "        \"deviceConfig\": {\n"
                              "            \"HttpPort\": 80,\n"
                              "            \"IPv4Address\": {\n"
                              "                \"DefaultGateway\": \"10.1.0.1\",\n"
                              "                \"DhcpEnable\": false,\n"
                              "                \"IPAddress\": \"10.1.2.3\",\n"
                              "                \"SubnetMask\": \"255.255.0.0\"\n"
                              "            }\n"
                              "        },\n"
                              "        \"password\": \"344293247C15BFEC2DEBDE258DF81A0F\",\n"
                              "        \"userName\": \"admin\"\n"
                              "    }\n"
                              "}\n");
        QCOMPARE(set.mid(32), body);
        // The header length is derived from the actual body size, formatted the same way as in the
        // vsip_frame test.
        QCOMPARE(set.mid(16, 4), QByteArray::number(body.size(), 16).rightJustified(4, '0'));
    }

    void login_digest_is_upper_case_md5()
    {
        QCOMPARE(login_digest(QStringLiteral("SN0042")), QStringLiteral("344293247C15BFEC2DEBDE258DF81A0F"));
    }

    void camera_replies_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("has_ipv4");
        QTest::addColumn<bool>("result");

        // A complete device-info reply. Several rows below reuse it, and the has_ipv4 checks in
        // camera_replies expect exactly these field values.
        const QByteArray info = R"({"method":"client.notifyDevInfo","mac":"0:e0:4c:5:a:ff","params":{"deviceInfo":
            {"DeviceType":"IPCamera","SerialNo":"SN0042","IPv4Address":{"IPAddress":"10.1.2.3",
             "SubnetMask":"255.255.255.0","DefaultGateway":"10.1.2.1"}}}})";
        // The parser finds the JSON even when it sits behind the 32-byte header. In every
        // device_info row, result stays false.
        QTest::newRow("device info behind a header") << (vsip_frame(info)) << int(camera_reply::device_info) << true << false;
        QTest::newRow("no IPv4Address")
            << QByteArray(R"({"method":"client.notifyDevInfo","mac":"m","params":{"deviceInfo":{"SerialNo":"1"}}})")
            << int(camera_reply::device_info) << false << false;
        QTest::newRow("empty IPv4Address")
            << QByteArray(R"({"method":"client.notifyDevInfo","mac":"m","params":{"deviceInfo":{"IPv4Address":{}}}})")
            << int(camera_reply::device_info) << false << false;
        QTest::newRow("params not an object")
            << QByteArray(R"({"method":"client.notifyDevInfo","mac":"m","params":7})") << int(camera_reply::device_info)
            << false << false;
        // The leading "xx" shows that bytes before the first brace are skipped. Only a
        // config-change reply whose result is the JSON boolean true sets result.
        QTest::newRow("saved") << QByteArray(R"(xx{"method":"client.notifyCfgChange","params":{"result":true}})")
                               << int(camera_reply::config_change) << false << true;
        QTest::newRow("refused") << QByteArray(R"({"method":"client.notifyCfgChange","params":{"result":false}})")
                                 << int(camera_reply::config_change) << false << false;
        // A string "true" is not accepted as a boolean. The whole reply is then ignored rather
        // than reported as a refusal.
        QTest::newRow("result not a boolean")
            << QByteArray(R"({"method":"client.notifyCfgChange","params":{"result":"true"}})")
            << int(camera_reply::ignored) << false << false;
        // The search the application sends itself carries a different method, so an echo of it is
        // ignored.
        QTest::newRow("our own search") << camera_datagram(camera_search_document()) << int(camera_reply::ignored)
                                        << false << false;
        QTest::newRow("array") << QByteArray(R"([{"method":"client.notifyDevInfo"}])") << int(camera_reply::ignored)
                               << false << false;
        // A device-info reply without a top-level mac is ignored, even when its IPv4 data is
        // present.
        QTest::newRow("no mac")
            << QByteArray(R"({"method":"client.notifyDevInfo","params":{"deviceInfo":{"IPv4Address":{"IPAddress":"1.2.3.4"}}}})")
            << int(camera_reply::ignored) << false << false;
        // A repeated key makes Qt's parser lose memory; cameras never repeat one.
        QTest::newRow("repeated key")
            << QByteArray(R"({"method":"client.notifyDevInfo","mac":"m","params":{"deviceInfo":{"IPv4Address":{"a":1},)"
                          R"("IPv4Address":{"IPAddress":"1.2.3.4"}}}})")
            << int(camera_reply::ignored) << false << false;
        QTest::newRow("repeated key, escaped")
            << QByteArray(R"({"method":"client.notifyDevInfo","mac":"m","x":[1],"x":[2]})")
            << int(camera_reply::ignored) << false << false;
        // Keys that repeat only across nested objects are accepted. The row expects the mac of the
        // outer object, not the "x" placed inside deviceInfo.
        QTest::newRow("same key in two objects")
            << QByteArray(info).replace(R"({"DeviceType")", R"({"mac":"x","params":{},"DeviceType")")
            << int(camera_reply::device_info) << true << false;
        QTest::newRow("no method") << QByteArray(R"({"mac":"m"})") << int(camera_reply::ignored) << false << false;
        // The first 60 bytes of the reply end mid-document, so the JSON never parses.
        QTest::newRow("truncated") << info.left(60) << int(camera_reply::ignored) << false << false;
        QTest::newRow("no brace") << QByteArray("VSIP") << int(camera_reply::ignored) << false << false;
        QTest::newRow("empty") << QByteArray() << int(camera_reply::ignored) << false << false;
        QByteArray huge = info;
        // Inserting 16384 spaces before the final brace keeps the JSON valid. The reply must still
        // be ignored because of its size alone.
        huge.insert(huge.size() - 1, QByteArray(16384, ' '));
        QTest::newRow("over the size bound") << huge << int(camera_reply::ignored) << false << false;
    }

    void camera_replies()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, kind);
        QFETCH(bool, has_ipv4);
        QFETCH(bool, result);
        const camera_reply reply = parse_camera_reply(datagram);
        QCOMPARE(int(reply.kind), kind);
        QCOMPARE(reply.has_ipv4, has_ipv4);
        QCOMPARE(reply.result, result);
        // Field values are checked only for rows that carry a full IPv4Address; all of those rows
        // are built from info.
        if (has_ipv4) {
            QCOMPARE(reply.mac, QStringLiteral("0:e0:4c:5:a:ff"));
            QCOMPARE(reply.device_type, QStringLiteral("IPCamera"));
            QCOMPARE(reply.serial_no, QStringLiteral("SN0042"));
            QCOMPARE(reply.ip, QStringLiteral("10.1.2.3"));
            QCOMPARE(reply.netmask, QStringLiteral("255.255.255.0"));
            QCOMPARE(reply.gateway, QStringLiteral("10.1.2.1"));
        }
    }

    void board_records()
    {
        const QByteArray mac = QByteArray::fromHex("00e04c050aff");
        const QByteArray addresses = QByteArray::fromHex("0a010203" "0a010201" "ffffff00");
        board_record record;
        // Code 0x82 is passed through unchanged. The MAC stays as six raw bytes, and the addresses
        // become dotted text.
        QVERIFY(parse_board_record(board_reply(0x82, mac, "CH9121 module", addresses), &record));
        QCOMPARE(record.code, quint8(0x82));
        QCOMPARE(record.mac, mac);
        // The expected name is "CH9121", not the "CH9121 module" that was written, so the parser
        // does not return the name bytes verbatim.
        QCOMPARE(record.name, QStringLiteral("CH9121"));
        QCOMPARE(record.ip, QStringLiteral("10.1.2.3"));
        QCOMPARE(record.gateway, QStringLiteral("10.1.2.1"));
        QCOMPARE(record.netmask, QStringLiteral("255.255.255.0"));
        QCOMPARE(board_mac_text(record.mac), QStringLiteral("0:e0:4c:5:a:ff"));
        QVERIFY(parse_board_record(board_reply(0x82, mac, "4G", addresses), &record));
        QCOMPARE(record.name, QStringLiteral("4G"));

        const QByteArray good = board_reply(0x84, mac, "x", addresses);
        // The size must be exactly 285: both 284 bytes and 286 bytes are rejected.
        QVERIFY(!parse_board_record(good.left(284), &record));
        QVERIFY(!parse_board_record(good + '\0', &record));
        QByteArray wrong_flag = good;
        // Offset 15 is the flag's terminating NUL, so the flag comparison covers all 16 bytes.
        wrong_flag[15] = 'X';
        QVERIFY(!parse_board_record(wrong_flag, &record));
        QVERIFY(!parse_board_record(QByteArray(), &record));
    }

    void board_commands()
    {
        const QByteArray search = board_search_datagram();
        // Flag (16 bytes), then command 0x04, then 268 zero bytes, which adds up to 285.
        QCOMPARE(search, QByteArray("CH9121_CFG_FLAG\0\x04", 17) + QByteArray(268, '\0'));
        const QByteArray mac = QByteArray::fromHex("00e04c050aff");
        // The read command 0x02 carries the target MAC right after it. 16 + 1 + 6 + 262 is again
        // 285.
        QCOMPARE(board_read_datagram(mac), QByteArray("CH9121_CFG_FLAG\0\x02", 17) + mac + QByteArray(262, '\0'));
    }

    void board_write_fills_the_template()
    {
        QByteArray mac;
        // Written the way the table shows it: bytes below 16 as one digit.
        QVERIFY(parse_board_mac(QStringLiteral("0:e0:4c:5:a:ff"), &mac));
        QCOMPARE(mac, QByteArray::fromHex("00e04c050aff"));
        // Only the MAC at offset 17 and the IP, gateway and netmask bytes at offset 62 differ from
        // the fixed template. Every other byte must equal it.
        const QByteArray written = board_write_datagram(mac, QStringLiteral("10.1.2.3"), QStringLiteral("10.1.2.1"),
                                                        QStringLiteral("255.255.255.0"));
        QByteArray expected = documented_write_template();
        QCOMPARE(expected.size(), 285);
        expected.replace(17, 6, QByteArray::fromHex("00e04c050aff"));
        expected.replace(62, 12, QByteArray::fromHex("0a010203" "0a010201" "ffffff00"));
        QCOMPARE(written.toHex(), expected.toHex());
        // A MAC that is not six bytes long yields an empty datagram instead of a short record.
        QVERIFY(board_write_datagram(mac.left(5), QStringLiteral("10.1.2.3"), QStringLiteral("10.1.2.1"),
                                     QStringLiteral("255.255.255.0"))
                    .isEmpty());
    }

    void board_mac_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("mac"); // empty: refused
        QTest::newRow("one-digit bytes") << QStringLiteral("0:e0:4c:5:a:ff") << QByteArray::fromHex("00e04c050aff");
        QTest::newRow("two digits, upper case") << QStringLiteral("00:E0:4C:05:0A:FF")
                                                << QByteArray::fromHex("00e04c050aff");
        QTest::newRow("five parts") << QStringLiteral("0:e0:4c:5:a") << QByteArray();
        QTest::newRow("seven parts") << QStringLiteral("0:e0:4c:5:a:ff:1") << QByteArray();
        QTest::newRow("empty part") << QStringLiteral("0:e0:4c:5::ff") << QByteArray();
        QTest::newRow("not hex") << QStringLiteral("0:e0:4c:5:a:fg") << QByteArray();
        QTest::newRow("three digits") << QStringLiteral("0:e0:4c:5:a:100") << QByteArray();
        QTest::newRow("dashes") << QStringLiteral("00-e0-4c-05-0a-ff") << QByteArray();
        QTest::newRow("line end after the last part") << QStringLiteral("0:e0:4c:5:a:ff\n") << QByteArray();
        QTest::newRow("line end inside") << QStringLiteral("0:e0\n:4c:5:a:ff") << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void board_mac_texts()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, mac);
        // The sentinel value proves that a refused text leaves the output untouched, not cleared.
        QByteArray parsed("unchanged");
        QCOMPARE(parse_board_mac(text, &parsed), !mac.isEmpty());
        QCOMPARE(parsed, mac.isEmpty() ? QByteArray("unchanged") : mac);
    }

    void address_validation_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("netmask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("result");
        QTest::newRow("good") << "10.1.2.3" << "255.255.255.0" << "10.1.2.1" << "ok";
        QTest::newRow("edges") << "0.0.0.0" << "255.255.255.255" << "199.249.250.9" << "ok";
        QTest::newRow("256") << "256.1.1.1" << "255.255.255.0" << "10.1.2.1" << "ip error";
        QTest::newRow("leading zero") << "10.01.2.3" << "255.255.255.0" << "10.1.2.1" << "ip error";
        QTest::newRow("three parts") << "10.1.2" << "255.255.255.0" << "10.1.2.1" << "ip error";
        QTest::newRow("space") << " 10.1.2.3" << "255.255.255.0" << "10.1.2.1" << "ip error";
        QTest::newRow("trailing text") << "10.1.2.3x" << "255.255.255.0" << "10.1.2.1" << "ip error";
        // Fields are checked in the order IP, netmask, gateway. When every field is bad, only the
        // IP error is reported.
        QTest::newRow("ip before mask") << "300.1.2.3" << "bad" << "bad" << "ip error";
        QTest::newRow("mask") << "10.1.2.3" << "255.255.255.256" << "10.1.2.1" << "netMask error";
        // An empty gateway is rejected. The result names the first failing field, or "ok" when all
        // fields pass.
        QTest::newRow("gateway") << "10.1.2.3" << "255.255.255.0" << "" << "gateway error";
    }

    void address_validation()
    {
        QFETCH(QString, ip);
        QFETCH(QString, netmask);
        QFETCH(QString, gateway);
        QFETCH(QString, result);
        QCOMPARE(validate_addresses(ip, netmask, gateway), result);
    }

    void device_kinds_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("kind");
        QTest::newRow("camera") << "IPCamera" << int(device_kind::camera);
        // Matching is case-sensitive: the all-lower-case name is not recognised as a camera.
        QTest::newRow("lower-case camera") << "ipcamera" << int(device_kind::none);
        QTest::newRow("CH9121") << "CH9121" << int(device_kind::board);
        QTest::newRow("B4700") << "B4700-S" << int(device_kind::board);
        QTest::newRow("4G") << "4G" << int(device_kind::board);
        // A name that would match both kinds is reported as a camera, so the camera check takes
        // precedence over the board check.
        QTest::newRow("camera wins") << "Camera 4G" << int(device_kind::camera);
        QTest::newRow("other") << "Printer" << int(device_kind::none);
        QTest::newRow("empty") << "" << int(device_kind::none);
    }

    void device_kinds()
    {
        QFETCH(QString, device);
        QFETCH(int, kind);
        QCOMPARE(int(device_kind_of(device)), kind);
    }

    void save_texts()
    {
        QCOMPARE(save_status_text(save_waiting), QStringLiteral("over time"));
        QCOMPARE(save_status_text(save_ok), QStringLiteral("save sucessful"));
        QCOMPARE(save_status_text(save_refused), QStringLiteral("save fail"));
        // Bad input has no status text. The function returns a null QString, not an empty one.
        QVERIFY(save_status_text(save_bad_input).isNull());
    }

    void netmasks_data()
    {
        QTest::addColumn<QString>("netmask");
        QTest::addColumn<int>("prefix");
        QTest::newRow("24") << "255.255.255.0" << 24;
        QTest::newRow("0") << "0.0.0.0" << 0;
        QTest::newRow("32") << "255.255.255.255" << 32;
        QTest::newRow("17") << "255.255.128.0" << 17;
        // Only masks whose one-bits are contiguous from the top are accepted; any gap or stray low
        // bit gives -1.
        QTest::newRow("hole") << "255.0.255.0" << -1;
        QTest::newRow("low bit") << "255.255.255.1" << -1;
        QTest::newRow("inverted") << "0.0.0.255" << -1;
        QTest::newRow("not a quad") << "255.255.255" << -1;
    }

    void netmasks()
    {
        QFETCH(QString, netmask);
        QFETCH(int, prefix);
        QCOMPARE(netmask_prefix(netmask), prefix);
        // Every valid prefix must map back to the same mask text, so the two conversions are
        // checked as inverses.
        if (prefix >= 0)
            QCOMPARE(prefix_netmask(prefix), netmask);
    }
};

// Runs the tests under a QCoreApplication, because nothing here needs a GUI.
QTEST_GUILESS_MAIN(test_discovery_protocol)
#include "test_discovery_protocol.moc"
