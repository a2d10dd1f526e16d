#pragma once
// The hidden temporaries written beside the user's own files (exports, batch results). Before one is created
// its path goes into this process's journal, <support>/temporaries/<uuid>.journal, which the process holds
// locked (flock) while it lives; the kernel lets go however the process ends. At start-up the temporaries
// named by journals nobody holds are deleted, then those journals. Any thread.

#include <QString>

// A TempWatcher (file_ops.h): notes a temporary before it is made and forgets it once it is gone.
void noteUserTemporary(const QString& path, bool gone);
// Deletes what ended processes left: the temporaries their journals name that are still there (hidden
// ".<name>.<uuid>.tmp" regular files only, never a link), then the journals. Gives how many temporaries went.
int clearUserTemporaries();
