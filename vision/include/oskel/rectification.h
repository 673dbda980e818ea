#pragma once

#include <oskel/oskel_global.h>

#include <QImage>
#include <QObject>
#include <QTransform>

#include <memory>

// Registers one picture onto another by feature matching: key points of both pictures are matched,
// a homography from target to base coordinates is estimated with RANSAC from the best matches, and
// the base picture is warped with it into the target's frame. Finding the homography is expensive,
// so a homography once found serves the next 30 calls before it is searched for again; when a
// search fails, the last good homography keeps being used while the search is retried on every call.
//
// Keeps state between calls: one object per picture pair, used from one thread.
class OSKEL_EXPORT rectification : public QObject
{
    Q_OBJECT

public:
    rectification();
    ~rectification() override;

    // `base` warped onto `target`: a picture of the target's size lined up with it (bytes 0 where
    // `base` does not reach). Formats as for the filters: a 32-bit base comes back as
    // Format_ARGB32, Format_RGB888 as Format_RGB888, Format_Indexed8 as grey Format_Indexed8.
    // Null picture while no homography has been found yet, and whenever either picture is null or
    // of another format. The search itself needs 24-bit or 32-bit pictures; 8-bit pictures are only
    // warped with a homography found earlier.
    QImage rectify_image(QImage base, QImage target);

    // Calls served with the cached homography since it was last searched for.
    int reuse_count = 0;

    // Whether the most recent search succeeded (false before the first search).
    bool has_homography() const;
    // The homography the warp uses, mapping target to base coordinates, and whether there is one.
    bool last_homography(QTransform* transform) const;

private:
    struct matrices;
    std::unique_ptr<matrices> d;
};
