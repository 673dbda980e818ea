/*
 * Pure functions that read and write the picture-mode setting, step the mode through a fixed
 * cycle, fall back to the visible picture when the infrared stream is absent or stale, build the
 * status line and map alignment events to actions. None of them holds state. A caller decodes the
 * setting with picture_mode_from, lets shown_picture_mode pick what to display, then passes both
 * modes to picture_mode_status.
 */
#include "fusion_rules.h"

#include <QCoreApplication>

QString picture_mode_key()
{
    return QStringLiteral("/PICTURE_MODE");
}

QString picture_mode_text(picture_mode mode)
{
    switch (mode) {
    case picture_mode::infrared:
        return QStringLiteral("infrared");
    case picture_mode::fusion:
        return QStringLiteral("fusion");
    case picture_mode::visible:
        break;
    }
    // Visible and any value outside the enum fall through to here, so the text is always one that
    // picture_mode_from reads back.
    return QStringLiteral("visible");
}

picture_mode picture_mode_from(const QVariant &stored)
{
    // Because the text is trimmed and lower-cased, " Fusion " reads as fusion; an empty or unknown
    // value gives visible.
    const QString text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("infrared"))
        return picture_mode::infrared;
    if (text == QLatin1String("fusion"))
        return picture_mode::fusion;
    return picture_mode::visible;
}

picture_mode next_picture_mode(picture_mode mode)
{
    switch (mode) {
    case picture_mode::visible:
        return picture_mode::infrared;
    case picture_mode::infrared:
        return picture_mode::fusion;
    case picture_mode::fusion:
        break;
    }
    return picture_mode::visible;
}

picture_mode shown_picture_mode(picture_mode chosen, bool dual_camera, qint64 ms_since_infrared)
{
    // A negative age counts as stopped. So does an age past infrared_stale_ms: at 1500 ms the
    // chosen mode is shown, at 1501 ms the visible picture.
    if (!dual_camera || ms_since_infrared < 0 || ms_since_infrared > infrared_stale_ms)
        return picture_mode::visible;
    return chosen;
}

QString picture_mode_status(picture_mode chosen, picture_mode shown, bool aligned, qint64 skew_ms)
{
    // The operator chose infrared or fusion, but the view fell back. The line explains the
    // fallback instead of staying empty.
    if (chosen != picture_mode::visible && shown == picture_mode::visible)
        return QCoreApplication::translate("fusion_view", "Infrared stream stopped: showing the visible picture");
    switch (shown) {
    case picture_mode::infrared:
        return QCoreApplication::translate("fusion_view", "Infrared");
    case picture_mode::fusion:
        // A skew_ms of -40 reads "infrared 40 ms newer than"; zero counts as older.
        return QCoreApplication::translate("fusion_view", "Fusion (%1), infrared %2 ms %3 the visible picture")
            .arg(aligned ? QCoreApplication::translate("fusion_view", "aligned")
                         : QCoreApplication::translate("fusion_view", "calibration"))
            .arg(qAbs(skew_ms))
            .arg(skew_ms >= 0 ? QCoreApplication::translate("fusion_view", "older than")
                              : QCoreApplication::translate("fusion_view", "newer than"));
    case picture_mode::visible:
        break;
    }
    // When visible is both chosen and shown, the status line is empty.
    return QString();
}

alignment_action alignment_action_for(alignment_event event, bool search_running)
{
    switch (event) {
    case alignment_event::align_asked:
        // One search at a time: a second request while one runs changes nothing.
        return search_running ? alignment_action::keep_previous : alignment_action::search;
    case alignment_event::zoom_changed:
        return alignment_action::drop_homography;
    case alignment_event::search_found:
        return alignment_action::use_homography;
    case alignment_event::search_failed:
        break;
    }
    // A failed search keeps the alignment that was in use.
    return alignment_action::keep_previous;
}
