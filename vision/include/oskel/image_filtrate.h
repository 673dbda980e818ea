#pragma once

#include <oskel/oskel_global.h>

#include <QImage>
#include <QObject>

// Smoothing filters applied to live frames. Every operation returns a new picture and leaves its
// argument alone; all neighbourhood filters reflect about the edge pixel (OpenCV's default border).
//
// Formats: a 32-bit picture (RGB32, ARGB32, ARGB32_Premultiplied) comes back as Format_ARGB32 with
// all four bytes filtered alike (an opaque alpha stays 255), Format_RGB888 as Format_RGB888 and
// Format_Indexed8 as Format_Indexed8 with a grey colour table (its indices filtered as grey values).
// A null picture, any other format, or a 32-bit picture given to image_bilateralFilter gives a null
// picture.
class OSKEL_EXPORT image_filtrate : public QObject
{
    Q_OBJECT

public:
    image_filtrate();
    ~image_filtrate() override;

    // 3 x 3 mean.
    QImage image_boxFilter(QImage picture);
    // 3 x 3 Gaussian, sigma 1.0 in both directions.
    QImage image_gaussianBlur(QImage picture);
    // 5 x 5 median.
    QImage image_medianBlur(QImage picture);
    // 5 x 5 mean.
    QImage image_blur(QImage picture);
    // Diameter 5, sigma colour 10, sigma space 2; 24-bit and 8-bit pictures only.
    QImage image_bilateralFilter(QImage picture);
};
