#pragma once
// `tenvo photo.jpg`: the picture named on the command line opened as a new project in the editor. UI thread only.

#include <QCoroTask>
#include <QPointer>
#include <QString>

class Navigator;

// Waits for the project folder, decodes the picture, makes a project of it and pushes the editor. A picture
// that cannot be read is reported in the global dialog's error form, naming the file and the reason.
QCoro::Task<void> openPictureFromCommandLine(QPointer<Navigator> navigator, QString path);
