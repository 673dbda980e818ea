// Renders the SVG sources of the icon set and the page pictures to the bitmap files the program loads.
// Each argument is "source.svg:output.ext:WIDTHxHEIGHT[:accent]"; the output format follows the
// extension (png, ico, jpg). "accent" draws the glyph in the highlight colour instead of the plain light
// one, which gives the "on" variant of an icon from the same source.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace {

const char glyph_colour[] = "#F2F6FA";
const char accent_colour[] = "#44BBF8";

bool render(const QString &job, QTextStream &err)
{
    const QStringList parts = job.split(QLatin1Char(':'));
    if (parts.size() < 3) {
        err << "bad argument: " << job << "\n";
        return false;
    }
    const QStringList size = parts[2].split(QLatin1Char('x'));
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    if (width <= 0 || height <= 0) {
        err << "bad size in: " << job << "\n";
        return false;
    }
    QFile source(parts[0]);
    if (!source.open(QIODevice::ReadOnly)) {
        err << "cannot read " << parts[0] << "\n";
        return false;
    }
    QByteArray svg = source.readAll();
    if (parts.value(3) == QLatin1String("accent"))
        svg.replace(glyph_colour, accent_colour);

    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        err << "not a valid SVG: " << parts[0] << "\n";
        return false;
    }
    const bool opaque = parts[1].endsWith(QLatin1String(".jpg"));
    QImage image(width, height, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? Qt::black : Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();

    // A picture with nothing drawn would pass silently as a blank button.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0 && (opaque ? image.pixel(x, y) != image.pixel(0, 0) : true);
    }
    if (!drawn) {
        err << "nothing drawn for " << parts[0] << "\n";
        return false;
    }
    if (!image.save(parts[1])) {
        err << "cannot write " << parts[1] << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        err << "usage: icon_render source.svg:output.png:WxH[:accent] ...\n";
        return 2;
    }
    for (const QString &job : args) {
        if (!render(job, err))
            return 1;
    }
    return 0;
}
