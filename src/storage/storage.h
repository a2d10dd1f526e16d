#pragma once
// What the program keeps on disk and how it writes it. The storage library holds all but project_save and
// project_info, which need the document and are built with the engine.

// Writing a file for good: temporary file, sync, rename, folder sync.
#include "storage/durable_file.h"
// POSIX file work for project folders: durable writes, renames that can be put back, reads that follow no link.
#include "storage/file_ops.h"
// Application folders, checked file names, UUID texts.
#include "storage/path_utils.h"
// Whether the program may write into a folder or a file.
#include "storage/read_write_permissions.h"
// Hidden temporaries beside the user's files, and the journal that clears those of ended processes.
#include "storage/temp_journal.h"
// The header of an image value and of a pixel file.
#include "storage/pixel_header.h"
// The keyed project file and the codecs of its values.
#include "storage/byte_store.h"
// One window per project: the project folder's lock.
#include "storage/project_lock.h"
// Project directories: naming, listing, copying, clean-up, and ProjectInfo.
#include "storage/project_info.h"
// Saving a project into its directory and reading it back.
#include "storage/project_save.h"
