#include "gui_gap_probe.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

// The probe sees the GUI thread stop answering: a blocked event loop shows as one long gap in the
// interval's report, an idle one as gaps of about one tick; without its environment variable
// nothing is made.
class test_gui_gap_probe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void made_only_when_asked_for_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("made");
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("not a number") << QByteArray("often") << false;
        QTest::newRow("1000 ms") << QByteArray("1000") << true;
    }

    void made_only_when_asked_for()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, made);
        if (value.isNull())
            qunsetenv("TERVANE_GUI_GAP_PROBE");
        else
            qputenv("TERVANE_GUI_GAP_PROBE", value);
        QObject owner;
        QCOMPARE(gui_gap_probe::from_environment(&owner) != nullptr, made);
        qunsetenv("TERVANE_GUI_GAP_PROBE");
    }

    void blocked_loop_shows_as_one_long_gap()
    {
        gui_gap_probe probe(300);
        QSignalSpy reports(&probe, &gui_gap_probe::reported);
        QVERIFY(reports.wait(2000));
        const qint64 idle = reports.last().at(0).toLongLong();
        QVERIFY2(idle < 600, qPrintable(QString::number(idle)));

        QTimer::singleShot(0, [] { QThread::msleep(700); });
        // Asleep, not waiting for a processor: the gap is the program's own.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(reports.cbegin(), reports.cend(),
                                             [](const QList<QVariant> &r) {
                                                 return r.at(0).toLongLong() >= 700
                                                        && r.at(2).toLongLong() < r.at(0).toLongLong() - 600;
                                             }),
                                 5000);
        // The next interval starts afresh.
        const int seen = reports.count();
        QTRY_VERIFY_WITH_TIMEOUT(reports.count() > seen, 3000);
        QVERIFY(reports.last().at(0).toLongLong() < 700);
    }
};

QTEST_GUILESS_MAIN(test_gui_gap_probe)
#include "test_gui_gap_probe.moc"
