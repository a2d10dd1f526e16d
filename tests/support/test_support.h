#pragma once
// Shared helpers of the test programs.

#include <QString>

#include "run_task.h"

// A photo of the test set unpacked by scripts/setup ("astronaut.png"); fails the test when missing.
QString photoPath(const QString& name);
// A small file in tests/fixtures.
QString fixturePath(const QString& name);
