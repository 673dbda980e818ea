#pragma once

#include <QImage>
#include <QPointF>
#include <QTransform>
#include <QtGlobal>

class gimbal_state;

// Where a sensor of the camera looks, relative to the scene. The scene's units are the pixels of the
// first stream's picture at zoom 1 (`scene_width` × `scene_height`; 0 takes the sensor's own picture
// size); a second sensor with another field of view, another picture size and a boresight offset
// then sees the same landscape and vehicle at another scale and place, as a thermal core beside a
// visible camera does.
struct scene_optics
{
    double horizontal_fov_deg = 60.0; // at zoom 1
    QPointF offset;                   // boresight offset, in this sensor's picture pixels
    int scene_width = 0;
    int scene_height = 0;
    bool second_channel = false;      // zooms with the second imaging channel
};

// The simulated camera's picture: a textured landscape seen through the gimbal (pan and tilt move
// the view, zoom magnifies it), a vehicle driving a loop on it, and the frame number stamped in
// the top-left corner. Deterministic in the frame number and the gimbal pose, so two runs of the
// same stream carry the same pictures. Kept apart from the servers, which only ask it for frames.
// One renderer per stream; render() is not meant to be called from two threads at once.
class scene_renderer
{
public:
    enum class palette { visible, thermal };

    // state may be null: the view then stays at pan 0, tilt 0, zoom 1.
    scene_renderer(int width, int height, const gimbal_state *state = nullptr, palette look = palette::visible,
                   scene_optics optics = {});

    int width() const { return view_width; }
    int height() const { return view_height; }

    // Frame n of a stream running at fps frames per second, into target (resized if needed,
    // Format_RGB32).
    void render(QImage &target, quint32 n, double fps) const;
    QImage render(quint32 n, double fps) const;

    // Where the vehicle's centre is in the picture at frame n (for tests of the tracker side).
    QPointF object_position(quint32 n, double fps) const;

    // This sensor's picture pixels per scene unit at equal zoom: how much larger (or smaller) the
    // scene appears here than in the first stream.
    double scale_to_scene() const;

private:
    struct pose
    {
        double pan_deg = 0.0;
        double tilt_deg = 0.0;
        double zoom = 1.0;
    };
    pose current_pose() const;
    // World units are picture pixels at zoom 1; the view centre sits at the gimbal's pan/tilt.
    double pixels_per_degree() const;
    QPointF object_world_position(double seconds) const;
    // Scene to picture: centre + offset + (scene - gimbal centre) * zoom * scale_to_scene().
    QTransform scene_to_picture(const pose &p) const;

    int view_width;
    int view_height;
    const gimbal_state *state;
    palette look;
    scene_optics optics;
    QImage tile;
};
