#pragma once

#include <QString>
#include <QVariant>

// What the first live view of a dual-sensor camera shows, and the rules that decide it, kept apart
// from the widgets and timers that carry them out (tested as tables).
enum class picture_mode { visible, infrared, fusion };

// config.ini key and its texts ("visible", "infrared", "fusion"); anything else reads as visible.
QString picture_mode_key();
QString picture_mode_text(picture_mode mode);
picture_mode picture_mode_from(const QVariant &stored);

// The mode key F steps to: visible → infrared → fusion → visible.
picture_mode next_picture_mode(picture_mode mode);

// Milliseconds without an infrared picture after which the second stream counts as stopped.
constexpr qint64 infrared_stale_ms = 1500;

// What the view shows: the operator's choice while the camera has two streams and the infrared one
// delivers, the visible picture otherwise.
picture_mode shown_picture_mode(picture_mode chosen, bool dual_camera, qint64 ms_since_infrared);

// The status line for what is shown. `skew_ms` is how much older the infrared picture of a fused
// pair was than its visible picture (negative: newer); `aligned` whether a homography fits them
// (else the fixed calibration does).
QString picture_mode_status(picture_mode chosen, picture_mode shown, bool aligned, qint64 skew_ms);

// What an operator input does to the alignment: a zoom of the first channel changes its field of
// view and voids the homography; asking again searches again.
enum class alignment_event { align_asked, zoom_changed, search_found, search_failed };
enum class alignment_action { search, drop_homography, use_homography, keep_previous };
alignment_action alignment_action_for(alignment_event event, bool search_running);
