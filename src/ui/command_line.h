#pragma once
// `tenvo photo.jpg`: the picture named on the command line opened as a new project in the editor. UI thread only.

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include "threads/completion.h"
#include "ui/startup.h"

class Navigator;

// Waits for the project folders, decodes the picture, makes a project of it and pushes the editor. A picture
// that cannot be read is reported in the global dialog's error form, naming the file and the reason; folders
// that could not be set up, or a project that could not be made, with the reason after the sentence.
QCoro::Task<void> openPictureFromCommandLine(QPointer<Navigator> navigator, QString path,
                                             Completion<> foldersReady = appFoldersReady());
