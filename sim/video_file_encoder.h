#pragma once

#include <QString>

class scene_renderer;

// Encodes frames of the scene into an H.264 Annex-B file with the same encoder settings as the live
// stream, so the file-loop mode can replay it without paying for encoding.
class video_file_encoder
{
public:
    // Frames 0 .. frames-1; false with a one-line reason on failure. bframes > 0 puts that many
    // B-frames between reference pictures (in a fixed pattern).
    static bool encode(const scene_renderer &scene, int frames, int fps, int bitrate_kbps, const QString &path,
                       QString *error, int bframes = 0);
};
