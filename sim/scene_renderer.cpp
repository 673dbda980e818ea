/*
 * Draws the simulated sensor picture: a landscape tile is built once per renderer from three
 * layers of wrapping value noise plus roads and buildings, then painted as a repeating brush
 * through a transform derived from the gimbal pose and the sensor optics, with the vehicle on top
 * and the frame stamp drawn last. The constructor fills missing optics from the picture size and
 * the default field of view. current_pose reads the gimbal snapshot on each call, and
 * scene_to_picture turns that pose into the one transform shared by render and object_position, so
 * both agree on where the vehicle lands.
 */
#include "scene_renderer.h"

#include "frame_stamp.h"
#include "gimbal_state.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>
#include <vector>

namespace {

// Noise coordinates are x / tile_size, so they stay in [0, 1) as periodic_noise::at expects.
constexpr int tile_size = 1024;
// pixels_per_degree always divides by this constant, not by a sensor's own field of view, so scene
// units per degree stay fixed across sensors; the constructor also takes it for optics that give
// none.
constexpr double horizontal_fov_deg = 60.0; // at zoom 1
// The vehicle returns to the same point every 12 seconds, that is every 12 * fps frames.
constexpr double loop_seconds = 12.0;

// Value noise on a lattice that wraps at the tile edge, so the tiled landscape has no seams.
class periodic_noise
{
public:
    // Lattice values lie in [0, 1) and come from a seeded generator, so the same seed yields the
    // same tile on every run.
    periodic_noise(int cells, quint32 seed)
        : cells(cells), values(size_t(cells) * cells)
    {
        QRandomGenerator random(seed);
        for (float &v : values)
            v = float(random.generateDouble());
    }

    float at(double x, double y) const // x, y in [0, 1)
    {
        const double fx = x * cells;
        const double fy = y * cells;
        // With cells 8 and x 0.99, fx is 7.92, x0 is 7 and x1 wraps to 0, so the last cell blends
        // into the first column and tiles meet without a seam.
        const int x0 = int(fx) % cells;
        const int y0 = int(fy) % cells;
        const int x1 = (x0 + 1) % cells;
        const int y1 = (y0 + 1) % cells;
        // Smoothstep flattens the slope at lattice points so neighbouring cells join without
        // creases; a fraction of 0.25 becomes 0.15625.
        const double tx = smooth(fx - std::floor(fx));
        const double ty = smooth(fy - std::floor(fy));
        const double top = lerp(value(x0, y0), value(x1, y0), tx);
        const double bottom = lerp(value(x0, y1), value(x1, y1), tx);
        return float(lerp(top, bottom, ty));
    }

private:
    static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
    static double lerp(double a, double b, double t) { return a + (b - a) * t; }
    double value(int x, int y) const { return values[size_t(y) * cells + x]; }

    int cells;
    std::vector<float> values;
};

// Both palettes use the same band limits 0.35, 0.55 and 0.7, so surface borders fall in the same
// places in both sensors; the detail factor d lies in [0.75, 1.25).
QRgb terrain_colour(double height, double detail, scene_renderer::palette look)
{
    if (look == scene_renderer::palette::thermal) {
        // Ground is cool: dark greys by surface (wet fields coolest, bare ground warmest), so the
        // borders between surfaces are edges in both sensors.
        const double d = 0.75 + 0.5 * detail;
        // Height 0.6 picks level 78, and detail 0.5 gives d 1.0 and grey 78; qBound keeps the
        // product within a byte.
        const int level = height < 0.35 ? 40 : height < 0.55 ? 58 : height < 0.7 ? 78 : 96;
        const int grey = qBound(0, int(level * d), 255);
        return qRgb(grey, grey, grey);
    }
    // Fields, scrub and bare ground by height, with fine detail so every patch has texture.
    const double d = 0.75 + 0.5 * detail;
    if (height < 0.35)
        return qRgb(int(60 * d), int(110 * d), int(50 * d));
    if (height < 0.55)
        return qRgb(int(110 * d), int(140 * d), int(70 * d));
    if (height < 0.7)
        return qRgb(int(150 * d), int(125 * d), int(85 * d));
    // The largest channel, 170 * 1.25, is 212, so the visible bands need no clamp.
    return qRgb(int(170 * d), int(165 * d), int(150 * d));
}

QImage make_tile(scene_renderer::palette look)
{
    QImage tile(tile_size, tile_size, QImage::Format_RGB32);
    const periodic_noise coarse(8, 17);
    const periodic_noise medium(32, 29);
    const periodic_noise fine(128, 43);
    for (int y = 0; y < tile_size; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(tile.scanLine(y));
        const double v = double(y) / tile_size;
        for (int x = 0; x < tile_size; ++x) {
            const double u = double(x) / tile_size;
            // The weights 0.65 and 0.35 keep height in [0, 1); the fine layer only changes
            // brightness within a band.
            const double height = 0.65 * coarse.at(u, v) + 0.35 * medium.at(u, v);
            line[x] = terrain_colour(height, fine.at(u, v), look);
        }
    }

    // Roads and buildings give the matcher corners and the tracker edges to hold on to.
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool thermal = look == scene_renderer::palette::thermal;
    // Asphalt holds the day's heat a little: lukewarm between cool fields.
    const QColor road = thermal ? QColor(120, 120, 120) : QColor(90, 90, 95);
    painter.setPen(QPen(road, 14));
    // Vertical roads run at x 150, 490 and 830, horizontal ones 60 pixels lower at y 210, 550 and
    // 890.
    for (int i = 0; i < 3; ++i) {
        const int at = 150 + i * 340;
        painter.drawLine(at, 0, at, tile_size);
        painter.drawLine(0, at + 60, tile_size, at + 60);
    }
    // The fixed seed places the same 90 buildings each run; sides fall in [20, 69], and bounding
    // the corner by tile_size minus the side keeps each roof inside the tile.
    QRandomGenerator random(71);
    for (int i = 0; i < 90; ++i) {
        const int w = 20 + int(random.bounded(50));
        const int h = 20 + int(random.bounded(50));
        const int x = int(random.bounded(tile_size - w));
        const int y = int(random.bounded(tile_size - h));
        const int shade = 120 + int(random.bounded(120));
        // Roofs in the sun are the warmest surfaces of the landscape; their shadows the coolest.
        const int warm = 170 + (shade - 120) * 65 / 120;
        const QColor roof = thermal ? QColor(warm, warm, warm) : QColor(shade, shade / 2 + 30, shade / 3 + 20);
        // The shadow goes first, so the roof painted over it leaves only a 5-pixel strip on the
        // lower and right sides.
        painter.fillRect(x + 5, y + 5, w, h, thermal ? QColor(12, 12, 12) : QColor(20, 20, 20)); // shadow
        painter.fillRect(x, y, w, h, roof);
        painter.setPen(QPen(roof.darker(160), 2));
        painter.drawLine(x, y + h / 2, x + w, y + h / 2);
    }
    return tile;
}

} // namespace

scene_renderer::scene_renderer(int width, int height, const gimbal_state *state, palette look, scene_optics optics)
    : view_width(width), view_height(height), state(state), look(look), optics(optics), tile(make_tile(look))
{
    if (this->optics.scene_width <= 0 || this->optics.scene_height <= 0) {
        this->optics.scene_width = width;
        this->optics.scene_height = height;
    }
    // Written as a negated comparison so a NaN field of view is replaced too, not only zero or a
    // negative one.
    if (!(this->optics.horizontal_fov_deg > 0.0))
        this->optics.horizontal_fov_deg = horizontal_fov_deg;
}

scene_renderer::pose scene_renderer::current_pose() const
{
    pose p;
    if (state) {
        const gimbal_snapshot s = state->snapshot();
        p.pan_deg = s.pan_deg;
        p.tilt_deg = s.tilt_deg;
        // Zoom is clamped to [1, 30]; sensors marked second_channel follow the second zoom value.
        p.zoom = qBound(1.0, optics.second_channel ? s.zoom_second : s.zoom, 30.0);
    }
    return p;
}

// Scene units per degree: the scene is measured in the first stream's pixels.
double scene_renderer::pixels_per_degree() const
{
    return optics.scene_width / horizontal_fov_deg;
}

double scene_renderer::scale_to_scene() const
{
    // A 640-pixel sensor at 20 degrees over a 1920-wide scene gives (640 / 20) / 32 = 1.0; the
    // same sensor at 60 degrees gives 1/3.
    return (view_width / optics.horizontal_fov_deg) / pixels_per_degree();
}

QPointF scene_renderer::object_world_position(double seconds) const
{
    // The vehicle's path is an ellipse around the scene origin with half-axes of 30 % of the scene
    // width and 25 % of its height.
    const double angle = 2.0 * M_PI * seconds / loop_seconds;
    return QPointF(0.3 * optics.scene_width * std::cos(angle), 0.25 * optics.scene_height * std::sin(angle));
}

QTransform scene_renderer::scene_to_picture(const pose &p) const
{
    // Qt applies the last call first: a scene point is shifted by the gimbal centre, scaled, then
    // moved to the picture centre plus the boresight offset; the point that lands at the centre is
    // (pan * ppd, -tilt * ppd).
    QTransform view;
    view.translate(view_width / 2.0 + optics.offset.x(), view_height / 2.0 + optics.offset.y());
    view.scale(p.zoom * scale_to_scene(), p.zoom * scale_to_scene());
    view.translate(-p.pan_deg * pixels_per_degree(), p.tilt_deg * pixels_per_degree());
    return view;
}

QPointF scene_renderer::object_position(quint32 n, double fps) const
{
    const pose p = current_pose();
    return scene_to_picture(p).map(object_world_position(fps > 0 ? n / fps : 0.0));
}

void scene_renderer::render(QImage &target, quint32 n, double fps) const
{
    // Reallocates only on a size or format mismatch, so a caller passing the same image every
    // frame reuses its buffer.
    if (target.width() != view_width || target.height() != view_height || target.format() != QImage::Format_RGB32)
        target = QImage(view_width, view_height, QImage::Format_RGB32);

    const pose p = current_pose();
    const double seconds = fps > 0 ? n / fps : 0.0;
    const QTransform view = scene_to_picture(p);

    QPainter painter(&target);
    // Source mode lets the ground overwrite whatever the reused buffer held; SourceOver is
    // restored so the vehicle's antialiased edges blend.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    QBrush ground(tile);
    ground.setTransform(view);
    painter.fillRect(target.rect(), ground);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The vehicle, pointing along its path.
    const QPointF at = object_world_position(seconds);
    const QPointF ahead = object_world_position(seconds + 0.05);
    // Heading is the direction to the position 50 ms later, converted to degrees because
    // QPainter::rotate takes degrees.
    const double heading = std::atan2(ahead.y() - at.y(), ahead.x() - at.x()) * 180.0 / M_PI;
    const double length = 0.06 * optics.scene_width;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(view);
    painter.translate(at);
    painter.rotate(heading);
    const bool thermal = look == palette::thermal;
    painter.setPen(Qt::NoPen);
    // The engine makes the vehicle the hottest thing in sight.
    painter.setBrush(thermal ? QColor(250, 250, 250) : QColor(200, 30, 30));
    painter.drawRoundedRect(QRectF(-length / 2, -length / 4, length, length / 2), length / 10, length / 10);
    painter.setBrush(thermal ? QColor(200, 200, 200) : QColor(40, 60, 90));
    painter.drawRect(QRectF(length / 8, -length / 5, length / 4, 2 * length / 5));
    // The painter ends before frame_stamp::draw paints the same image.
    painter.end();

    frame_stamp::draw(target, n);
}

QImage scene_renderer::render(quint32 n, double fps) const
{
    QImage picture;
    render(picture, n, fps);
    return picture;
}
