#pragma once
// Point helpers of the handles: bounding box, convexity of four points, mean point and the segment hit test.
// Distances are view pixels. Pure functions: any thread.

#include <QPointF>
#include <vector>

// Handles and lines are hit within this many view pixels.
inline constexpr double kHandleHitWidth = 32;

// Writes the corners of the points' bounding box into out[0..3]: top-left, top-right, bottom-right, bottom-left.
// NaN coordinates change nothing. Throws std::invalid_argument when out has fewer than four entries.
void calculateBoundingRect(const std::vector<QPointF>& points, std::vector<QPointF>& out);

// A frame that can carry a perspective mapping: strictly convex (no three corners on a line, no bow-tie)
// and every edge at least minEdge long.
bool isProperQuad(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double minEdge = 1);

// The mean point; NaN coordinates for no points.
QPointF calcCenter(const std::vector<QPointF>& points);

// p lies within kHandleHitWidth of the segment a-b (the end point when a = b); a NaN distance answers false.
bool isDistanceLessThanWidth(QPointF p, QPointF a, QPointF b);
// Distance from p to the segment a-b.
double pointToSegmentDistance(QPointF p, QPointF a, QPointF b);
