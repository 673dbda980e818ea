#pragma once

#include <oskel/oskel_global.h>

#include <QImage>
#include <QObject>

// Contrast and sharpness enhancements applied to live frames. Every operation returns a new picture
// and leaves its argument alone.
//
// Formats: a 32-bit picture (RGB32, ARGB32, ARGB32_Premultiplied) comes back as Format_ARGB32 with
// all four bytes processed alike, Format_RGB888 as Format_RGB888 and Format_Indexed8 as
// Format_Indexed8 with a grey colour table; image_enhancement_log always returns Format_RGB888.
// A null picture or any other format gives a null picture, and so does an 8-bit picture given to
// image_enhancement_log. image_enhancement_exposure returns whatever it is given.
class OSKEL_EXPORT image_enhancement : public QObject
{
    Q_OBJECT

public:
    image_enhancement();
    ~image_enhancement() override;

    // Histogram equalisation of every channel on its own; a constant channel keeps its value.
    QImage image_enhancement_histogram(QImage picture);
    // 3 x 3 Laplacian sharpening (centre 5, four neighbours -1), clamped to 0-255.
    QImage image_enhancement_lapras(QImage picture);
    // ln(v + 1) of the colour channels, stretched so that the darkest value of the picture becomes 0
    // and the brightest 255; a picture of a single value becomes black. Alpha is dropped.
    QImage image_enhancement_log(QImage picture);
    // Reserved for an exposure correction; returns the picture as it is.
    QImage image_enhancement_exposure(QImage picture);
};
