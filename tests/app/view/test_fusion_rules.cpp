// The picture-mode rules of the first live view of a dual camera, as tables: the stored mode, the
// key's cycle, what is shown when the infrared stream is quiet, the status line, and what each input
// does to the alignment.
#include "fusion_rules.h"

#include <QtTest>

// Registering the three enums with the meta-type system lets them sit in QTest data columns and be
// read back with QFETCH.
Q_DECLARE_METATYPE(picture_mode)
Q_DECLARE_METATYPE(alignment_event)
Q_DECLARE_METATYPE(alignment_action)

class test_fusion_rules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only the three known names count, matched regardless of case and surrounding spaces. An
    // absent value, an unknown word or a number all fall back to the visible picture.
    void stored_mode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<picture_mode>("mode");
        QTest::newRow("absent") << QVariant() << picture_mode::visible;
        QTest::newRow("visible") << QVariant(QStringLiteral("visible")) << picture_mode::visible;
        QTest::newRow("infrared") << QVariant(QStringLiteral("infrared")) << picture_mode::infrared;
        QTest::newRow("fusion, hand-edited") << QVariant(QStringLiteral(" Fusion ")) << picture_mode::fusion;
        QTest::newRow("unknown") << QVariant(QStringLiteral("thermal")) << picture_mode::visible;
        QTest::newRow("a number") << QVariant(2) << picture_mode::visible;
    }
    void stored_mode()
    {
        QFETCH(QVariant, stored);
        QFETCH(picture_mode, mode);
        // Each mode's stored text must read back as the same mode, so what gets written can always
        // be loaded again.
        QCOMPARE(picture_mode_from(stored), mode);
        // What is written reads back as itself.
        QCOMPARE(picture_mode_from(picture_mode_text(mode)), mode);
    }

    // Starting from visible, four key presses give infrared, fusion, visible and infrared again.
    // The cycle has three steps and wraps round.
    void key_cycles_through_the_three()
    {
        picture_mode m = picture_mode::visible;
        QList<picture_mode> seen;
        for (int i = 0; i < 4; ++i)
            seen << (m = next_picture_mode(m));
        QCOMPARE(seen, (QList<picture_mode>{picture_mode::infrared, picture_mode::fusion, picture_mode::visible,
                                             picture_mode::infrared}));
    }

    void shown_mode_data()
    {
        // A quiet time of -1 stands for no infrared picture received yet.
        QTest::addColumn<picture_mode>("chosen");
        QTest::addColumn<bool>("dual");
        QTest::addColumn<qint64>("quiet_ms");
        QTest::addColumn<picture_mode>("shown");
        QTest::newRow("fusion, infrared fresh") << picture_mode::fusion << true << qint64(40) << picture_mode::fusion;
        // The limit itself still counts as fresh. One millisecond past infrared_stale_ms, fusion
        // falls back to visible.
        QTest::newRow("fusion, at the limit") << picture_mode::fusion << true << infrared_stale_ms << picture_mode::fusion;
        QTest::newRow("fusion, infrared stopped") << picture_mode::fusion << true << infrared_stale_ms + 1
                                                  << picture_mode::visible;
        // Infrared falls back to visible when no infrared picture has arrived or the camera is
        // single. Visible is never changed.
        QTest::newRow("infrared, none yet") << picture_mode::infrared << true << qint64(-1) << picture_mode::visible;
        QTest::newRow("infrared, single camera") << picture_mode::infrared << false << qint64(10) << picture_mode::visible;
        QTest::newRow("visible stays") << picture_mode::visible << true << qint64(10) << picture_mode::visible;
    }
    void shown_mode()
    {
        QFETCH(picture_mode, chosen);
        QFETCH(bool, dual);
        QFETCH(qint64, quiet_ms);
        QFETCH(picture_mode, shown);
        QCOMPARE(shown_picture_mode(chosen, dual, quiet_ms), shown);
    }

    // Visible chosen and shown gives an empty line. A fallback names the stopped infrared stream.
    // In the fusion rows the third argument picks "calibration" or "aligned". The fourth gives the
    // infrared lag: 23 reads "23 ms older" and -7 reads "7 ms newer".
    void status_line()
    {
        QCOMPARE(picture_mode_status(picture_mode::visible, picture_mode::visible, false, 0), QString());
        QCOMPARE(picture_mode_status(picture_mode::fusion, picture_mode::visible, true, 0),
                 QStringLiteral("Infrared stream stopped: showing the visible picture"));
        QCOMPARE(picture_mode_status(picture_mode::infrared, picture_mode::infrared, false, 0), QStringLiteral("Infrared"));
        QCOMPARE(picture_mode_status(picture_mode::fusion, picture_mode::fusion, false, 23),
                 QStringLiteral("Fusion (calibration), infrared 23 ms older than the visible picture"));
        QCOMPARE(picture_mode_status(picture_mode::fusion, picture_mode::fusion, true, -7),
                 QStringLiteral("Fusion (aligned), infrared 7 ms newer than the visible picture"));
    }

    void alignment_actions_data()
    {
        QTest::addColumn<alignment_event>("event");
        QTest::addColumn<bool>("running");
        QTest::addColumn<alignment_action>("action");
        // A second request while a search runs is refused and keeps the previous fit. A failed
        // search keeps it as well.
        QTest::newRow("asked") << alignment_event::align_asked << false << alignment_action::search;
        QTest::newRow("asked while searching") << alignment_event::align_asked << true << alignment_action::keep_previous;
        // A zoom change drops the homography whether or not a search is running.
        QTest::newRow("zoom") << alignment_event::zoom_changed << false << alignment_action::drop_homography;
        QTest::newRow("zoom while searching") << alignment_event::zoom_changed << true << alignment_action::drop_homography;
        QTest::newRow("found") << alignment_event::search_found << false << alignment_action::use_homography;
        QTest::newRow("too few matches") << alignment_event::search_failed << false << alignment_action::keep_previous;
    }
    void alignment_actions()
    {
        QFETCH(alignment_event, event);
        QFETCH(bool, running);
        QFETCH(alignment_action, action);
        QCOMPARE(alignment_action_for(event, running), action);
    }
};

// The rules need no widgets, so the test runs under a GUI-less application.
QTEST_GUILESS_MAIN(test_fusion_rules)
#include "test_fusion_rules.moc"
