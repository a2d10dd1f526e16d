#pragma once
// Shared helpers of the test programs.

#include <QString>

#include "run_task.h"

// A photo of the test set unpacked by scripts/setup ("astronaut.png"); fails the test when missing.
QString photoPath(const QString& name);
// A small file in tests/fixtures.
QString fixturePath(const QString& name);

// Writes a valid PNG of one colour (every sample zero) row by row, so that a huge one costs little memory:
// bit depth 1 or 8, colour type 0 (grey) or 2 (RGB, depth 8 only). False when it can't be written.
bool writeBlankPng(const QString& path, int width, int height, int bitDepth = 1, int colourType = 0);

// Delivers what is posted now (deferred deletions included) and what that posts in turn, and runs the timers due
// now; waits for nothing. What a "nothing more happens" check runs before it looks.
void drainEvents();
