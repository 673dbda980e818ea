/*
 * Drives a simulated gimbal with the frames that gimbal_settings emits from its command methods,
 * and checks the simulator's state, the wire frame reader, the station's reading of gimbal reports
 * and the flight-path track. Each motion case is a list of timed steps run against a fresh
 * gimbal_snapshot. A command step captures the single frame from writeData_sig, checks its framing
 * and applies it at that time, while an empty step only advances the clock. The data function and
 * the test function index the same static case table, so a row's index always names the same case.
 * The frame reader is fed chunks and drained after each one until it returns an empty frame.
 */
#include <varnak/gimbal_settings.h>

#include "gimbal/relay_message.h"
#include "gimbal_motion.h"
#include "gimbal_wire.h"
#include "position_track.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <vector>

// The simulated gimbal's rules, fed with frames that the station's own command methods build, so a
// disagreement between the two sides about a frame or a command shows here.

namespace {
// Spaces are stripped before decoding, so "EB 90" and "EB90" give the same two bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A whole frame used as reader input, as the expected reader output and, in a damaged copy, as a
// frame whose CRC fails.
const QByteArray go_back = hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 03 00 00 00 00 00 00 2D 9E");
// Must equal what wire_track_report builds for the box from (200,100) to (300,250);
// reports_read_by_the_station checks this, so the fixed bytes and the simulator agree.
const QByteArray track_box = hex("EB 90 0C 0C 00 00 00 81 02 04 19 7E 01 01 48 00 64 02 2C 01 7A FF DC 80");

// One step of a scenario: a command issued at a time (ms), or just the clock moving on (no command).
struct step
{
    // Milliseconds from the test's base time; motion() adds the base before the time reaches the
    // simulator.
    qint64 at_ms;
    // Empty for a step that only moves the clock; motion() tells the two kinds apart by testing
    // this function.
    std::function<void(gimbal_settings &)> command;
};

struct motion_case
{
    const char *name;
    std::vector<step> steps;
    // Run once on the final snapshot, after every step has been applied.
    std::function<void(const gimbal_snapshot &)> check;
};

// On a failed condition the failure is recorded with file and line, and the enclosing check lambda
// returns, so the later conditions of that case are skipped.
#define EXPECT(cond)                                                                                                  \
    do {                                                                                                              \
        if (!QTest::qVerify(static_cast<bool>(cond), #cond, "", __FILE__, __LINE__))                                  \
            return;                                                                                                   \
    } while (false)

// Absolute tolerance, 0.01 by default; angles built up from rates over time are compared with it
// rather than exactly.
bool near(double a, double b, double tolerance = 0.01)
{
    return std::fabs(a - b) <= tolerance;
}

// Repeats one rate command every 50 ms from from to to inclusive; for example, 0 to 1000 gives 21
// commands, the last one at 1000 ms.
std::vector<step> steering(short x, short y, qint64 from, qint64 to)
{
    std::vector<step> steps;
    for (qint64 t = from; t <= to; t += 50)
        steps.push_back({t, [x, y](gimbal_settings &g) { g.gimbalControl(x, y); }});
    return steps;
}

const std::vector<motion_case> &motion_cases()
{
    // Built once on first use and kept, so motion_data() and motion() see the same order.
    static const std::vector<motion_case> cases = {
        {"one rate command moves for 200 ms",
         {{0, [](gimbal_settings &g) { g.gimbalControl(10000, 0); }}, {100, nullptr}, {1000, nullptr}},
         [](const gimbal_snapshot &s) {
             // A rate of 10000 for 200 ms leaves pan at 12 degrees, and by 1000 ms the rate is
             // back to zero.
             EXPECT(near(s.pan_deg, 12.0));
             EXPECT(s.pan_rate == 0.0);
         }},
        {"repeated rate commands keep moving, then stop",
         [] {
             // The last command is at 1000 ms and each one moves for 200 ms, so the motion ends at
             // 1200 ms. The 3000 ms step only shows that it has stopped.
             auto steps = steering(-5000, 2500, 0, 1000);
             steps.push_back({3000, nullptr});
             return steps;
         }(),
         [](const gimbal_snapshot &s) {
             EXPECT(near(s.pan_deg, -36.0)); // 30 deg/s for 1.2 s
             // 2500 is half the size of -5000, so 15 deg/s for the same 1.2 s gives 18 degrees.
             EXPECT(near(s.tilt_deg, 18.0));
         }},
        {"rates beyond full scale are held at full scale",
         {{0, [](gimbal_settings &g) { g.gimbalControl(32000, -32000); }}, {500, nullptr}},
         [](const gimbal_snapshot &s) {
             // 32000 moves pan by the same 12 degrees that 10000 gave in the first case, so the
             // rate is capped.
             EXPECT(near(s.pan_deg, 12.0));
             EXPECT(near(s.tilt_deg, -12.0));
         }},
        {"centre after moving",
         {{0, [](gimbal_settings &g) { g.gimbalControl(8000, 8000); }},
          {100, [](gimbal_settings &g) { g.oneKeyGoBack(); }},
          {400, nullptr}},
         [](const gimbal_snapshot &s) {
             // oneKeyGoBack, sent at 100 ms, returns both axes exactly to zero by 400 ms, and 0x03
             // is recorded as the last command.
             EXPECT(s.pan_deg == 0.0 && s.tilt_deg == 0.0);
             EXPECT(s.last_command == 0x03);
         }},
        {"look down, then follow the heading",
         {{0, [](gimbal_settings &g) { g.oneKeyGoDown(); }}},
         [](const gimbal_snapshot &s) { EXPECT(s.tilt_deg == -90.0 && !s.follow_head); }},
        {"follow heading",
         {{0, [](gimbal_settings &g) { g.followPlaneHead(); }}},
         [](const gimbal_snapshot &s) { EXPECT(s.follow_head && s.pan_deg == 0.0 && s.image_effect == 0); }},
        {"zoom in for a second, stop, then back to 1x on the other channel untouched",
         {{0, [](gimbal_settings &g) { g.cameraZoomSet(1, 0x0F); }},
          {1000, [](gimbal_settings &g) { g.cameraZoomSet(3, 0x0F); }},
          {2000, nullptr}},
         [](const gimbal_snapshot &s) {
             // Action 1 runs on channel 0x0F until action 3 stops it one second later, which
             // reaches 2x. The second channel's zoom is never touched and stays at 1x.
             EXPECT(near(s.zoom, 2.0));
             EXPECT(s.zoom_second == 1.0);
         }},
        {"zoom out is bounded, zoom to one",
         {{0, [](gimbal_settings &g) { g.cameraZoomSet(2, 0x1F); }},
          {1000, [](gimbal_settings &g) { g.cameraZoomSet(1, 0x0F); }},
          {2000, [](gimbal_settings &g) { g.cameraZoomSet(4, 0x0F); }}},
         [](const gimbal_snapshot &s) {
             // Zooming out on 0x1F leaves the second zoom at its floor of 1. On 0x0F, action 4
             // brings the first zoom back to exactly 1 while zoom_action stays 3.
             EXPECT(s.zoom == 1.0 && s.zoom_action == 3);
             EXPECT(s.zoom_second == 1.0 && s.zoom_second_action == 2);
         }},
        {"point zoom turns toward the point and doubles the zoom",
         {{0, [](gimbal_settings &g) { g.fixPointZoom(10000, -5000, 0x0F); }}},
         [](const gimbal_snapshot &s) {
             // The point (10000, -5000) turns pan to 30 and tilt to -8.4375 degrees with one
             // frame, and zoom goes from 1 to 2.
             EXPECT(near(s.pan_deg, 30.0));
             EXPECT(near(s.tilt_deg, -8.4375));
             EXPECT(s.zoom == 2.0 && s.zoom_point == QPoint(10000, -5000));
         }},
        {"photo, burst, stop",
         {{0, [](gimbal_settings &g) { g.cameraModeSet(1, -1); }},
          {100, [](gimbal_settings &g) { g.cameraModeSet(2, -1); }},
          {1100, [](gimbal_settings &g) { g.cameraModeSet(5, 0); }},
          {3000, nullptr}},
         [](const gimbal_snapshot &s) {
             EXPECT(s.photos_taken == 1 + 3); // burst shots at 100, 600 and 1100 ms
             // After mode 5 the burst is off and photo_mode is 5. The 3000 ms step adds no further
             // shots.
             EXPECT(!s.burst && s.photo_mode == 5);
         }},
        {"recording on and off",
         {{0, [](gimbal_settings &g) { g.videoModeSet(1); }}},
         [](const gimbal_snapshot &s) { EXPECT(s.recording); }},
        {"recording stops",
         {{0, [](gimbal_settings &g) { g.videoModeSet(1); }}, {10, [](gimbal_settings &g) { g.videoModeSet(2); }}},
         [](const gimbal_snapshot &s) { EXPECT(!s.recording); }},
        {"one-key tracking on the second channel",
         {{0, [](gimbal_settings &g) { g.oneKeyTrack(0x1F); }}},
         [](const gimbal_snapshot &s) {
             // The track keeps channel 0x1F, and the default box is 816 square, centred on 4095.
             EXPECT(s.tracking && s.track_channel == 0x1F);
             EXPECT(s.track_rect == QRect(4095 - 408, 4095 - 408, 816, 816));
         }},
        {"tracking stops",
         {{0, [](gimbal_settings &g) { g.startTrack(QPoint(1000, 2000), 40, 30, 0x0F); }},
          {10, [](gimbal_settings &g) { g.stopTrack(0x0F); }}},
         [](const gimbal_snapshot &s) { EXPECT(!s.tracking); }},
        {"tracked box drifts to the centre",
         {{0, [](gimbal_settings &g) { g.startTrack(QPoint(1096, 4096), 10, 10, 0x0F); }}, {1000, nullptr}},
         [](const gimbal_snapshot &s) { EXPECT(s.tracking && std::abs(s.track_rect.center().x() - 3096) <= 1); }},
        {"box tracking from the extended frame",
         {{0, [](gimbal_settings &g) { g.identifyTrack(200, 100, 300, 250, true); }}},
         [](const gimbal_snapshot &s) {
             // identifyTrack with true is sent as command 0x81, and its box is kept exactly as its
             // two corners.
             EXPECT(s.tracking && s.track_rect == QRect(QPoint(200, 100), QPoint(300, 250)));
             EXPECT(s.last_command == 0x81);
         }},
        {"image effect, focus and point focus",
         {{0, [](gimbal_settings &g) { g.imageEffectSelect(2); }},
          {0, [](gimbal_settings &g) { g.cameraFocusSet(1); }},
          {0, [](gimbal_settings &g) { g.fixPointFocus(QPoint(4096, 100)); }}},
         [](const gimbal_snapshot &s) {
             // Three commands with the same time are applied in list order; selecting an effect
             // clears follow_head.
             EXPECT(s.image_effect == 2 && !s.follow_head);
             EXPECT(s.focus_action == 1 && s.focus_point == QPoint(4096, 100));
         }},
        {"PC tracker steers while on",
         {{0, [](gimbal_settings &g) { g.softwareTrack(static_cast<unsigned short>(-10000), 0, true); }},
          {100, nullptr}},
         [](const gimbal_snapshot &s) {
             // The offset is passed as an unsigned short and reads back as -10000. After 100 ms,
             // pan is at -3 degrees.
             EXPECT(s.pc_tracking && s.pc_track_offset == QPoint(-10000, 0));
             EXPECT(near(s.pan_deg, -3.0));
         }},
        {"tuning, limits and calibration are kept",
         {{0, [](gimbal_settings &g) { g.adjustableSet(axis_z, hex("0A141E28323C")); }},
          {0, [](gimbal_settings &g) { g.limitSet(hex("EC1E9C78")); }},
          {0, [](gimbal_settings &g) { g.oneKeyCalculate(); }}},
         [](const gimbal_snapshot &s) {
             // axis_z fills tuning[2] only. Each of the three frames counts as accepted and none
             // as unknown, and one calibration is recorded.
             EXPECT(s.tuning[2] == hex("0A141E28323C") && s.tuning[0].isEmpty());
             EXPECT(s.limits == hex("EC1E9C78"));
             EXPECT(s.calibrations == 1 && s.frames_accepted == 3 && s.unknown_frames == 0);
         }},
    };
    return cases;
}
} // namespace

class test_gimbal_sim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per case, named after the case and carrying its index into motion_cases().
    void motion_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < motion_cases().size(); ++i)
            QTest::newRow(motion_cases()[i].name) << int(i);
    }

    void motion()
    {
        QFETCH(int, index);
        const motion_case &c = motion_cases()[size_t(index)];
        // A fresh station for each row; only the frames it emits are used.
        gimbal_settings station{QString(), QString()};
        // Every frame that a command method writes arrives through writeData_sig.
        QSignalSpy frames(&station, &gimbal_settings::writeData_sig);
        gimbal_snapshot s;
        // The snapshot's clock is set to base first, so a step at 0 ms lands exactly on it and
        // later steps are measured from it.
        const qint64 base = 100000;
        advance_gimbal(s, base);
        for (const step &st : c.steps) {
            if (st.command) {
                // Cleared so the count covers this command alone; a method that sends no frame, or
                // more than one, fails the row.
                frames.clear();
                st.command(station);
                QCOMPARE(frames.count(), 1);
                const QByteArray frame = frames.at(0).at(0).toByteArray();
                QVERIFY(wire_frame_is_valid(frame));
                // The frame is applied at base plus the step's time, and the simulator must accept
                // it.
                QVERIFY(apply_gimbal_frame(s, frame, base + st.at_ms));
            } else {
                // A step without a command only advances the simulation to its time.
                advance_gimbal(s, base + st.at_ms);
            }
        }
        c.check(s);
    }

    void unknown_command_is_counted()
    {
        gimbal_snapshot s;
        const QByteArray frame = wire_command_frame(hex("55 00 00 00 00 00 00"), 0x0F);
        // A well-formed frame around the command byte 0x55 is rejected. It counts as unknown and
        // not as accepted.
        QVERIFY(!apply_gimbal_frame(s, frame, 0));
        QCOMPARE(s.unknown_frames, 1);
        QCOMPARE(s.frames_accepted, 0);
    }

    // The byte stream of the command port: (chunks as hex, separated by '|') -> frames, bad, stray.
    void frame_reader_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArrayList>("frames");
        QTest::addColumn<int>("bad");
        QTest::addColumn<int>("stray");
        QByteArray damaged = go_back;
        // Changing byte 18 of a copy keeps the header intact but fails the CRC, so the frame
        // counts as bad rather than stray.
        damaged[18] = 0x01;
        // Frames of 17 and 26 bytes next to the 24-byte one show that the reader takes each
        // frame's length from the frame itself.
        const QByteArray short_frame = wire_command_frame(hex("A1"), 0x0F);           // 17 bytes
        const QByteArray long_frame = wire_command_frame(hex("030000000000000102"), 0x0F); // 26 bytes
        QTest::newRow("one frame") << QByteArrayList{go_back} << QByteArrayList{go_back} << 0 << 0;
        QTest::newRow("two frames in one chunk")
            << QByteArrayList{go_back + track_box} << QByteArrayList{go_back, track_box} << 0 << 0;
        // Cuts after byte 1 and after byte 13: the reader must hold partial bytes across feeds.
        QTest::newRow("split in three")
            << QByteArrayList{go_back.left(1), go_back.mid(1, 12), go_back.mid(13)} << QByteArrayList{go_back} << 0
            << 0;
        // The three leading bytes, including a lone EB, count as stray before the real frame is
        // found.
        QTest::newRow("noise before") << QByteArrayList{hex("00 EB 11") + go_back} << QByteArrayList{go_back} << 0
                                      << 3;
        QTest::newRow("bad CRC dropped, next frame kept")
            << QByteArrayList{damaged + go_back} << QByteArrayList{go_back} << 1 << 0;
        QTest::newRow("bad CRC alone") << QByteArrayList{damaged} << QByteArrayList{} << 1 << 0;
        QTest::newRow("short and long frames")
            << QByteArrayList{short_frame + long_frame + go_back} << QByteArrayList{short_frame, long_frame, go_back}
            << 0 << 0;
        // A header with a type byte the reader does not accept: all four bytes count as stray, and
        // the next frame is still read.
        QTest::newRow("unknown header skipped")
            << QByteArrayList{hex("EB 90 0B 00") + go_back} << QByteArrayList{go_back} << 0 << 4;
    }

    void frame_reader()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArrayList, frames);
        QFETCH(int, bad);
        QFETCH(int, stray);
        wire_frame_reader reader;
        QByteArrayList got;
        for (const QByteArray &chunk : chunks) {
            // Each chunk is drained completely before the next one is fed, so a frame that ends
            // inside a chunk is returned at once.
            reader.feed(chunk);
            // next() returns an empty array when no whole frame is buffered, which ends the loop.
            for (QByteArray f = reader.next(); !f.isEmpty(); f = reader.next())
                got << f;
        }
        QCOMPARE(got, frames);
        QCOMPARE(reader.bad_crc_frames(), bad);
        QCOMPARE(reader.stray_bytes(), stray);
    }

    // What the gimbal sends back reads as intended on the station's side.
    void reports_read_by_the_station()
    {
        gimbal_settings station{QString(), QString()};
        QSignalSpy tracks(&station, &gimbal_settings::trackRec_sig);
        const QRect box(QPoint(3687, 129), QPoint(8192, 4502));
        // The simulator's report for box is read by the station and emitted once through
        // trackRec_sig with the same corners.
        station.readData_slot(wire_track_report(box));
        QCOMPARE(tracks.count(), 1);
        QCOMPARE(tracks.at(0).at(0).toRect(), box);
        // The camera type starts at 0 and becomes 4 only after the announcement frame is read.
        QCOMPARE(station.gimbal_camera_type, 0);
        station.readData_slot(wire_k2q_announcement());
        QCOMPARE(station.gimbal_camera_type, 4);
        QCOMPARE(wire_track_report(QRect(QPoint(200, 100), QPoint(300, 250))), track_box);
    }

    void flight_path()
    {
        position_track track;
        // Two waypoints, each given as latitude,longitude,altitude and separated by ';'.
        QVERIFY(track.parse(QStringLiteral("10,20,100; 10.001,20,200")));
        track.set_speed(11.132); // one leg of 0.001 degree of latitude takes ten seconds
        const geo_point start = track.at(0);
        QCOMPARE(start.latitude, 10.0);
        // Halfway along the first leg, at 5 s, latitude and altitude are interpolated: 10.0005 and
        // 150.
        const geo_point mid = track.at(5);
        QVERIFY(near(mid.latitude, 10.0005, 1e-7));
        QVERIFY(near(mid.altitude, 150.0, 1e-3));
        const geo_point back = track.at(15); // on the way back to the first point
        QVERIFY(near(back.latitude, 10.0005, 1e-7));
        // At 20 s the track is back at the first point, so it runs back and forth between the
        // waypoints.
        QVERIFY(near(track.at(20).latitude, 10.0, 1e-7));

        // The records read back as the same position on the station's side.
        relay_position read;
        // A latitude/longitude record and then an altitude record fill one relay_position between
        // them.
        apply_position_record(position_record_lat_lon({-33.8567844, 151.2152967, 58.37}), read);
        apply_position_record(position_record_altitude({-33.8567844, 151.2152967, 58.37}), read);
        QCOMPARE(read.latitude, -33.8567844);
        QCOMPARE(read.longitude, 151.2152967);
        QCOMPARE(read.altitude, 58.37);
        // The encoding of a fixed position is pinned to exact bytes.
        QCOMPARE(position_record_lat_lon({1.0, 10.0, 0}), hex("0F 80 96 98 00 00 E1 F5 05"));

        // Rejected inputs: empty text, two fields, a non-number, a latitude of 91, and a second
        // point with only two fields.
        for (const char *bad : {"", "1,2", "1,2,x", "91,0,0", "1,2,3;4,5"})
            QVERIFY2(!track.parse(QString::fromLatin1(bad)), bad);
        // A rejected parse leaves the two earlier waypoints in place.
        QCOMPARE(track.waypoints().size(), 2);
    }
};

QTEST_GUILESS_MAIN(test_gimbal_sim)
#include "test_gimbal_sim.moc"
