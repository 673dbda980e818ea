/*
 * Feeds the station's gimbal_settings with relay messages through message_arrive and with raw link
 * bytes through readData_slot, then checks what it emits and what it stores. Position records
 * arrive on mqttCanSky_<id> and camera type on mqttCameraSky_<id>, with the id set by setMqtt;
 * recognised-object text arrives on 5gtest. The link tests cut one byte stream at every position
 * to show that frames are found wherever the reads split them, and they check that an unfinished
 * tail stays bounded. A new station is built in init() and destroyed in cleanup() for each row.
 */
#include <varnak/gimbal_settings.h>

#include "gimbal/chunk_parser.h"
#include "gimbal/relay_message.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Telemetry as the station reads it: relay messages handed to message_arrive exactly as the MQTT
// client delivers them, and TCP chunks handed to readData_slot exactly as the link delivers them.

namespace {
// Spaces are stripped before decoding, so rows can be written byte by byte.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A plain copy of one recognised object, compared by value so rows can still be checked after the
// objects are freed.
struct object_row
{
    int left, top, right, bottom;
    QString label;
};

// All five fields must match; QCOMPARE on QVector<object_row> relies on this.
bool operator==(const object_row &a, const object_row &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom && a.label == b.label;
}

// Reads fields through the pointers without taking ownership; the caller decides whether to free
// them.
QVector<object_row> rows_of(const QList<IdentifyObject *> &list)
{
    QVector<object_row> rows;
    for (const IdentifyObject *o : list)
        rows.append({o->left, o->top, o->right, o->bottom, o->label});
    return rows;
}

// Objects from a direct call of the parser belong to the caller.
QVector<object_row> take_objects(const QList<IdentifyObject *> &list)
{
    // Rows are copied before qDeleteAll frees every object in the list, including any that the
    // caller added.
    const QVector<object_row> rows = rows_of(list);
    qDeleteAll(list);
    return rows;
}
} // namespace

// Registered so the row vector can be used as a QTest data column.
Q_DECLARE_METATYPE(QVector<object_row>)

class test_gimbal_telemetry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gets a new station, so the camera type, the stored position and the MQTT id never
    // carry over between rows.
    void init() { station = std::make_unique<gimbal_settings>(QString(), QString()); }
    void cleanup() { station.reset(); }

    // Each record on the position topic emits exactly once, with everything stored so far.
    void position_records_data()
    {
        // The records to feed, in order, and one latitude, longitude, altitude triple for each
        // expected emission.
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<QList<QVector<double>>>("emitted");
        using V = QVector<double>;
        QTest::newRow("latitude/longitude then altitude")
            << QList<QByteArray>{hex("0F 80 96 98 00 00 E1 F5 05"), hex("10 10 27 00 00")}
            << QList<V>{V{1.0, 10.0, 0.0}, V{1.0, 10.0, 100.0}};
        // A 0F record shorter than nine bytes changes nothing but still emits the stored position.
        QTest::newRow("short 0F record keeps the old position")
            << QList<QByteArray>{hex("0F 80 96 98 00 00 E1 F5 05"), hex("0F 00 00 00 00")}
            << QList<V>{V{1.0, 10.0, 0.0}, V{1.0, 10.0, 0.0}};
        // Short 10 records, the unknown type 11 and an empty message each still emit, carrying the
        // zeros a new station starts from.
        QTest::newRow("short 10 record and unknown type")
            << QList<QByteArray>{hex("10 10 27 00"), hex("11 10 27 00 00"), QByteArray()}
            << QList<V>{V{0, 0, 0}, V{0, 0, 0}, V{0, 0, 0}};
        // Bytes after a record are ignored, and negative values come through the same record
        // layout.
        QTest::newRow("negative values, bytes past the record ignored")
            << QList<QByteArray>{hex("0F 80 69 67 FF 00 1F 0A FA 77 77"), hex("10 F0 D8 FF FF 01")}
            << QList<V>{V{-1.0, -10.0, 0.0}, V{-1.0, -10.0, -100.0}};
        QTest::newRow("extremes")
            << QList<QByteArray>{hex("0F FF FF FF 7F 00 00 00 80")} << QList<V>{V{214.7483647, -214.7483648, 0.0}};
    }

    void position_records()
    {
        QFETCH(QList<QByteArray>, records);
        QFETCH(QList<QVector<double>>, emitted);
        // Device id 42AB makes mqttCanSky_42AB the position topic.
        station->setMqtt(QString(), QString(), QStringLiteral("42AB"), false);
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        for (const QByteArray &r : records)
            station->message_arrive(r, QStringLiteral("mqttCanSky_42AB"));
        // Exactly one emission per record, each carrying all three stored values.
        QCOMPARE(gps.count(), emitted.size());
        for (int i = 0; i < emitted.size(); ++i) {
            for (int k = 0; k < 3; ++k)
                QCOMPARE(gps.at(i).at(k).toDouble(), emitted.at(i).at(k));
        }
    }

    void camera_type_messages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<int>("type");
        QTest::newRow("code 5") << hex("05") << QStringLiteral("mqttCameraSky_42AB") << 5;
        // Only the first byte sets the type, and FE reads as -2, so the byte is signed.
        QTest::newRow("only byte 0 counts") << hex("02 07 09") << QStringLiteral("mqttCameraSky_42AB") << 2;
        QTest::newRow("signed byte") << hex("FE") << QStringLiteral("mqttCameraSky_42AB") << -2;
        // An empty message, another device's id, a missing id or a prefix with the wrong case all
        // leave the type at its initial 0.
        QTest::newRow("empty message keeps the type") << QByteArray() << QStringLiteral("mqttCameraSky_42AB") << 0;
        QTest::newRow("another device") << hex("05") << QStringLiteral("mqttCameraSky_42AC") << 0;
        QTest::newRow("prefix only") << hex("05") << QStringLiteral("mqttCameraSky_") << 0;
        QTest::newRow("case matters") << hex("05") << QStringLiteral("mqttcameraSky_42AB") << 0;
    }

    void camera_type_messages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, topic);
        QFETCH(int, type);
        station->setMqtt(QString(), QString(), QStringLiteral("42AB"), false);
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        QSignalSpy objects(station.get(), &gimbal_settings::identifyRec_sig);
        station->message_arrive(message, topic);
        // A camera message must never emit a position or an object list.
        QCOMPARE(station->gimbal_camera_type, type);
        QCOMPARE(gps.count(), 0);
        QCOMPARE(objects.count(), 0);
    }

    void recognised_objects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<object_row>>("objects");
        using R = QVector<object_row>;
        // Groups are (left,top,right,bottom,label) and are read left to right.
        QTest::newRow("two groups in order")
            << QStringLiteral("(10,20,110,220,person)(1,2,3,4,car)")
            << R{{10, 20, 110, 220, QStringLiteral("person")}, {1, 2, 3, 4, QStringLiteral("car")}};
        // A group with other than five parts still gives one object, with zeros and an empty
        // label; three parts and six parts both do this.
        QTest::newRow("three parts give zeros") << QStringLiteral("(1,2,3)") << R{{0, 0, 0, 0, QString()}};
        // A group with no closing ')' gives nothing.
        QTest::newRow("no closing parenthesis") << QStringLiteral("x(1,2,3,4,a") << R{};
        QTest::newRow("no groups") << QStringLiteral("nothing seen") << R{};
        QTest::newRow("empty text") << QString() << R{};
        // Text outside the groups is skipped, and the label keeps its spaces.
        QTest::newRow("text around groups, spaces kept in the label")
            << QStringLiteral("frame 7: (5,6,7,8, big truck ) end")
            << R{{5, 6, 7, 8, QStringLiteral(" big truck ")}};
        QTest::newRow("empty parts are kept") << QStringLiteral("(,,,,)") << R{{0, 0, 0, 0, QString()}};
        QTest::newRow("six parts give zeros") << QStringLiteral("(1,2,3,4,a,b)") << R{{0, 0, 0, 0, QString()}};
        // Fields that are not whole numbers become 0 while the others keep their values; here x
        // and 3.5 both give 0.
        QTest::newRow("numbers that are not numbers")
            << QStringLiteral("(x,-20,3.5,40,dog)") << R{{0, -20, 0, 40, QStringLiteral("dog")}};
        // The first '(' opens the group and the second becomes part of the first field, "(1",
        // which reads as 0.
        QTest::newRow("nested opening bracket")
            << QStringLiteral("((1,2,3,4,a)") << R{{0, 2, 3, 4, QStringLiteral("a")}};
        QTest::newRow("second group unterminated")
            << QStringLiteral("(1,2,3,4,a)(5,6") << R{{1, 2, 3, 4, QStringLiteral("a")}};
        // A ')' before any '(' is skipped.
        QTest::newRow("stray closing bracket first")
            << QStringLiteral(")(1,2,3,4,a)") << R{{1, 2, 3, 4, QStringLiteral("a")}};
        QTest::newRow("empty group") << QStringLiteral("()") << R{{0, 0, 0, 0, QString()}};
        // A non-ASCII label survives the UTF-8 round trip through message_arrive.
        QTest::newRow("UTF-8 label") << QStringLiteral("(1,2,3,4,行人)") << R{{1, 2, 3, 4, QStringLiteral("行人")}};
    }

    // The text arrives as UTF-8 bytes on the shared topic and becomes one list per message.
    void recognised_objects()
    {
        QFETCH(QString, text);
        QFETCH(QVector<object_row>, objects);
        QSignalSpy lists(station.get(), &gimbal_settings::identifyRec_sig);
        // The 5gtest topic does not depend on the device id, so setMqtt is not called here.
        station->message_arrive(text.toUtf8(), QStringLiteral("5gtest"));
        // Exactly one list per message, even when the list is empty.
        QCOMPARE(lists.count(), 1);
        // The objects of the emitted list are only read here and are not freed.
        QCOMPARE(rows_of(lists.at(0).at(0).value<QList<IdentifyObject *>>()), objects);

        // The parser itself appends to what the caller already holds.
        QList<IdentifyObject *> list{new IdentifyObject};
        // The list starts with one object of its own, so after parsing its size is one more than
        // the row's count.
        station->mqttMsgIdentifyParse(text, list);
        QCOMPARE(list.size(), objects.size() + 1);
        // Frees the object that was already there together with the parsed ones.
        take_objects(list);
    }

    // A long run of groups must not take time proportional to the square of its length.
    void many_groups_parse_in_linear_time()
    {
        // 20000 full groups followed by 100000 empty ones make 120000 objects, the last full one
        // at index 19999.
        const QString text = QStringLiteral("(1,2,3,4,a)").repeated(20000) + QStringLiteral("()").repeated(100000);
        QList<IdentifyObject *> list;
        // Any log output during the parse is dropped, and the previous handler is restored
        // afterwards.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        QElapsedTimer clock;
        clock.start();
        parse_identify_objects(text, list);
        const qint64 ms = clock.elapsed();
        qInstallMessageHandler(previous);
        QCOMPARE(list.size(), 120000);
        QCOMPARE(list.at(19999)->label, QStringLiteral("a"));
        QVERIFY(list.at(20000)->label.isEmpty());
        take_objects(list);
        // Checked only after the objects are freed, so a slow parse still releases them; the bound
        // is 5000 ms.
        QVERIFY2(ms < 5000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    void unrelated_topics_do_nothing()
    {
        station->setMqtt(QString(), QString(), QStringLiteral("42AB"), false);
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        QSignalSpy objects(station.get(), &gimbal_settings::identifyRec_sig);
        // A wrong topic name, a lowercase id, a trailing slash and a missing id: none of these may
        // emit a position.
        for (const QString &topic : {QStringLiteral("mqttAction_42AB"), QStringLiteral("mqttCanSky_42ab"),
                                     QStringLiteral("5gtest/"), QStringLiteral("mqttCanSky_")})
            station->message_arrive(hex("0F 80 96 98 00 00 E1 F5 05"), topic);
        // The object topic is case-sensitive as well.
        station->message_arrive(QByteArray("(1,2,3,4,a)"), QStringLiteral("5GTEST"));
        QCOMPARE(gps.count(), 0);
        QCOMPARE(objects.count(), 0);
        QCOMPARE(station->gimbal_camera_type, 0);
    }

    // What the gimbal sent, read back whatever the link's reads cut it into: two tracking boxes with
    // the K2Q announcement between them, behind and between stray bytes.
    void frames_found_wherever_the_reads_cut()
    {
        const QByteArray track = hex("EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 64 02 2C 01 7A FF DC 80");
        const QByteArray k2q = hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 20 0A 00 00 00 00 00 3F F6");
        QByteArray second = track;
        second[14] = 0x10; // x1 = 1*128 + 16
        // Stray bytes come before the frames and a lone 90 EB sits between them, with the
        // announcement between the two track frames.
        const QByteArray stream = hex("00 EB 17") + track + k2q + hex("90 EB") + second;
        const QList<QRect> expected{QRect(QPoint(200, 100), QPoint(300, 250)), QRect(QPoint(144, 100), QPoint(300, 250))};

        // Each read gets a fresh station, so nothing buffered in one run reaches the next.
        auto read_back = [](const QList<QByteArray> &reads) {
            gimbal_settings station{QString(), QString()};
            QList<QRect> boxes;
            connect(&station, &gimbal_settings::trackRec_sig, [&](QRect r) { boxes << r; });
            for (const QByteArray &chunk : reads)
                station.readData_slot(chunk);
            return qMakePair(boxes, station.gimbal_camera_type);
        };
        QCOMPARE(read_back({stream}), qMakePair(expected, 4));
        // Every split into two reads must give the same boxes and camera type 4.
        for (int cut = 1; cut < stream.size(); ++cut) {
            const auto got = read_back({stream.left(cut), stream.mid(cut)});
            QVERIFY2(got == qMakePair(expected, 4), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
        QList<QByteArray> bytes;
        // Finally, one byte per read.
        for (const char c : stream)
            bytes << QByteArray(1, c);
        QCOMPARE(read_back(bytes), qMakePair(expected, 4));

        // The K2Q frame alone, split before its camera byte: announced once the byte arrives.
        QCOMPARE(read_back({k2q.left(16)}).second, 0);
        QCOMPARE(read_back({k2q.left(16), k2q.mid(16)}).second, 4);
    }

    // A frame that the next one cuts short is damaged: no box from bytes that never came.
    void frame_cut_short_is_dropped()
    {
        const QByteArray track = hex("EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 64 02 2C 01 7A FF DC 80");
        QSignalSpy tracks(station.get(), &gimbal_settings::trackRec_sig);
        // The first 15 bytes of a frame, followed by a whole frame: only the whole one gives a
        // box.
        station->readData_slot(track.left(15));
        station->readData_slot(track);
        QCOMPARE(tracks.count(), 1);
        QCOMPARE(tracks.at(0).at(0).toRect(), QRect(QPoint(200, 100), QPoint(300, 250)));
    }

    // The unfinished tail never grows past one frame, whatever arrives.
    void tail_stays_bounded()
    {
        telemetry_stream stream;
        QByteArray noise;
        // Header-like bytes repeat every seven bytes, fed in 13-byte chunks that cut the pattern
        // at shifting offsets.
        for (int i = 0; i < 4000; ++i)
            noise.append(char(i % 7 == 0 ? 0xEB : i % 7 == 1 ? 0x90 : i % 7 == 2 ? 0x0C : i));
        for (int at = 0; at < noise.size(); at += 13) {
            stream.feed(noise.mid(at, 13));
            // After each chunk the buffer holds fewer than longest_frame bytes.
            QVERIFY(stream.buffered() < telemetry_stream::longest_frame);
        }
        // A header and 16 more bytes: all 20 are kept while the frame is unfinished.
        stream.feed(hex("EB 90 0C 0C") + QByteArray(16, '\x01'));
        QCOMPARE(stream.buffered(), 20);
    }

    void camera_byte_at_the_end_of_a_chunk_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("type");
        // The type changes to 4 only when byte 16 is present and is 0A. A chunk that ends before
        // it, or has 0A only at other positions, leaves the type at 0.
        QTest::newRow("17 bytes, last one 0A") << hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 20 0A") << 4;
        QTest::newRow("16 bytes: byte 16 missing") << hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 20") << 0;
        QTest::newRow("0A elsewhere only") << hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0A 0A 00 0A") << 0;
    }

    void camera_byte_at_the_end_of_a_chunk()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(int, type);
        station->readData_slot(chunk);
        QCOMPARE(station->gimbal_camera_type, type);
    }

private:
    // Owned here so that init() and cleanup() can replace it for each row.
    std::unique_ptr<gimbal_settings> station;
};

QTEST_GUILESS_MAIN(test_gimbal_telemetry)
#include "test_gimbal_telemetry.moc"
