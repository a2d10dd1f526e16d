#pragma once
// Shared set-up of the benchmark programs: a Qt application (offscreen) around Google Benchmark.

#include <QString>

QString benchPhotoPath(const QString& name);
