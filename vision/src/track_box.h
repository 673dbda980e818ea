#pragma once

#include <opencv2/core.hpp>

// Outlines the tracked box in pure red, 3 pixels wide, at the box rounded to whole pixels (halves to
// the even neighbour). `frame` is 3-channel B, G, R.
void draw_track_box(cv::Mat& frame, const cv::Rect2d& box);
