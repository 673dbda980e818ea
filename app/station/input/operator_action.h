#pragma once

// Everything the operator can ask of the gimbal and its cameras from a live view's overlay buttons,
// its keyboard or the game controller. Each input only translates into these; action_dispatcher
// carries them out, so one action does the same whichever input asked for it.
//
// The order matters to the operator's guide: its keyboard table lists the keys in this order, steering
// first (up, down, left, right).
enum class operator_action {
    none,
    // Steering while held; the speed comes with the press, signed along the axis (x right, y up).
    steer_up,
    steer_down,
    steer_left,
    steer_right,
    // Zoom and focus run while held and stop at the release.
    zoom_in,
    zoom_out,
    focus_add,
    focus_sub,
    focus_auto,
    next_effect,
    follow_head,
    toggle_video,
    take_photo,
    go_back,
    go_down,
    // Tracking mode on or off with a one-key track on the named stream, whichever has focus.
    track_first_stream,
    track_second_stream,
    // The recognised object with the number that comes with the press.
    track_index,
    leave_full_screen,
    // Tracking mode on or off with a one-key track on the stream that has focus.
    track_focused,
    // Tracking mode on or off without a one-key track: the operator then boxes the target in the view.
    track_mode,
    zoom_reset,
    // Full screen on or off.
    full_screen,
    // The small camera view becomes the large one.
    switch_view,
    power_off,
};
