#pragma once
// Whether JPEG data runs to its end-of-image marker. Decoders fill a cut-off JPEG with grey and only warn;
// this walks the segments and the entropy-coded scans to tell a whole file from a cut one. Any thread.

#include <QByteArrayView>

// True when the data starts a JPEG and reaches its end-of-image marker through well-formed segments (what
// follows that marker is not looked at). False for cut-off data and for data that is not a JPEG.
bool jpegReachesItsEnd(QByteArrayView data);
