#include "connection_rules.h"

#include <varnak/device_codes.h>

#include <QtTest>

// The decisions of the camera-type query and the connection manager, as tables.
class test_connection_rules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void camera_type_from_identity_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("type");
        QTest::newRow("single JQV") << "" << "updateSerial=JQV30T-IPC" << 1;
        QTest::newRow("single JWF") << "" << "JWF-100" << 1;
        QTest::newRow("J7T4D") << "" << "JQV-J7T4D-DUAL" << 2;
        QTest::newRow("J7T4D wins over JXRM") << "" << "JQV-J7T4D-JXRM" << 2;
        QTest::newRow("JXRM") << "" << "JWF-JXRM-DUAL" << 7;
        QTest::newRow("J7T4D without JQV/JWF") << "" << "X-J7T4D" << 5;
        QTest::newRow("B4700") << "" << "deviceType=B4700" << 3;
        QTest::newRow("JQV and B4700") << "" << "JQV-B4700" << 1;
        QTest::newRow("unknown") << "" << "deviceType=unknown" << 4;
        QTest::newRow("case matters") << "" << "jqv-b4700-UNKNOWN" << 5;
        QTest::newRow("other") << "" << "IPC-HFW4431R" << 5;
        QTest::newRow("nothing answered") << "" << "" << 5;
        QTest::newRow("HI3556 chip") << "var chipid=\"HI3556V200\";" << "JQV-J7T4D" << 6;
        QTest::newRow("chip page error") << "Error\r\nBad Request!" << "JQV" << 1;
    }
    void camera_type_from_identity()
    {
        QFETCH(QString, chip);
        QFETCH(QString, id);
        QFETCH(int, type);
        QCOMPARE(camera_type_from_ids(chip, id), type);
    }

    void urls_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("urls");
        const QString a = QStringLiteral("rtsp://admin:pqlaz@10.0.0.9:554/cam/realmonitor?channel=");
        QTest::newRow("direct 0") << 1 << 0 << QStringList();
        QTest::newRow("direct 1") << 1 << 1 << QStringList{a + "1&subtype=2"};
        QTest::newRow("direct 2") << 1 << 2 << QStringList{a + "1&subtype=1", a + "1&subtype=2"};
        QTest::newRow("direct 3") << 1 << 3 << QStringList{"rtsp://10.0.0.9:554/live"};
        QTest::newRow("direct 4") << 1 << 4 << QStringList{"rtsp://10.0.0.9:554/ch1/sub/av_stream"};
        QTest::newRow("direct 5") << 1 << 5
                                  << QStringList{"rtsp://10.0.0.9:554/user=admin&password=&channel=1&stream=0.sdp?"};
        QTest::newRow("direct 6") << 1 << 6 << QStringList{"rtsp://10.0.0.9:554/livestream/12"};
        QTest::newRow("direct 7") << 1 << 7
                                  << QStringList{a + "1&subtype=1&proto=Private3", a + "2&subtype=1&proto=Private3"};
        QTest::newRow("direct 8") << 1 << 8 << QStringList();
        QTest::newRow("cloud 1") << 2 << 1 << QStringList{"rtsp://10.0.0.9/0xAB12/subtype=2"};
        QTest::newRow("cloud 2") << 2 << 2
                                 << QStringList{"rtsp://10.0.0.9/0xAB12/subtype=1", "rtsp://10.0.0.9/0xAB12/subtype=2"};
        QTest::newRow("cloud 3") << 2 << 3 << QStringList{"rtsp://10.0.0.9/0xAB12"};
        QTest::newRow("cloud 4") << 2 << 4 << QStringList{"rtsp://10.0.0.9/0xAB12"};
        for (int t : {0, 5, 6, 7})
            QTest::addRow("cloud %d", t) << 2 << t << QStringList();
        QTest::newRow("mode 0") << 0 << 1 << QStringList();
    }
    void urls()
    {
        QFETCH(int, mode);
        QFETCH(int, type);
        QFETCH(QStringList, urls);
        QCOMPARE(video_urls(mode, type, QStringLiteral("10.0.0.9"), QStringLiteral("AB12")), urls);
    }

    void urls_are_logged_without_password()
    {
        const QString direct = video_urls(1, 1, QStringLiteral("127.0.0.5"), QString()).first();
        QVERIFY(direct.contains(QStringLiteral(":pqlaz@")));
        QCOMPARE(url_for_log(direct), QString(direct).replace(QStringLiteral(":pqlaz@"), QStringLiteral(":***@")));
        const struct { const char *in, *out; } rows[] = {
            {"rtsp://admin:s3cr:et@10.0.0.1:554/x", "rtsp://admin:***@10.0.0.1:554/x"},
            {"rtsp://admin@10.0.0.1/x", "rtsp://admin@10.0.0.1/x"},
            {"rtsp://10.0.0.1/0x12/subtype=2", "rtsp://10.0.0.1/0x12/subtype=2"},
            {"a rtsp://u:p@h/1 b rtsp://v:q@k/2", "a rtsp://u:***@h/1 b rtsp://v:***@k/2"},
        };
        for (const auto &r : rows)
            QCOMPARE(url_for_log(QString::fromLatin1(r.in)), QString::fromLatin1(r.out));
    }

    // Address and device id are text: markers inside them are not substituted a second time.
    void inserted_text_stays_text()
    {
        QCOMPARE(video_urls(2, 1, QStringLiteral("host%2"), QStringLiteral("12")),
                 QStringList{QStringLiteral("rtsp://host%2/0x12/subtype=2")});
        QCOMPARE(video_urls(1, 3, QStringLiteral("%1%2"), QString()), QStringList{QStringLiteral("rtsp://%1%2:554/live")});
    }

    void device_id_is_hex()
    {
        QVERIFY(is_hex_device_id(QStringLiteral("0123456789abcdefABCDEF")));
        for (const char *bad : {"", "12G4", "0x12", "12 34", "12/../x", "１２"})
            QVERIFY2(!is_hex_device_id(QString::fromUtf8(bad)), bad);
    }

    void status_text_cleared_past_100()
    {
        QCOMPARE(trimmed_status(QString(100, QLatin1Char('x'))).size(), 100);
        QVERIFY(trimmed_status(QString(101, QLatin1Char('x'))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(test_connection_rules)
#include "test_connection_rules.moc"
