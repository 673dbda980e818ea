#include <varnak/gimbal_settings.h>

#include "gimbal/identify_keeper.h"

#include <QtTest>

#include <memory>

// Who frees the recognised objects. The station keeps them and frees a list once a newer non-empty
// one has reached every receiver and no copy is left; receivers only read. Run under the address
// sanitizer, a list freed too early shows as a use after free, one freed twice as a double free,
// and one never freed as a leak at exit; the held count shows that memory stays bounded.

class gimbal_settings_test_access
{
public:
    static int held(const gimbal_settings &g) { return g.kept_objects->held(); }
};

namespace {
// The controller's way of using the lists: keep the last non-empty one and paint it (reading every
// object) until a newer non-empty one arrives; never delete. The range-for over a non-const member
// detaches a shared list, so the stored copy stops sharing with the station's: lifetimes must not
// depend on that sharing.
class painter : public QObject
{
public:
    void receive(QList<IdentifyObject *> list)
    {
        ++received;
        if (!list.isEmpty())
            last = list;
        paint();
    }

    void paint()
    {
        for (IdentifyObject *o : last) {
            // Every object of message n carries n in its box and label.
            if (o->left != o->top || o->label != QString::number(o->left))
                ++damaged;
            shown = o->left;
        }
    }

    QList<IdentifyObject *> last;
    int received = 0;
    int damaged = 0;
    int shown = -1;
};

QByteArray objects_message(int n)
{
    return QStringLiteral("(%1,%1,9,9,%1)(%1,%1,8,8,%1)").arg(n).toUtf8();
}
} // namespace

class test_identify_ownership : public QObject
{
    Q_OBJECT

private:
    // Messages in bursts of five (their queued deliveries pile up behind each other), every third
    // one with nothing recognised, while a timer repaints. Returns the last non-empty message.
    int feed(gimbal_settings &station, const QList<painter *> &painters)
    {
        QTimer repaint;
        connect(&repaint, &QTimer::timeout, [&] {
            for (painter *p : painters)
                p->paint();
        });
        repaint.start(0);
        int last_objects = -1;
        for (int burst = 0; burst < 40; ++burst) {
            for (int i = 0; i < 5; ++i) {
                const int n = burst * 5 + i;
                const bool empty = n % 3 == 2;
                station.message_arrive(empty ? QByteArray("nothing") : objects_message(n), QStringLiteral("5gtest"));
                if (!empty)
                    last_objects = n;
            }
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        return last_objects;
    }

private Q_SLOTS:
    void no_receiver()
    {
        gimbal_settings station{QString(), QString()};
        feed(station, {});
        QCOMPARE(gimbal_settings_test_access::held(station), 1);
    }

    void one_queued_receiver()
    {
        gimbal_settings station{QString(), QString()};
        painter view;
        connect(&station, &gimbal_settings::identifyRec_sig, &view, &painter::receive, Qt::QueuedConnection);
        const int last = feed(station, {&view});
        QCOMPARE(view.received, 200);
        QCOMPARE(view.damaged, 0);
        QCOMPARE(view.shown, last);
        QCOMPARE(gimbal_settings_test_access::held(station), 1);

        // Nothing recognised any more: the last objects stay on screen, still alive.
        station.message_arrive("nothing", QStringLiteral("5gtest"));
        QCoreApplication::sendPostedEvents();
        view.paint();
        QCOMPARE(view.shown, last);
        QCOMPARE(view.damaged, 0);
    }

    void two_receivers_direct_and_queued()
    {
        auto station = std::make_unique<gimbal_settings>(QString(), QString());
        painter direct;
        painter queued;
        connect(station.get(), &gimbal_settings::identifyRec_sig, &direct, &painter::receive, Qt::DirectConnection);
        connect(station.get(), &gimbal_settings::identifyRec_sig, &queued, &painter::receive, Qt::QueuedConnection);
        const int last = feed(*station, {&direct, &queued});
        for (const painter *p : {&direct, &queued}) {
            QCOMPARE(p->received, 200);
            QCOMPARE(p->damaged, 0);
            QCOMPARE(p->shown, last);
        }
        QCOMPARE(gimbal_settings_test_access::held(*station), 1);
        // The station frees what is left when it goes; the painters hold only pointers.
        station.reset();
    }

    // A receiver that keeps an unmodified copy keeps those objects alive past newer lists.
    void kept_copy_stays_valid()
    {
        gimbal_settings station{QString(), QString()};
        QList<IdentifyObject *> kept;
        bool first = true;
        connect(&station, &gimbal_settings::identifyRec_sig, [&](const QList<IdentifyObject *> &list) {
            if (first)
                kept = list;
            first = false;
        });
        for (int n = 0; n < 10; ++n) {
            station.message_arrive(objects_message(n), QStringLiteral("5gtest"));
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(gimbal_settings_test_access::held(station), 2);
        QCOMPARE(kept.at(1)->label, QStringLiteral("0"));
        kept.clear();
        station.message_arrive(objects_message(10), QStringLiteral("5gtest"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(gimbal_settings_test_access::held(station), 1);
    }
};

QTEST_GUILESS_MAIN(test_identify_ownership)
#include "test_identify_ownership.moc"
