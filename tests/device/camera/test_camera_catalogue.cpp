/*
 * Starts a simulated camera (camera_sim) on a loopback address for every test, sends requests
 * through camera_settings, B4700_settings and http_camera, and compares the request target the
 * simulator recorded and the value returned. Two tables, call_case and b4700_case, hold one lambda
 * per call. The data slots register only an index, and the test slots rebuild the table and take
 * that row, so no custom type has to be a QtTest column. init creates a fresh simulator before
 * each test row and cleanup destroys it; some tests replace it with one of another camera type or
 * login scheme. The remaining tests script answers, add delays or silence and time the waits,
 * check the login exchange, check that abandoned replies are freed, and run nested requests.
 */
#include "camera_sim_fixture.h"

#include "camera/camera_answer.h"
#include "camera/http_camera.h"

#include <varnak/B4700_settings.h>
#include <varnak/camera_settings.h>

#include <QElapsedTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Both request catalogues against the simulator's camera: the URL each call puts on the wire (as the
// camera received it), the result for a given answer, the waits, and the login. Runs without a
// widget application, as a command-line tool using the library would.
namespace
{
// The simulator's address; the tests that build URLs by hand spell out the same address, so both
// must change together.
const QString address = QStringLiteral("127.0.0.20");

// One row of the camera_settings catalogue: the call, the target it must produce, an optional
// scripted answer and the expected result.
struct call_case
{
    const char *name;
    std::function<QVariant(camera_settings &)> call;
    QString target;         // "port path?query" as the camera decodes it; empty: nothing may be sent
    QString scripted_key;   // answer to script for this call, if any
    // Body the simulator returns for scripted_key instead of its own answer; camera_requests
    // scripts only when scripted_key is non-empty.
    QByteArray scripted;
    // The result the call must equal once wrapped in a QVariant; text results keep the camera's
    // trailing CR where the answer left it.
    QVariant expected;
};

// Target prefixes as the simulator records them: the port, a space, then the decoded path and
// query.
const QString config = QStringLiteral("8080 /cgi-bin/configManager.cgi?action=");
const QString media = QStringLiteral("8080 /cgi-bin/mediaFileFind.cgi?action=");

// Rebuilt in full on each call, so an index taken from one call names the same row in the next.
QList<call_case> camera_cases()
{
    // Rows without a scripted key rely on the simulator's default answers, such as "Color\r" for
    // day/night. set_date and the status and zoom queries reach port 80 although the object is
    // built with 8080. searchB4700Photo's times arrive with '+' in place of the space.
    // "setVideoInMode 4" has an empty target and expects false.
    return {
        {"create_handle", [](camera_settings &c) { return c.create_handle(); }, media + "factory.create",
         "/cgi-bin/mediaFileFind.cgi?action=factory.create", "result=1234567\r\n", 1234567},
        {"create_handle without result", [](camera_settings &c) { return c.create_handle(); },
         media + "factory.create", "/cgi-bin/mediaFileFind.cgi?action=factory.create", "Error\r\n", -1},
        {"set_start_find",
         [](camera_settings &c) {
             // Worked example: handle 7, channel "0", type jpg and the two times become
             // findFile&object=7&condition.Channel=0&condition.Types[0]=jpg&condition.StartTime=...&condition.EndTime=...,
             // with the times keeping their spaces in the decoded target.
             return c.set_start_find(7, "0", "jpg", "2020-01-01 00:00:00", "2020-01-02 00:00:00");
         },
         media + "findFile&object=7&condition.Channel=0&condition.Types[0]=jpg"
                 "&condition.StartTime=2020-01-01 00:00:00&condition.EndTime=2020-01-02 00:00:00",
         "/cgi-bin/mediaFileFind.cgi?action=findFile", "OK\r\n", true},
        {"find_file_id", [](camera_settings &c) { return c.find_file_id(7); },
         media + "findNextFile&object=7&count=100", "/cgi-bin/mediaFileFind.cgi?action=findNextFile",
         "found=2\r\nitems[0].FilePath=/a.jpg\r\nitems[1].FilePath=/b.jpg\r\n",
         QStringList{"/a.jpg\r", "/b.jpg\r"}},
        {"get_dayNight", [](camera_settings &c) { return c.get_dayNight(); }, config + "getConfig&name=VideoInDayNight",
         {}, {}, "Color\r"},
        {"get_demist", [](camera_settings &c) { return c.get_demist(); }, config + "getConfig&name=VideoInDefog", {}, {},
         "Off\r"},
        {"get_exposure", [](camera_settings &c) { return c.get_exposure(); }, config + "getConfig&name=VideoInExposure",
         {}, {}, "0\r"},
        {"get_white_balance", [](camera_settings &c) { return c.get_white_balance(); },
         config + "getConfig&name=VideoInWhiteBalance", {}, {}, "Auto\r"},
        {"set_dayNight", [](camera_settings &c) { return c.set_dayNight("Night"); },
         config + "setConfig&VideoInDayNight[0][0].Mode=Night", {}, {}, true},
        {"set_demist on", [](camera_settings &c) { return c.set_demist(true); },
         config + "setConfig&VideoInDefog[0][0].Mode=Auto", {}, {}, true},
        {"set_demist off", [](camera_settings &c) { return c.set_demist(false); },
         config + "setConfig&VideoInDefog[0][0].Mode=Off", {}, {}, true},
        {"set_exposure", [](camera_settings &c) { return c.set_exposure(3); },
         config + "setConfig&VideoInExposure[0][0].Mode=3", {}, {}, true},
        {"set_white_balance", [](camera_settings &c) { return c.set_white_balance("Indoor"); },
         config + "setConfig&VideoInWhiteBalance[0][0].Mode=Indoor", {}, {}, true},
        {"set_video_mode on", [](camera_settings &c) { return c.set_video_mode(true); },
         config + "setConfig&RecordMode[0].Mode=1", {}, {}, true},
        {"set_video_mode off", [](camera_settings &c) { return c.set_video_mode(false); },
         config + "setConfig&RecordMode[0].Mode=2", {}, {}, true},
        {"setVideoInMode 1", [](camera_settings &c) { return c.setVideoInMode(1); },
         config + "setConfig&VideoInMode[0].TimeSection[0][0]=1 00:00:00-24:00:00", {}, {}, true},
        {"setVideoInMode 2", [](camera_settings &c) { return c.setVideoInMode(2); },
         config + "setConfig&VideoInMode[0].TimeSection[0][0]=1 23:59:59-24:00:00", {}, {}, true},
        {"setVideoInMode 3", [](camera_settings &c) { return c.setVideoInMode(3); },
         config + "setConfig&VideoInMode[0].TimeSection[0][0]=1 06:30:59-18:30:00", {}, {}, true},
        {"setVideoInMode 4 sends nothing", [](camera_settings &c) { return c.setVideoInMode(4); }, {}, {}, {}, false},
        {"set_date", [](camera_settings &c) { return c.set_date("2020-01-01 10:00:00"); },
         "80 /cgi-bin/global.cgi?action=setCurrentTime&time=2020-01-01 10:00:00", {}, {}, true},
        {"set_date refused", [](camera_settings &c) { return c.set_date("garbage"); },
         "80 /cgi-bin/global.cgi?action=setCurrentTime&time=garbage", {}, {}, false},
        {"get_record_status true", [](camera_settings &c) { return c.get_record_status(); },
         "80 /cgi-bin/recordManager.cgi?action=getStatus", "/cgi-bin/recordManager.cgi?action=getStatus",
         "[0].State=true\r\n", true},
        {"get_record_status false", [](camera_settings &c) { return c.get_record_status(); },
         "80 /cgi-bin/recordManager.cgi?action=getStatus", "/cgi-bin/recordManager.cgi?action=getStatus",
         "[0].State=false\r\n", false},
        {"get_zoom_factor", [](camera_settings &c) { return c.get_zoom_factor(); }, "80 /cgi-bin/ptz.cgi?action=getStatus",
         "/cgi-bin/ptz.cgi?action=getStatus", "status.Action=Idle\r\nstatus.ZoomValue=17\r\n", 17},
        {"get_zoom_factor absent", [](camera_settings &c) { return c.get_zoom_factor(); },
         "80 /cgi-bin/ptz.cgi?action=getStatus", "/cgi-bin/ptz.cgi?action=getStatus", "status.Action=Idle\r\n", 0},
        {"get_dev_id", [](camera_settings &c) { return c.get_dev_id(); },
         "8080 /cgi-bin/magicBox.cgi?action=getSystemInfo", {}, {}, "JQV30T-IPC\r"},
        {"searchB4700Photo",
         [](camera_settings &c) { return c.searchB4700Photo("jpg", "2020-01-01 00:00:00", "2020-01-02 00:00:00"); },
         config + "searchPhoto&starttime=2020-01-01+00:00:00&endtime=2020-01-02+00:00:00", {}, {},
         QStringList{"/mnt/sd/2020-01-01/001/jpg/10.00.00[M][0@0][0].jpg",
                     "/mnt/sd/2020-01-01/001/jpg/10.05.00[M][0@0][0].jpg",
                     "/mnt/sd/2020-01-01/001/jpg/10.10.00[M][0@0][0].jpg"}},
    };
}

// Same shape without scripting: every B4700 row is checked against the simulator's own answers.
struct b4700_case
{
    const char *name;
    std::function<QVariant(B4700_settings &)> call;
    QString target;
    QVariant expected;
};

// Setters map to an action name plus &mode=<n>; getters return the number read from the answer.
// get_dev_id here returns the whole system-info answer, while camera_settings' version returns
// only the value "JQV30T-IPC\r".
QList<b4700_case> b4700_cases()
{
    const QString base = QStringLiteral("8080 /cgi-bin/configManager.cgi?action=");
    return {
        {"get_aperture_mode", [](B4700_settings &c) { return c.get_aperture_mode(); }, base + "getApertureMode", 0},
        {"get_exposure_compensation", [](B4700_settings &c) { return c.get_exposure_compensation(); },
         base + "getExposureCompensation", 6},
        {"get_image_quality", [](B4700_settings &c) { return c.get_image_quality(); }, base + "getImageQuality", 1},
        {"get_image_size", [](B4700_settings &c) { return c.get_image_size(); }, base + "getImageSize", 1},
        {"get_iso_mode", [](B4700_settings &c) { return c.get_iso_mode(); }, base + "getIsoMode", 0},
        {"get_sd_status", [](B4700_settings &c) { return c.get_sd_status(); }, base + "getSDStatus", 0},
        {"get_shoot_mode", [](B4700_settings &c) { return c.get_shoot_mode(); }, base + "getShootMode", 0},
        {"get_shutter_speed", [](B4700_settings &c) { return c.get_shutter_speed(); }, base + "getShutterSpeedMode", 0},
        {"get_video_mode", [](B4700_settings &c) { return c.get_video_mode(); }, base + "getVideoMode", 0},
        {"set_aperture_mode", [](B4700_settings &c) { return c.set_aperture_mode(4); }, base + "apertureMode&mode=4", true},
        {"set_exposure_compensation", [](B4700_settings &c) { return c.set_exposure_compensation(2); },
         base + "exposureCompensationMode&mode=2", true},
        {"set_focus", [](B4700_settings &c) { return c.set_focus(3); }, base + "focus&mode=3", true},
        {"set_image_quality", [](B4700_settings &c) { return c.set_image_quality(2); }, base + "setImageQuality&mode=2", true},
        {"set_image_size", [](B4700_settings &c) { return c.set_image_size(3); }, base + "setImageSize&mode=3", true},
        {"set_iso_mode", [](B4700_settings &c) { return c.set_iso_mode(5); }, base + "isoMode&mode=5", true},
        {"set_shoot_mode", [](B4700_settings &c) { return c.set_shoot_mode(1); }, base + "shootMode&mode=1", true},
        {"set_shutter_speed", [](B4700_settings &c) { return c.set_shutter_speed(9); }, base + "shutterSpeedMode&mode=9", true},
        {"set_video_mode", [](B4700_settings &c) { return c.set_video_mode(1); }, base + "setVideo&mode=1", true},
        {"set_zoom", [](B4700_settings &c) { return c.set_zoom(2); }, base + "zoom&mode=2", true},
        {"set_date", [](B4700_settings &c) { return c.set_date("20200101T100000.0+0000"); },
         base + "setDate&date=20200101T100000.0+0000", true},
        {"format_media", [](B4700_settings &c) { return c.format_media(); }, base + "formatMedia", true},
        {"power_off", [](B4700_settings &c) { return c.power_off(); }, base + "powerOff", true},
        {"shoot", [](B4700_settings &c) { return c.shoot(0); }, base + "capture&mode=0", true},
        {"get_dev_HI3556_id", [](B4700_settings &c) { return c.get_dev_HI3556_id(); },
         "80 /cgi-bin/hi3510/getdeviceattr.cgi", QString("Error\r\nBad Request!\r\n")},
        {"get_dev_id whole answer", [](B4700_settings &c) { return c.get_dev_id(); },
         "8080 /cgi-bin/magicBox.cgi?action=getSystemInfo",
         QString("deviceType=JQV30T-IPC\r\nhardwareVersion=1.00\r\nprocessor=ST7108\r\nserialNumber=7G0A2E5PAZ1\r\n"
                 "updateSerial=JQV30T-IPC\r\n")},
    };
}

// The station's model detection as the controller applies it, to check that every simulated
// camera type is recognisable from the two identity answers.
int detected_type(const QString &chip_id, const QString &device_id)
{
    // Order matters: the chip check comes first; within JQV or JWF ids, J7T4D gives 2, JXRM gives
    // 7 and anything else gives 1. For example, "deviceType=JQV30T-IPC..." with a chip answer
    // lacking HI3556 gives 1. Otherwise B4700 gives 3, "unknown" gives 4, and the rest give 5.
    if (chip_id.contains("HI3556"))
        return 6;
    if (device_id.contains("JQV") || device_id.contains("JWF"))
        return device_id.contains("J7T4D") ? 2 : device_id.contains("JXRM") ? 7 : 1;
    if (device_id.contains("B4700"))
        return 3;
    if (device_id.contains("unknown"))
        return 4;
    return 5;
}
} // namespace

class test_camera_catalogue : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so a test can destroy it and start another with a different type or login
    // scheme on the same address.
    std::unique_ptr<camera_sim> sim;

private Q_SLOTS:
    void init()
    {
        // QtTest calls init before each test function and each data row, so every row starts with
        // no scripted answers, settings, delays or recorded requests left from the one before.
        sim = std::make_unique<camera_sim>(address);
        QVERIFY2(sim->started, qPrintable(sim->server.error_text()));
    }

    void cleanup() { sim.reset(); }

    // Only the index becomes a column; the lambda stays in the table, which the test slot
    // rebuilds.
    void camera_requests_data()
    {
        QTest::addColumn<int>("index");
        const QList<call_case> cases = camera_cases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases.at(i).name) << i;
    }

    void camera_requests()
    {
        QFETCH(int, index);
        // The index is valid because camera_cases returns the same list in the same order every
        // time.
        const call_case c = camera_cases().at(index);
        // Scripting comes before the call, so the call's first request already receives the
        // scripted body.
        if (!c.scripted_key.isEmpty())
            sim->server.set_answer(c.scripted_key, c.scripted);
        // The object is built with port 8080, yet several rows expect port 80, so those calls
        // choose their port themselves.
        camera_settings camera(address, QStringLiteral("8080"));
        const QVariant result = c.call(camera);
        QCOMPARE(sim->last_target(), c.target);
        QCOMPARE(result, c.expected);
    }

    void b4700_requests_data()
    {
        QTest::addColumn<int>("index");
        const QList<b4700_case> cases = b4700_cases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases.at(i).name) << i;
    }

    void b4700_requests()
    {
        QFETCH(int, index);
        const b4700_case c = b4700_cases().at(index);
        B4700_settings camera(address, QStringLiteral("8080"));
        const QVariant result = c.call(camera);
        QCOMPARE(sim->last_target(), c.target);
        QCOMPARE(result, c.expected);
    }

    // Getters give -1 when no mode value is found and 0 when it is not a number. Among these rows,
    // shoot is refused only by mode -1, so text, 0 or a missing mode count as taken. Setters
    // succeed only where some line, once trimmed, is exactly OK, so "NOT OK", "TOOKEN" and an
    // error message containing OK all fail.
    void b4700_answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("getIsoMode CR LF") << "getIsoMode" << QByteArray("mode=3\r\n") << 3;
        QTest::newRow("getIsoMode empty answer") << "getIsoMode" << QByteArray() << -1;
        QTest::newRow("getIsoMode not a number") << "getIsoMode" << QByteArray("mode=abc\r\n") << 0;
        QTest::newRow("getIsoMode without mode") << "getIsoMode" << QByteArray("OK\r\n") << -1;
        QTest::newRow("shoot refused") << "capture" << QByteArray("mode=-1\r\n") << 0;
        QTest::newRow("shoot without mode") << "capture" << QByteArray("OK\r\n") << 1;
        QTest::newRow("shoot mode 0") << "capture" << QByteArray("mode=0\r\n") << 1;
        QTest::newRow("shoot text mode") << "capture" << QByteArray("mode=busy\r\n") << 1;
        QTest::newRow("setter without OK") << "isoMode" << QByteArray("Error\r\n") << 0;
        QTest::newRow("setter NOT OK") << "isoMode" << QByteArray("NOT OK\r\n") << 0;
        QTest::newRow("setter error naming OK") << "isoMode" << QByteArray("Error: expected OK\r\n") << 0;
        QTest::newRow("setter OK in a word") << "isoMode" << QByteArray("TOOKEN\r\n") << 0;
        QTest::newRow("setter OK padded") << "isoMode" << QByteArray("  OK \r\n") << 1;
        QTest::newRow("setter OK on a later line") << "isoMode" << QByteArray("mode=2\r\nOK\r\n") << 1;
        QTest::newRow("setter OK without line end") << "isoMode" << QByteArray("OK") << 1;
    }

    // Success as the simulated camera states it, request by request: the answers are the
    // simulator's own, so the test follows what the camera really sends.
    void success_as_the_camera_states_it_data()
    {
        // The bodies come from the simulator itself, not from a script. A getter's body carries a
        // mode value but no OK line, so is_ok reads it as a failure.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("ok");
        QTest::newRow("B4700 setter") << QByteArray("/cgi-bin/configManager.cgi?action=isoMode&mode=2") << true;
        QTest::newRow("B4700 setter, mode not a number")
            << QByteArray("/cgi-bin/configManager.cgi?action=isoMode&mode=x") << false;
        QTest::newRow("B4700 unknown command") << QByteArray("/cgi-bin/configManager.cgi?action=selfDestruct") << false;
        QTest::newRow("B4700 getter") << QByteArray("/cgi-bin/configManager.cgi?action=getIsoMode") << false;
        QTest::newRow("set config") << QByteArray("/cgi-bin/configManager.cgi?action=setConfig&VideoInDefog[0][0].Mode=Off")
                                    << true;
        QTest::newRow("find with bad times")
            << QByteArray("/cgi-bin/mediaFileFind.cgi?action=findFile&object=3001&condition.Channel=0"
                          "&condition.Types[0]=jpg&condition.StartTime=never&condition.EndTime=never")
            << false;
        QTest::newRow("find on an unknown handle")
            << QByteArray("/cgi-bin/mediaFileFind.cgi?action=findFile&object=99&condition.Channel=0") << false;
    }

    void success_as_the_camera_states_it()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, ok);
        // respond is called on the simulator directly, in-process. A search handle is created
        // first, as the camera's findFile requests expect.
        sim->server.respond("/cgi-bin/mediaFileFind.cgi?action=factory.create");
        const QByteArray answer = sim->server.respond(target).body;
        // An empty body would make a false from is_ok say nothing about the failure rows.
        QVERIFY(!answer.isEmpty());
        QCOMPARE(camera_answer::is_ok(answer), ok);
    }

    void b4700_answers()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, answer);
        QFETCH(int, result);
        // The scripted key omits the rest of the query, as in the catalogue rows. Each branch
        // below sends only that action: getIsoMode, capture or isoMode.
        sim->server.set_answer("/cgi-bin/configManager.cgi?action=" + action, answer);
        B4700_settings camera(address, QStringLiteral("8080"));
        int got = 0;
        if (action == "getIsoMode")
            got = camera.get_iso_mode();
        else if (action == "capture")
            got = camera.shoot(1) ? 1 : 0;
        else
            got = camera.set_iso_mode(1) ? 1 : 0;
        QCOMPARE(got, result);
    }

    // What the panels write is what they read back; the camera keeps it.
    void settings_are_kept()
    {
        // The simulator keeps written values, and they come back with the CR that every getConfig
        // value carries in the catalogue.
        camera_settings camera(address, QStringLiteral("8080"));
        QVERIFY(camera.set_dayNight("BlackWhite"));
        QVERIFY(camera.set_white_balance("Outdoor"));
        QCOMPARE(camera.get_dayNight(), QStringLiteral("BlackWhite\r"));
        QCOMPARE(camera.get_white_balance(), QStringLiteral("Outdoor\r"));

        B4700_settings b4700(address, QStringLiteral("8080"));
        QVERIFY(b4700.set_iso_mode(4));
        QVERIFY(b4700.set_image_size(3));
        QCOMPARE(b4700.get_iso_mode(), 4);
        QCOMPARE(b4700.get_image_size(), 3);
    }

    // Recording and zoom as the gimbal has them, whichever interface changed them.
    void recording_and_zoom_follow_the_gimbal()
    {
        camera_settings camera(address, QStringLiteral("8080"));
        B4700_settings b4700(address, QStringLiteral("8080"));
        // A zoom of 12.2 in the gimbal state comes back as the whole number 12.
        sim->state.update([](gimbal_snapshot &s) { s.zoom = 12.2; });
        QCOMPARE(camera.get_zoom_factor(), 12);

        QVERIFY(!camera.get_record_status());
        // camera_settings starts recording through RecordMode[0].Mode=1; the B4700 interface then
        // reports video mode 1, showing that both read one shared state.
        QVERIFY(camera.set_video_mode(true));
        QVERIFY(sim->state.snapshot().recording);
        QVERIFY(camera.get_record_status());
        QCOMPARE(b4700.get_video_mode(), 1);
        QVERIFY(b4700.set_video_mode(1)); // the controller's stop
        QVERIFY(!sim->state.snapshot().recording);
        QCOMPARE(b4700.get_video_mode(), 0);

        // In the simulator's state, zoom mode 0 becomes zoom_action 1 and mode 1 becomes
        // zoom_action 3.
        QVERIFY(b4700.set_zoom(0));
        QCOMPARE(sim->state.snapshot().zoom_action, 1);
        QVERIFY(b4700.set_zoom(1));
        QCOMPARE(sim->state.snapshot().zoom_action, 3);
    }

    void b4700_shoot_stores_a_photo_unless_card_missing()
    {
        B4700_settings b4700(address, QStringLiteral("8080"));
        camera_settings camera(address, QStringLiteral("8080"));
        // Starting one second back keeps a photo taken in the current second inside the 60 s
        // search window.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(b4700.shoot(0));
        const QStringList found = camera.searchB4700Photo(
            "jpg", before.toString("yyyy-MM-dd HH:mm:ss"), before.addSecs(60).toString("yyyy-MM-dd HH:mm:ss"));
        // A fresh simulator holds no earlier B4700 photo in this window, so exactly the one new
        // file is expected.
        QCOMPARE(found, QStringList{"/DCIM/100MEDIA/DSC00001.JPG"});

        // With the card status set to 1, get_sd_status reads it back and shoot is refused; cleanup
        // discards the setting with the simulator.
        sim->server.set_setting("B4700.SDStatus", "1");
        QCOMPARE(b4700.get_sd_status(), 1);
        QVERIFY(!b4700.shoot(0));
    }

    void identity_pages_tell_every_type_apart_data()
    {
        QTest::addColumn<int>("type");
        // Types 1 to 7 are every value detected_type can return; each row restarts the simulator
        // as that type.
        for (int type = 1; type <= 7; ++type)
            QTest::newRow(qPrintable(QString::number(type))) << type;
    }

    void identity_pages_tell_every_type_apart()
    {
        QFETCH(int, type);
        // Resetting first means the old simulator is gone before the new one is built, so two
        // never hold the address at once; plain assignment would build the new one while the old
        // still existed.
        sim.reset();
        sim = std::make_unique<camera_sim>(address, type);
        QVERIFY(sim->started);
        B4700_settings b4700(address, QStringLiteral("8080"));
        QCOMPARE(detected_type(b4700.get_dev_HI3556_id(), b4700.get_dev_id()), type);
    }

    // The camera refuses anonymous requests; the library answers Digest and Basic challenges.
    void login_is_required_and_answered_data()
    {
        QTest::addColumn<QString>("auth");
        QTest::newRow("digest") << "digest";
        QTest::newRow("basic") << "basic";
    }

    void login_is_required_and_answered()
    {
        QFETCH(QString, auth);
        sim.reset();
        // A type-3 simulator that demands the login scheme named by the row.
        sim = std::make_unique<camera_sim>(address, 3, 8080, auth);
        QVERIFY(sim->started);

        QNetworkAccessManager anonymous;
        // A manager with no credentials receives 401 with a challenge whose scheme name matches
        // the row, and no mode value in the body.
        QNetworkReply *reply = anonymous.get(QNetworkRequest(QUrl("http://127.0.0.20:8080/cgi-bin/configManager.cgi?action=getIsoMode")));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        QVERIFY(reply->rawHeader("WWW-Authenticate").toLower().startsWith(auth.toLatin1()));
        QVERIFY(!reply->readAll().contains("mode="));
        delete reply;

        // Cleared so the recorded requests begin with the library's first one.
        sim->server.clear_requests();
        B4700_settings b4700(address, QStringLiteral("8080"));
        // Static because a lambda without captures is needed to convert to the QtMessageHandler
        // function pointer, and such a lambda can reach only static storage.
        static QStringList log;
        log.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { log << text; });
        const int compensation = b4700.get_exposure_compensation();
        const int quality = b4700.get_image_quality();
        // Restored before the comparisons so that failure output goes through the usual handler.
        qInstallMessageHandler(previous);
        QCOMPARE(compensation, 6);
        QCOMPARE(quality, 1);
        // The login answers (password, digest response) stay out of the log.
        QVERIFY(log.contains(QStringLiteral("authRequired")));
        QVERIFY2(!log.join('\n').contains("pqlaz") && !log.join('\n').contains("response="), qPrintable(log.join('\n')));
        const QList<http_camera_server::request_record> seen = sim->server.requests();
        QVERIFY(!seen.isEmpty());
        // The first request carries no credentials; after the challenge, the last one does.
        QVERIFY2(!seen.first().authenticated, "the first request goes out without credentials");
        QVERIFY(seen.last().authenticated);
    }

    // Each call has its own wait, shown against a 2.5 s delay: get_iso_mode gives up after about 1
    // s, get_video_mode waits long enough for the slow answer, both set_date calls give up after
    // about 200 ms, and camera_settings' get_dev_id returns a null string after about 500 ms.
    void waits_follow_the_catalogue()
    {
        sim->server.set_delay(2500);
        B4700_settings b4700(address, QStringLiteral("8080"));
        QElapsedTimer clock;

        clock.start();
        // -1 is what the getter returns when no answer arrived in time, as in the empty-answer row
        // of b4700_answers.
        QCOMPARE(b4700.get_iso_mode(), -1);
        QVERIFY2(clock.elapsed() >= 950 && clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

        clock.restart();
        QCOMPARE(b4700.get_video_mode(), 0); // up to 8000 ms: the slow answer still counts
        QVERIFY2(clock.elapsed() >= 2400, qPrintable(QString::number(clock.elapsed())));

        clock.restart();
        QVERIFY(!b4700.set_date("20200101T100000.0+0000"));
        QVERIFY2(clock.elapsed() >= 190 && clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));

        camera_settings camera(address, QStringLiteral("8080"));
        clock.restart();
        QVERIFY(!camera.set_date("2020-01-01 10:00:00"));
        QVERIFY2(clock.elapsed() >= 190 && clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));
        clock.restart();
        QCOMPARE(camera.get_dev_id(), QString()); // 500 ms
        QVERIFY2(clock.elapsed() >= 480 && clock.elapsed() < 1200, qPrintable(QString::number(clock.elapsed())));
    }

    // The simulator stays connected but sends no answer, so every call runs until its own
    // time-out.
    void silent_camera()
    {
        sim->server.set_silent(true);
        B4700_settings b4700(address, QStringLiteral("8080"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(b4700.shoot(0)); // no answer is not a refusal
        QVERIFY2(clock.elapsed() >= 950 && clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

        clock.restart();
        // With no answer at all, get_video_mode returns -1 after its full wait of about 8 s,
        // whereas the slow answer above gave 0.
        QCOMPARE(b4700.get_video_mode(), -1);
        QVERIFY2(clock.elapsed() >= 7900 && clock.elapsed() < 9500, qPrintable(QString::number(clock.elapsed())));

        camera_settings camera(address, QStringLiteral("8080"));
        // Without an answer there is no handle (-1) and no file list.
        QCOMPARE(camera.create_handle(), -1);
        QVERIFY(camera.find_file_id(1).isEmpty());
    }

    // A reply given up at its time-out is closed and freed, not left to arrive later.
    void abandoned_replies_are_released()
    {
        // The 1500 ms delay outlasts the 300 ms time-out. QTRY_VERIFY keeps polling until no
        // QNetworkReply child remains under http, which shows that the abandoned reply was
        // deleted.
        sim->server.set_delay(1500);
        http_camera http;
        QCOMPARE(http.getValue("http://127.0.0.20:8080/cgi-bin/configManager.cgi?action=getIsoMode", "mode", 300),
                 QString());
        QTRY_VERIFY(http.findChildren<QNetworkReply *>().isEmpty());
        // The next request is not ended by the old one's late answer.
        QCOMPARE(http.getValue("http://127.0.0.20:8080/cgi-bin/configManager.cgi?action=getIsoMode", "mode", 3000),
                 QStringLiteral("0\r"));
        // After a completed request, too, no reply is left behind.
        QTRY_VERIFY(http.findChildren<QNetworkReply *>().isEmpty());
    }

    // A request made from an event delivered during another's wait gets its own answer, whichever
    // of the two replies comes in first.
    void nested_request_gets_its_own_answer()
    {
        // The 600 ms delay keeps both requests outstanding together. The inner call starts at 100
        // ms from a timer during the outer wait, and each must return its own action's value: 1
        // for getImageSize and 6 for getExposureCompensation.
        sim->server.set_delay(600);
        http_camera http;
        const QString url = QStringLiteral("http://127.0.0.20:8080/cgi-bin/configManager.cgi?action=");
        QString inner = QStringLiteral("<not run>");
        // The timer can fire only because getValue processes events while it waits; otherwise
        // inner would still read "<not run>".
        QTimer::singleShot(100, [&] { inner = http.getValue(url + "getImageSize", "mode", 3000); });
        const QString outer = http.getValue(url + "getExposureCompensation", "mode", 3000);
        QCOMPARE(inner, QStringLiteral("1\r"));
        QCOMPARE(outer, QStringLiteral("6\r"));
    }

    // The snapshot and the file list also work where there is no widget application for a dialog.
    void transfers_without_widgets()
    {
        // Guards the premise: QTEST_GUILESS_MAIN makes the instance a plain QCoreApplication.
        QVERIFY(!QCoreApplication::instance()->inherits("QApplication"));
        QTemporaryDir dir;
        // Port "80" here, unlike the other tests' "8080".
        camera_settings camera(address, QStringLiteral("80"));
        const QString path = camera.shot_and_savefile(dir.path());
        QVERIFY(!path.isEmpty());
        // QImage loading the saved file shows that it holds a valid image, not just some bytes.
        QVERIFY(!QImage(path).isNull());
        const int handle = camera.create_handle();
        QVERIFY(handle > 0);
        QVERIFY(camera.set_start_find(handle, "0", "mp4", "2020-01-01 00:00:00", "2020-01-03 00:00:00"));
        // The simulator holds two mp4 files within this two-day window.
        QCOMPARE(camera.find_file_id(handle).size(), 2);
    }
};

// No QApplication is created, which transfers_without_widgets relies on.
QTEST_GUILESS_MAIN(test_camera_catalogue)
#include "test_camera_catalogue.moc"
