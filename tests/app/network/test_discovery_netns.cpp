#include "ButtonDelegate.h"
#include "adapter_backend.h"
#include "board_write_fixture.h"
#include "ip_config_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>

#include "../../support/child_process.h"
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// The page against the simulator's discovery responders, on a veth pair between two network namespaces that
// this test makes: the station (this process) in one, the devices in the other. Multicast and broadcast never
// leave them, and both vanish with the processes that hold them.

namespace {

QString namespace_problem; // why the test could not enter a namespace of its own; empty when it did

// Writes text to an existing file (no O_CREAT) in a single write call. It returns true only when
// every byte went out, which is what the /proc map files need.
bool write_file(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Must run before any thread exists: a new user namespace is refused to a threaded process.
void enter_own_network_namespace()
{
    // As root, a new network namespace alone is enough; otherwise a user namespace must be made
    // along with it so an unprivileged user can own the network namespace.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0)
        return;
    // The ids are read before unshare, because inside the new user namespace they show as the
    // overflow id until the maps are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        namespace_problem = QStringLiteral("no network namespace available (unshare: %1)").arg(strerror(errno));
        return;
    }
    // An unprivileged process must deny setgroups before it may write gid_map. Each map makes id 0
    // inside the namespace the caller's own id outside, one id wide, so this process acts as root
    // in its new network namespace.
    if (!write_file("/proc/self/setgroups", "deny") || !write_file("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1")
        || !write_file("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
        namespace_problem = QStringLiteral("cannot map the user into the new namespace: %1").arg(strerror(errno));
}

// Runs a program to the end, waiting up to 20 s. A timeout, a crash or a non-zero exit gives false
// and logs the program's error output. Only on success is standard output handed back.
bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// "net:[4026531840]": the namespace a process is in.
QByteArray namespace_of(const QByteArray &link)
{
    // readlink does not end the text with a NUL, so the buffer is zeroed, one byte is held back,
    // and exactly n bytes are copied; a failed read gives an empty array.
    char target[64] = {};
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

// The station's end of the veth pair; tvdisc1, the other end, is moved into the devices'
// namespace.
const QString station_if = QStringLiteral("tvdisc0");
const QString device_if = QStringLiteral("tvdisc1");

} // namespace

// Owns the namespace holder and the device simulator. The simulator keeps running between cases as
// long as they ask for the same answer mode. sim_output therefore grows across cases, and each
// case reads only what came after its own mark.
class test_discovery_netns : public QObject
{
    Q_OBJECT

    child_process holder; // keeps the devices' namespace alive
    // Null while no simulator runs.
    child_process *sim = nullptr;
    QByteArray sim_output;
    // The mode, plus "+dup" when duplicate answers were asked for.
    QString sim_mode;

    // Runs a command in the holder's network namespace by joining it with nsenter -n; the holder's
    // process id is what names that namespace.
    bool in_devices(const QStringList &arguments)
    {
        return run(QStringLiteral("nsenter"),
                   QStringList{QStringLiteral("-t"), QString::number(holder.processId()), QStringLiteral("-n"),
                               QStringLiteral("--")}
                       + arguments);
    }

    // Kills the simulator and waits up to 5 s, then clears its output and mode so the next
    // start_sim launches afresh.
    void stop_sim()
    {
        if (!sim)
            return;
        sim->kill();
        sim->waitForFinished(5000);
        delete sim;
        sim = nullptr;
        sim_output.clear();
        sim_mode.clear();
    }

    // Devices: two cameras and two boards; mode is how the cameras answer a new address.
    bool start_sim(const QString &mode, bool duplicate = false)
    {
        const QString key = mode + (duplicate ? QStringLiteral("+dup") : QString());
        // A simulator already running under the same key is reused as it is, with the devices'
        // current addresses and all its output so far.
        if (sim && sim_mode == key)
            return true;
        stop_sim();
        sim = new child_process;
        // Only standard output is read here; the simulator's errors pass through to the test's own
        // error output.
        sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(sim, &QProcess::readyReadStandardOutput, this, [this] { sim_output += sim->readAllStandardOutput(); });
        // The simulator runs in the devices' namespace, answering discovery only, with two cameras
        // and two boards, and mode passed as --discovery-save.
        QStringList arguments{QStringLiteral("-t"),
                              QString::number(holder.processId()),
                              QStringLiteral("-n"),
                              QStringLiteral("--"),
                              QStringLiteral(GIMBAL_SIM_PROGRAM),
                              QStringLiteral("--discovery-only"),
                              QStringLiteral("--discovery-cameras"),
                              QStringLiteral("2"),
                              QStringLiteral("--discovery-boards"),
                              QStringLiteral("2"),
                              QStringLiteral("--discovery-save"),
                              mode};
        if (duplicate)
            arguments << QStringLiteral("--discovery-duplicate");
        sim->start(QStringLiteral("nsenter"), arguments);
        if (!sim->waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Output arrives through the readyRead handler, which runs only while events are
        // processed, hence qWait rather than a blocking wait; the limit is 30 s.
        while (!sim_output.contains("discovery ready") && clock.elapsed() < 30000)
            QTest::qWait(20);
        sim_mode = key;
        return sim_output.contains("discovery ready");
    }

    // The texts of one model column, top row first.
    static QStringList column(ip_config_widget *page, int col)
    {
        QStringList texts;
        for (int row = 0; row < page->model()->rowCount(); ++row)
            texts << page->model()->item(row, col)->text();
        return texts;
    }

    // The row showing the given MAC, or -1 when no row does.
    static int row_of_mac(ip_config_widget *page, const QString &mac)
    {
        return column(page, ip_config_widget::col_mac).indexOf(mac);
    }

    static QString status(ip_config_widget *page) { return page->findChild<QLabel *>(QStringLiteral("tipLabel"))->text(); }

    // Presses the row's "save" button the way the operator does.
    static void click_save(ip_config_widget *page, int row)
    {
        auto *table = page->findChild<QTableView *>(QStringLiteral("tableView"));
        // The click lands at the centre of the button rect that ButtonDelegate uses in the operate
        // cell, so the delegate handles it as it would a real press.
        const QRect cell = table->visualRect(page->model()->index(row, ip_config_widget::col_operate));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ButtonDelegate::button_rect(cell).center());
    }

    // True only when "search finished" appears within 15 s and the table then holds exactly the
    // given number of rows.
    static bool search(ip_config_widget *page, int rows)
    {
        page->findChild<QPushButton *>(QStringLiteral("searchBtn"))->click();
        return QTest::qWaitFor([&] { return status(page) == QLatin1String("search finished"); }, 15000)
               && page->model()->rowCount() == rows;
    }

    // The IPv4 `ip -j` output for the station adapter, for "addr" or "route". The run's result is
    // not checked, so a failed run reads as an empty string.
    QString adapter_json(const QString &what)
    {
        QByteArray out;
        run(QStringLiteral("ip"), {QStringLiteral("-j"), QStringLiteral("-4"), what, QStringLiteral("show"),
                                   QStringLiteral("dev"), station_if},
            &out);
        return QString::fromUtf8(out);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The test is skipped, not failed, when main could not make a namespace or a needed tool
        // is missing.
        if (!namespace_problem.isEmpty())
            QSKIP(qPrintable(namespace_problem));
        for (const char *tool : {"ip", "unshare", "nsenter"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        // Loopback starts down in a new namespace.
        QVERIFY(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
        // The holder makes its own network namespace with unshare -n and sleeps in it for up to
        // 900 s. That namespace lives as long as the holder, and cleanupTestCase kills it.
        holder.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sleep"), QStringLiteral("900")});
        QVERIFY(holder.waitForStarted(10000));
        // The holder has its own namespace once unshare has run, before it executes sleep.
        const QByteArray own = namespace_of("/proc/self/ns/net");
        const QByteArray theirs = QStringLiteral("/proc/%1/ns/net").arg(holder.processId()).toLatin1();
        QVERIFY(!own.isEmpty());
        // The veth peer is sent into the holder's namespace by process id, so this waits until the
        // holder's namespace link differs from this process's own; before unshare has run, both
        // read the same.
        QTRY_VERIFY_WITH_TIMEOUT(!namespace_of(theirs).isEmpty() && namespace_of(theirs) != own, 10000);

        // The pair is made here, and its peer end is moved at once into the holder's namespace, so
        // one end lies on each side.
        QVERIFY(run(QStringLiteral("ip"), {"link", "add", station_if, "type", "veth", "peer", "name", device_if,
                                           "netns", QString::number(holder.processId())}));
        QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "10.77.4.2/24", "dev", station_if}));
        QVERIFY(run(QStringLiteral("ip"), {"link", "set", station_if, "up", "multicast", "on"}));
        // This default route via the device side is the gateway the page shows for tvdisc0, and
        // the route the adapter tests later replace.
        QVERIFY(run(QStringLiteral("ip"), {"route", "add", "default", "via", "10.77.4.1", "dev", station_if}));
        QVERIFY(in_devices({"ip", "link", "set", "lo", "up"}));
        QVERIFY(in_devices({"ip", "addr", "add", "10.77.4.1/24", "dev", device_if}));
        QVERIFY(in_devices({"ip", "link", "set", device_if, "up", "multicast", "on"}));
        // The devices' side gets a default route through its own end, so its replies to any
        // station address leave through tvdisc1.
        QVERIFY(in_devices({"ip", "route", "add", "default", "dev", device_if}));
        // The pair is up once both ends are.
        QTRY_VERIFY_WITH_TIMEOUT(adapter_json(QStringLiteral("addr")).contains(QLatin1String("10.77.4.2")), 10000);
    }

    void cleanupTestCase()
    {
        stop_sim();
        // Only a holder still running is killed. Its end takes the devices' namespace with it, and
        // with that tvdisc1 and so the whole veth pair.
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished(5000);
        }
    }

    void search_lists_every_device_once()
    {
        // Duplicate mode makes every device answer the search twice, so exactly four rows show
        // that the page drops the repeats.
        QVERIFY(start_sim(QStringLiteral("ok"), true));
        ip_config_widget page;
        QVERIFY(search(&page, 4));
        QCOMPARE(column(&page, ip_config_widget::col_device),
                 QStringList({"IPCamera", "IPCamera", "CH9121", "CH9121"}) /* cameras answer first here */);
        QStringList macs = column(&page, ip_config_widget::col_mac);
        macs.sort();
        // The MACs are sorted, so only the set is compared. Cameras read as six upper-case
        // two-digit groups, boards as lower-case hex without leading zeros.
        QCOMPARE(macs, QStringList({"00:E0:4C:0C:00:01", "00:E0:4C:0C:00:02", "2:a:5:0:b:1", "2:a:5:0:b:2"}));
        const int board = row_of_mac(&page, QStringLiteral("2:a:5:0:b:2"));
        QCOMPARE(page.model()->item(board, ip_config_widget::col_ip)->text(), QStringLiteral("10.77.4.202"));
        QCOMPARE(page.model()->item(board, ip_config_widget::col_netmask)->text(), QStringLiteral("255.255.255.0"));
        QCOMPARE(page.model()->item(board, ip_config_widget::col_gateway)->text(), QStringLiteral("10.77.4.1"));
        const int camera = row_of_mac(&page, QStringLiteral("00:E0:4C:0C:00:01"));
        QCOMPARE(page.model()->item(camera, ip_config_widget::col_ip)->text(), QStringLiteral("10.77.4.101"));
        // Every device answered twice, and the header the cameras check was right.
        QCOMPARE(sim_output.count("camera search"), 1);
        QVERIFY(!sim_output.contains("bad header"));

        // A second search starts from an empty table.
        QVERIFY(search(&page, 4));
    }

    // Every row names a MAC, an optional edit, what the simulator must print, the status the page
    // must show, and the address a later search must find. In the last five rows the page refuses
    // the save itself, so they expect no device output. The unknown device name also leaves the
    // status empty.
    void save_row_data()
    {
        QTest::addColumn<QString>("mode");     // how the cameras answer
        QTest::addColumn<QString>("mac");      // the row
        QTest::addColumn<int>("edit_column");  // -1: no edit
        QTest::addColumn<QString>("edit_text");
        QTest::addColumn<QString>("device_says"); // empty: nothing may reach the devices
        QTest::addColumn<QString>("expected_status");
        QTest::addColumn<QString>("new_ip");   // shown by the next search; empty: unchanged

        QTest::newRow("camera") << "ok" << "00:E0:4C:0C:00:02" << int(ip_config_widget::col_ip) << "10.77.4.150"
                                << "camera saved 00:E0:4C:0C:00:02 10.77.4.150 255.255.255.0 10.77.4.1"
                                << "save sucessful" << "10.77.4.150";
        QTest::newRow("camera refuses") << "fail" << "00:E0:4C:0C:00:01" << int(ip_config_widget::col_gateway)
                                        << "10.77.4.254" << "camera refused 00:E0:4C:0C:00:01" << "save fail" << "";
        QTest::newRow("silent camera") << "silent" << "00:E0:4C:0C:00:01" << int(ip_config_widget::col_ip)
                                       << "10.77.4.151" << "camera refused 00:E0:4C:0C:00:01" << "over time" << "";
        // Boards never confirm a write: the status says so after the wait, the next search shows the change.
        QTest::newRow("board") << "ok" << "2:a:5:0:b:1" << int(ip_config_widget::col_ip) << "10.77.4.210"
                               << "board write " << "over time" << "10.77.4.210";
        QTest::newRow("256.1.1.1") << "ok" << "2:a:5:0:b:2" << int(ip_config_widget::col_ip) << "256.1.1.1" << ""
                                   << "ip error" << "";
        QTest::newRow("camera mask") << "ok" << "00:E0:4C:0C:00:01" << int(ip_config_widget::col_netmask)
                                     << "255.255.0" << "" << "netMask error" << "";
        QTest::newRow("board gateway") << "ok" << "2:a:5:0:b:2" << int(ip_config_widget::col_gateway) << "10.77.4"
                                       << "" << "gateway error" << "";
        QTest::newRow("board MAC cut short") << "ok" << "2:a:5:0:b:2" << int(ip_config_widget::col_mac)
                                             << "2:a:5:0:b" << "" << "mac error" << "";
        QTest::newRow("unknown device") << "ok" << "2:a:5:0:b:2" << int(ip_config_widget::col_device) << "Printer"
                                        << "" << "" << "";
    }

    void save_row()
    {
        QFETCH(QString, mode);
        QFETCH(QString, mac);
        QFETCH(int, edit_column);
        QFETCH(QString, edit_text);
        QFETCH(QString, device_says);
        QFETCH(QString, expected_status);
        QFETCH(QString, new_ip);

        QVERIFY(start_sim(mode));
        ip_config_widget page;
        // The page is shown and exposed so the table is laid out before click_save works out a
        // cell's position.
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(search(&page, 4));
        int row = row_of_mac(&page, mac);
        QVERIFY(row >= 0);
        // The edit goes straight into the model item, as a finished cell edit would leave it.
        if (edit_column >= 0)
            page.model()->item(row, edit_column)->setText(edit_text);
        // Output before this mark belongs to earlier cases run against the same simulator.
        const int output_before = sim_output.size();

        // A message handler is a plain function pointer and cannot capture, so the lines it
        // collects go to a static list, emptied for each case.
        static QStringList log;
        log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { log << text; });
        click_save(&page, row);
        // Only messages logged during the click itself are collected; the previous handler is back
        // right after it.
        qInstallMessageHandler(previous);

        if (device_says.isEmpty()) {
            QCOMPARE(status(&page), expected_status);
            // Every refused save, the unknown device included, leaves save_state() at 2.
            QCOMPARE(page.save_state(), 2);
            QTest::qWait(3500); // past the answer wait: the line keeps its text, nothing reached the devices
            QCOMPARE(status(&page), expected_status);
            QCOMPARE(sim_output.mid(output_before), QByteArray());
            return;
        }
        // Each wait lasts up to 10 s: first until the simulator prints what it received, then
        // until the status line reaches the expected text. Once the save is over, the search
        // button must be enabled again.
        QTRY_VERIFY_WITH_TIMEOUT(sim_output.mid(output_before).contains(device_says.toUtf8()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(&page), expected_status, 10000);
        QVERIFY(page.findChild<QPushButton *>(QStringLiteral("searchBtn"))->isEnabled());

        if (device_says.startsWith(QLatin1String("board write"))) {
            // The datagram on the wire is the documented record with this row's MAC and addresses.
            const QByteArray line = sim_output.mid(sim_output.indexOf("board write ", output_before) + 12);
            QByteArray expected = documented_write_template();
            // The row's MAC 2:a:5:0:b:1 goes in as six bytes at offset 17, and the row's addresses
            // as twelve bytes at offset 62, over the template's own values.
            expected.replace(17, 6, QByteArray::fromHex("020a05000b01"));
            expected.replace(62, 12, QByteArray::fromHex("0a4d04d2" "0a4d0401" "ffffff00"));
            QCOMPARE(line.left(line.indexOf('\n')), expected.toHex());
        }
        if (device_says.startsWith(QLatin1String("camera"))) {
            // The camera accepted the stored digest (a wrong one reads "bad-login"); no log line carries it.
            QVERIFY(!sim_output.mid(output_before).contains("bad-login"));
            // For each simulated camera serial, the test rebuilds the digest: an MD5 of a fixed
            // text with the serial inside, as upper-case hex. No captured log line may contain it,
            // in any letter case.
            for (const QString &serial : {QStringLiteral("SIMCAM0001"), QStringLiteral("SIMCAM0002")}) {
                const QString d = QString::fromLatin1(
                    QCryptographicHash::hash(QStringLiteral("admin:Login to %1:pqlaz").arg(serial).toLatin1(),
                                             QCryptographicHash::Md5)
                        .toHex()
                        .toUpper());
                for (const QString &line : std::as_const(log))
                    QVERIFY2(!line.contains(d, Qt::CaseInsensitive), qPrintable(line));
            }
            // A non-empty log shows messages were captured, so the search above had lines to look
            // through.
            QVERIFY(!log.isEmpty());
        }
        if (!new_ip.isEmpty()) {
            // A fresh search must show the address the device now has.
            QVERIFY(search(&page, 4));
            row = row_of_mac(&page, mac);
            QCOMPARE(page.model()->item(row, ip_config_widget::col_ip)->text(), new_ip);
            stop_sim(); // the next case starts from the devices' first addresses
        }
    }

    void adapters_listed_and_set_with_ip()
    {
        stop_sim();
        // A second adapter that disappears while the page still lists it.
        QVERIFY(run(QStringLiteral("ip"), {"link", "add", "tvdisc2", "type", "veth", "peer", "name", "tvdisc3"}));
        QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "10.88.0.2/16", "dev", "tvdisc2"}));

        ip_config_widget page;
        auto *combo = page.findChild<QComboBox *>(QStringLiteral("comboBox_network"));
        auto *ip = page.findChild<QLineEdit *>(QStringLiteral("lineEdit_local_IP"));
        auto *mask = page.findChild<QLineEdit *>(QStringLiteral("lineEdit_local_netmask"));
        auto *gateway = page.findChild<QLineEdit *>(QStringLiteral("lineEdit_local_gateway"));
        auto *save = page.findChild<QPushButton *>(QStringLiteral("pushButton_savelocal"));
        // The count is polled for up to 10 s. The first adapter is then the selected one, and its
        // address, mask and default gateway fill the fields.
        QTRY_COMPARE_WITH_TIMEOUT(combo->count(), 2, 10000);
        QCOMPARE(combo->itemText(0), station_if);
        QCOMPARE(combo->itemText(1), QStringLiteral("tvdisc2"));
        QCOMPARE(ip->text(), QStringLiteral("10.77.4.2"));
        QCOMPARE(mask->text(), QStringLiteral("255.255.255.0"));
        QCOMPARE(gateway->text(), QStringLiteral("10.77.4.1"));
        combo->setCurrentIndex(1);
        QCOMPARE(ip->text(), QStringLiteral("10.88.0.2"));
        QCOMPARE(mask->text(), QStringLiteral("255.255.0.0"));
        // tvdisc2 has no default route, so its gateway field stays empty.
        QCOMPARE(gateway->text(), QString());

        // Refused before any command: a mask with a hole, a gateway outside the new subnet.
        combo->setCurrentIndex(0);
        const QString before = adapter_json(QStringLiteral("addr"));
        for (const auto &bad : {std::make_pair(QStringLiteral("255.0.255.0"), QStringLiteral("10.77.5.1")),
                                std::make_pair(QStringLiteral("255.255.255.0"), QStringLiteral("10.77.6.1"))}) {
            ip->setText(QStringLiteral("10.77.5.2"));
            mask->setText(bad.first);
            gateway->setText(bad.second);
            save->click();
            QMessageBox *box = nullptr;
            // The box is found by object name and deleted here, so the next pass and the later
            // checks see no leftover box.
            QTRY_VERIFY((box = page.findChild<QMessageBox *>(QStringLiteral("adapter_error_box"))));
            QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
            QCOMPARE(box->text(), bad.first == QLatin1String("255.0.255.0") ? QStringLiteral("netMask error")
                                                                           : QStringLiteral("gateway error"));
            delete box;
        }
        QCOMPARE(adapter_json(QStringLiteral("addr")), before);

        // A good address: the new one replaces the old, the default route goes through the new gateway, metric 1.
        ip->setText(QStringLiteral("10.77.5.2"));
        mask->setText(QStringLiteral("255.255.255.128"));
        gateway->setText(QStringLiteral("10.77.5.1"));
        save->click();
        // The wait ends when save is enabled again and the address field shows the new address,
        // for up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled() && ip->text() == QLatin1String("10.77.5.2"), 20000);
        QCOMPARE(combo->currentText(), station_if);
        QCOMPARE(mask->text(), QStringLiteral("255.255.255.128"));
        QCOMPARE(gateway->text(), QStringLiteral("10.77.5.1"));
        QVERIFY(!page.findChild<QMessageBox *>(QStringLiteral("adapter_error_box")));
        const QJsonArray links = QJsonDocument::fromJson(adapter_json(QStringLiteral("addr")).toUtf8()).array();
        QCOMPARE(links.size(), 1);
        const QJsonArray addresses = links[0].toObject().value(QStringLiteral("addr_info")).toArray();
        QCOMPARE(addresses.size(), 1);
        QCOMPARE(addresses[0].toObject().value(QStringLiteral("local")).toString(), QStringLiteral("10.77.5.2"));
        QCOMPARE(addresses[0].toObject().value(QStringLiteral("prefixlen")).toInt(), 25);
        QByteArray routes;
        QVERIFY(run(QStringLiteral("ip"), {"-j", "-4", "route", "show", "default"}, &routes));
        const QJsonArray defaults = QJsonDocument::fromJson(routes).array();
        QCOMPARE(defaults.size(), 1);
        QCOMPARE(defaults[0].toObject().value(QStringLiteral("gateway")).toString(), QStringLiteral("10.77.5.1"));
        QCOMPARE(defaults[0].toObject().value(QStringLiteral("dev")).toString(), station_if);
        QCOMPARE(defaults[0].toObject().value(QStringLiteral("metric")).toInt(), 1);

        // The adapter goes away underneath the page: the operator reads the tool's own error.
        combo->setCurrentIndex(1);
        // The adapter is removed after it was selected, so the page still offers it. The box then
        // carries the ip tool's own message, beginning with "ip ".
        QVERIFY(run(QStringLiteral("ip"), {"link", "del", "tvdisc2"}));
        ip->setText(QStringLiteral("10.88.0.3"));
        gateway->setText(QStringLiteral("10.88.0.1"));
        save->click();
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = page.findChild<QMessageBox *>(QStringLiteral("adapter_error_box"))), 20000);
        QVERIFY2(box->text().contains(QLatin1String("tvdisc2")) && box->text().contains(QLatin1String("does not exist")),
                 qPrintable(box->text()));
        QVERIFY(box->text().startsWith(QLatin1String("ip ")));
        delete box;
        // The save button comes back after a failure as well.
        QTRY_VERIFY(save->isEnabled());
    }

    // NetworkManager, where it runs, is given the address (so it survives a reboot); nmcli here is a stand-in
    // that answers as NetworkManager does and writes down how it was called.
    void backend_and_networkmanager_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("address_after");

        const QByteArray log = "printf '%s|' \"$@\" >> \"$NMCLI_LOG\"; echo >> \"$NMCLI_LOG\"\n";
        const QString query = QStringLiteral("-t|-f|DEVICE,TYPE,STATE,CONNECTION|device|");
        // Here tvdisc0 is managed, so the backend modifies the profile the device query named and
        // then reapplies the device: three calls in all.
        QTest::newRow("managed") << QByteArray("#!/bin/sh\n" + log +
                                               "[ \"$1\" = -t ] && printf 'tvdisc0:ethernet:connected:Wired "
                                               "connection 1\\nlo:loopback:unmanaged:--\\n'\nexit 0\n")
                                 << true << QString()
                                 << QStringList{query,
                                                "connection|modify|id|Wired connection 1|ipv4.method|manual|"
                                                "ipv4.addresses|10.77.5.2/25|ipv4.gateway|10.77.5.1|"
                                                "ipv4.route-metric|1|",
                                                "device|reapply|tvdisc0|"}
                                 << "10.77.4.2"; // the stand-in applies nothing
        // A failing modify ends the run with nmcli's own error text, and no reapply follows.
        QTest::newRow("not permitted")
            << QByteArray("#!/bin/sh\n" + log +
                          "case \"$1\" in -t) echo 'tvdisc0:ethernet:connected:Wired connection 1';; connection) "
                          "echo 'Error: Failed to modify connection: Insufficient privileges' >&2; exit 1;; esac\n")
            << false << "Insufficient privileges"
            << QStringList{query, "connection|modify|id|Wired connection 1|ipv4.method|manual|ipv4.addresses|"
                                  "10.77.5.2/25|ipv4.gateway|10.77.5.1|ipv4.route-metric|1|"}
            << "10.77.4.2";
        // A modify that never returns is cut off after command_timeout_ms, 2000 here, and the
        // message gives that as 2 s.
        QTest::newRow("no answer")
            << QByteArray("#!/bin/sh\n" + log +
                          "case \"$1\" in -t) echo 'tvdisc0:ethernet:connected:Wired connection 1';; connection) "
                          "exec sleep 60;; esac\n")
            << false << "no answer within 2 s"
            << QStringList{query, "connection|modify|id|Wired connection 1|ipv4.method|manual|ipv4.addresses|"
                                  "10.77.5.2/25|ipv4.gateway|10.77.5.1|ipv4.route-metric|1|"}
            << "10.77.4.2";
        QTest::newRow("NetworkManager not running")
            << QByteArray("#!/bin/sh\n" + log + "echo 'Error: NetworkManager is not running.' >&2\nexit 8\n")
            << true << QString() << QStringList{query} << "10.77.5.2";
    }

    void backend_and_networkmanager()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, succeeds);
        QFETCH(QString, error);
        QFETCH(QStringList, calls);
        QFETCH(QString, address_after);

        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QFile nmcli(bin.filePath(QStringLiteral("nmcli")));
        QVERIFY(nmcli.open(QIODevice::WriteOnly));
        nmcli.write(script);
        nmcli.close();
        nmcli.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        qputenv("NMCLI_LOG", bin.filePath(QStringLiteral("calls")).toLocal8Bit());

        // The station's adapter back as the namespace was made.
        run(QStringLiteral("ip"), {"addr", "flush", "dev", station_if});
        QVERIFY(run(QStringLiteral("ip"), {"addr", "add", "10.77.4.2/24", "dev", station_if}));

        adapter_backend backend;
        backend.command_timeout_ms = 2000; // every command here answers within milliseconds
        QSignalSpy failed(&backend, &adapter_backend::failed);
        QSignalSpy done(&backend, &adapter_backend::address_set);
        backend.set_address({station_if, QStringLiteral("10.77.5.2"),
                             QStringLiteral("255.255.255.128"), QStringLiteral("10.77.5.1")});
        // Exactly one of failed and address_set must arrive within 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count() + done.count(), 1, 20000);
        qputenv("PATH", path);
        QCOMPARE(done.count(), succeeds ? 1 : 0);
        if (!succeeds)
            QVERIFY2(failed[0][0].toString().contains(error), qPrintable(failed[0][0].toString()));
        QFile log(bin.filePath(QStringLiteral("calls")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Empty lines are skipped, so the split gives one entry per recorded call.
        QCOMPARE(QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), calls);
        QVERIFY(adapter_json(QStringLiteral("addr")).contains(address_after));
        // Once it has reported, the backend must no longer be busy.
        QVERIFY(!backend.busy());
    }

    void backend_reports_a_refused_command()
    {
        adapter_backend backend;
        QSignalSpy failed(&backend, &adapter_backend::failed);
        QSignalSpy done(&backend, &adapter_backend::address_set);
        // nosuch0 exists in neither namespace, so setting it fails, and the error must name the
        // adapter.
        backend.set_address({QStringLiteral("nosuch0"), QStringLiteral("10.9.0.2"), QStringLiteral("255.255.255.0"),
                             QStringLiteral("10.9.0.1")});
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(done.count(), 0);
        QVERIFY2(failed[0][0].toString().contains(QLatin1String("nosuch0")), qPrintable(failed[0][0].toString()));
        QVERIFY(!backend.busy());
    }
};

int main(int argc, char *argv[])
{
    // The namespace is entered before QApplication is built, because building it can start
    // threads. That is why main is written out here and not taken from a QTest macro.
    enter_own_network_namespace();
    QApplication app(argc, argv);
    test_discovery_netns test;
    // qExec runs the test object with the command-line options, as the QTest main macros would.
    return QTest::qExec(&test, argc, argv);
}

#include "test_discovery_netns.moc"
