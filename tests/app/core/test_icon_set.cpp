/*
 * Checks the icon resources: a data-driven test loads every file listed by all_files from the
 * ":/tervane/icons/" resource prefix and requires it to load, be at least 12x8, be more than 5%
 * non-transparent and have bright glyph pixels over 1% of its area. variants_differ compares each
 * plain and _dark pair and four swapped pairs by pixel content. pictures_next_to_the_program reads
 * images from the build directory. contact_sheet paints every icon twice onto one image and saves
 * it. The helpers are static and share no state.
 */
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

// Every icon the program names must be in the resources, drawn (not a blank square), and the
// highlighted variant must look different from the plain one. A contact sheet of the whole set is
// kept as a test artefact for a person to judge.
class test_icon_set : public QObject
{
    Q_OBJECT

    static QStringList two_variant_names()
    {
        // Each name here yields both "name.png" and "name_dark.png", and variants_differ walks the
        // same list, so adding a name adds both files and the comparison.
        return {"shot", "start", "stop", "down", "back", "head", "focus", "focus_add", "focus_sub", "zoom_in",
                "zoom_out", "track", "tracked", "full_screen", "settings", "power", "SD", "download", "format",
                "calibration", "aim_point", "backup", "overlay", "capture_menu"};
    }

    static QStringList all_files()
    {
        QStringList files;
        for (const QString &name : two_variant_names())
            files << name + ".png" << name + "_dark.png";
        // This one exists only as a dark file, so it is added alone; variants_differ checks it
        // against full_screen_dark.
        files << "normal_screen_dark.png";
        for (const char *name : {"open", "close", "rescale", "return", "disconnect", "camera"})
            files << QString::fromLatin1(name) + ".png";
        // camera.ico is read through QImage like the rest, so it must be in a format QImage can
        // load.
        files << "camera.ico" << "mapdock_edit_drop.png";
        return files;
    }

    // Share of pixels that are not fully transparent.
    static double coverage(const QImage &image)
    {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x)
                drawn += qAlpha(argb.pixel(x, y)) > 0;
        // Only called after the image is known to be non-null and at least 12x8, so the divisor is
        // never zero; 400 drawn pixels in a 32x32 icon give 400/1024, about 0.39.
        return double(drawn) / (argb.width() * argb.height());
    }

    // Pixels that are bright: the glyph strokes, as opposed to the translucent backing plate.
    static int glyph_pixels(const QImage &image)
    {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb p = argb.pixel(x, y);
                // Counts pixels that are nearly opaque (alpha over 200) and whose brightest
                // channel is over 150, so a dark glyph on the plate does not count.
                n += qAlpha(p) > 200 && qMax(qRed(p), qMax(qGreen(p), qBlue(p))) > 150;
            }
        return n;
    }

private Q_SLOTS:
    void every_named_icon_is_drawn_data()
    {
        QTest::addColumn<QString>("file");
        // One row per file, named after it, so a failure names the icon.
        for (const QString &file : all_files())
            QTest::newRow(qPrintable(file)) << file;
    }

    void every_named_icon_is_drawn()
    {
        QFETCH(QString, file);
        const QImage image(QStringLiteral(":/tervane/icons/") + file);
        QVERIFY2(!image.isNull(), qPrintable(file));
        QVERIFY(image.width() >= 12 && image.height() >= 8);
        const double covered = coverage(image);
        // For a 32x32 icon this needs more than 51 drawn pixels.
        QVERIFY2(covered > 0.05, qPrintable(QString::number(covered)));
        // Integer division: 32x32 gives 1024/100 = 10, so at least 11 bright pixels are needed.
        QVERIFY2(glyph_pixels(image) > image.width() * image.height() / 100, "no visible glyph");
    }

    void variants_differ()
    {
        for (const QString &name : two_variant_names()) {
            const QImage plain(QStringLiteral(":/tervane/icons/%1_dark.png").arg(name));
            const QImage lit(QStringLiteral(":/tervane/icons/%1.png").arg(name));
            // QImage comparison is by pixels, so the same picture saved under both names fails
            // here.
            QVERIFY2(plain != lit, qPrintable(name));
        }
        // The pairs the live view swaps between must not be the same picture either.
        for (const auto &pair : {qMakePair(QStringLiteral("track_dark"), QStringLiteral("tracked")),
                                 qMakePair(QStringLiteral("start_dark"), QStringLiteral("stop_dark")),
                                 qMakePair(QStringLiteral("full_screen_dark"), QStringLiteral("normal_screen_dark")),
                                 qMakePair(QStringLiteral("open"), QStringLiteral("close"))}) {
            const QImage a(QStringLiteral(":/tervane/icons/%1.png").arg(pair.first));
            const QImage b(QStringLiteral(":/tervane/icons/%1.png").arg(pair.second));
            QVERIFY2(a != b, qPrintable(pair.first));
        }
    }

    void pictures_next_to_the_program()
    {
        // TERVANE_BINARY_DIR must be a string literal so it can be joined with the literal next to
        // it.
        const QString root = QStringLiteral(TERVANE_BINARY_DIR "/app/Resources/");
        for (const char *file : {"icons/camera.png", "img/tavrin.png", "img/4g.png", "img/background.jpg"}) {
            const QImage image(root + QLatin1String(file));
            QVERIFY2(!image.isNull(), file);
            QVERIFY(image.width() >= 256);
        }
    }

    void contact_sheet()
    {
        const QStringList files = all_files();
        const int cell = 80;
        const int columns = 10;
        // Rounds up: 57 files in rows of 10 give (57 + 9) / 10 = 6 rows, so the sheet is 800x960.
        const int rows = (files.size() + columns - 1) / columns;
        // Upper half on the window colour, lower half on a bright video-like background.
        QImage sheet(columns * cell, rows * cell * 2, QImage::Format_RGB32);
        QPainter p(&sheet);
        p.fillRect(0, 0, sheet.width(), rows * cell, QColor(0x12, 0x19, 0x22));
        p.fillRect(0, rows * cell, sheet.width(), rows * cell, QColor(0xB8, 0xC8, 0xD8));
        for (int half = 0; half < 2; ++half)
            for (int i = 0; i < files.size(); ++i) {
                const QImage icon(QStringLiteral(":/tervane/icons/") + files[i]);
                // Each icon is scaled into a 64x64 box with an 8-pixel margin inside its 80-pixel
                // cell, and the second half is shifted down by rows * cell; file 13 in the lower
                // half lands at 248,568.
                const QRect box((i % columns) * cell + 8, half * rows * cell + (i / columns) * cell + 8, 64, 64);
                p.drawImage(box, icon);
            }
        // The painter is ended before saving so that all painting on the image is finished.
        p.end();
        const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(sheet.save(dir + QStringLiteral("/icon_set.png")));
    }
};

QTEST_MAIN(test_icon_set)
#include "test_icon_set.moc"
