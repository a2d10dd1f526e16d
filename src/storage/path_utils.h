#pragma once
// Application folders, checked file names and UUID texts. UI thread, except uuidText (any thread).

#include <QCoroTask>
#include <QString>

// Finds the application support folder, creates its "projects" folder and logs "appSupPath: <path>".
QCoro::Task<void> initAppPath();
// The same with a given support folder (the tests use their own). Creates the folders synchronously;
// throws std::runtime_error when "projects" can't be made.
void setAppSupportPath(const QString& supportDir);
// Throws std::logic_error until initAppPath (or setAppSupportPath) has run, and std::runtime_error with
// the reason when setting the folders up failed.
const QString& appSupportPath();
const QString& appProjectPath();
// The folder that stopped the set-up when the projects folder could not be made (the nearest one that
// exists on the way to it); empty otherwise.
QString appFolderUnwritable();
// Where the scratch area lives: the projects folder, or, when that can't be made, a private folder of the
// session ($XDG_RUNTIME_DIR/tenvo, else tenvo-<uid> in the temporary folder), made when missing. Empty when
// neither can be had, and before the folders are set up.
QString scratchBasePath();

// A name that can stand for one entry of a folder: not empty, at most 255 bytes of UTF-8, no "/" or "\",
// no NUL, not "." or "..".
bool isPlainFileName(const QString& name);
// A plain file name a user may give a project: it does not begin with a dot, since names that do are the
// program's own leftovers and hidden folders.
bool isProjectName(const QString& name);
// `parent` joined with `name`, or an empty string when `name` is not a plain file name.
QString childPath(const QString& parent, const QString& name);

// A new random UUID in its 36-character text form, lower case.
QString uuidText();
// 8-4-4-4-12 hexadecimal digits, either case.
bool isUuidText(const QString& text);
