#pragma once

// The operator's camera controls, whatever camera the gimbal carries. One implementation per kind
// of camera, chosen once the camera has said what it is: driven through the gimbal's command link
// only, an HTTP-CGI camera (commands through the gimbal, recording state read over HTTP), or the
// B4700 with its own HTTP commands.
class camera_interface
{
public:
    enum class zoom_step { in, out };
    enum class focus_step { add, sub, automatic };

    virtual ~camera_interface() = default;

    // For the log: "gimbal", "http" or "B4700".
    virtual const char *kind() const = 0;
    // Zooms while pressed; `destination` picks the stream of a dual camera where the gimbal does it.
    virtual void zoom(zoom_step step, bool pressed, signed char destination) = 0;
    // Focus "+" or "-" while pressed; automatic on a press.
    virtual void focus(focus_step step, bool pressed) = 0;
    virtual void photo() = 0;
    // Continuous shooting. True when the camera runs it itself and is stopped with burst(false);
    // false when the gimbal's capture sequence runs it (stopped through the gimbal).
    virtual bool burst(bool start) = 0;
    virtual void record(bool on) = 0;
    // How long after a record command the recording state is read back, in ms; 0 when the camera
    // tells nothing and the command is taken as done.
    virtual int record_check_ms() const = 0;
    // The recording state as the camera reports it (only asked when record_check_ms() is not 0).
    virtual bool recording() = 0;
};
