// Two stations in one process, each against its own simulated gimbal (127.0.41.1 and 127.0.41.2):
// each connection loop brings its own links up and each station steers its own gimbal only. The
// station layer runs here without a single widget.
#include "app_settings.h"
#include "auto_connections.h"
#include "gimbal_control.h"
#include "sim_process.h"
#include "station.h"
#include "station_state.h"

#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <array>
#include <utility>
#include <memory>

namespace {

const std::array<QString, 2> addresses{QStringLiteral("127.0.41.1"), QStringLiteral("127.0.41.2")};

// The "pan=" of the simulator's state line.
double pan_of(sim_process &sim)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\bpan=(-?[0-9.]+)")).match(sim.state());
    return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
}

} // namespace

class test_two_stations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void each_station_connects_and_steers_its_own_gimbal()
    {
        QFile::remove(config_ini_path());
        QFile::remove(ip_ini_path());
        write_default_settings();
        std::array<sim_process, 2> sims;
        std::array<std::unique_ptr<station>, 2> stations;
        for (int i = 0; i < 2; ++i) {
            const QString error = sims[i].start({QStringLiteral("--address"), addresses[i], QStringLiteral("--camera-type"),
                                                 QString::number(camera_type_single), QStringLiteral("--resolution"),
                                                 QStringLiteral("320x240"), QStringLiteral("--fps"), QStringLiteral("10")});
            QVERIFY2(error.isEmpty(), qPrintable(error));
            stations[i] = std::make_unique<station>();
            station_state *state = stations[i]->state();
            state->set_connection_mode(1);
            state->set_direct({addresses[i], QStringLiteral("2000"), addresses[i]});
        }
        for (auto &s : stations)
            s->connections()->connect_slot();
        for (int i = 0; i < 2; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(stations[i]->state()->video_connected(), 60000);
            QCOMPARE(stations[i]->state()->camera_type(), int(camera_type_single));
            QTRY_VERIFY_WITH_TIMEOUT(stations[i]->control()->gimbal_settings->tcp_link->getIsConnected(), 10000);
            // Each loop asked its own simulator for the video.
            QCOMPARE(sims[i].media_paths().size(), 1);
        }

        // The first station steers right: only the first gimbal turns.
        const double first_start = pan_of(sims[0]);
        const double second_start = pan_of(sims[1]);
        stations[0]->control()->steer(2000, 0, true);
        QTRY_VERIFY_WITH_TIMEOUT(pan_of(sims[0]) - first_start > 1.0, 10000);
        stations[0]->control()->steer(0, 0, false);
        QCOMPARE(pan_of(sims[1]), second_start);

        // The second steers left: only the second turns, the other way. (The first coasts for the
        // gimbal's hold time after its last command: wait until it stands.)
        double first_stopped = pan_of(sims[0]);
        QTRY_VERIFY_WITH_TIMEOUT((QTest::qWait(300), std::exchange(first_stopped, pan_of(sims[0])) == first_stopped), 10000);
        stations[1]->control()->steer(-2000, 0, true);
        QTRY_VERIFY_WITH_TIMEOUT(second_start - pan_of(sims[1]) > 1.0, 10000);
        stations[1]->control()->steer(0, 0, false);
        QTest::qWait(300);
        QVERIFY2(qAbs(pan_of(sims[0]) - first_stopped) < 0.5,
                 qPrintable(QStringLiteral("%1 → %2").arg(first_stopped).arg(pan_of(sims[0]))));

        // Each publishes its own links: command and main video up, no second stream, no relay.
        for (auto &s : stations) {
            QCOMPARE(s->state()->command_link(), link_state::up);
            QCOMPARE(s->state()->video_link(0), link_state::up);
            QCOMPARE(s->state()->video_link(1), link_state::off);
            QCOMPARE(s->state()->relay_link(), link_state::off);
        }
        // The first gimbal goes away: its command link is on its way back, the other stays up.
        sims[0].stop();
        QTRY_COMPARE_WITH_TIMEOUT(stations[0]->state()->command_link(), link_state::connecting, 10000);
        QCOMPARE(stations[1]->state()->command_link(), link_state::up);
    }
};

QTEST_GUILESS_MAIN(test_two_stations)
#include "test_two_stations.moc"
