#pragma once
// The platform's file dialogs of the export and batch pages: save one file, choose a folder, open several
// pictures. One instance serves the process; tests put a double in its place. UI thread only.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // The path the user chose to save to, or none when cancelled. `extension` is without its point. A name typed
  // with a quote is the name written, in the folder shown; one that can't be a file's name throws
  // std::runtime_error with a text for the user.
  virtual QCoro::Task<std::optional<QString>> saveFile(QString proposedName, QString extension) = 0;
  // A folder, or none when cancelled.
  virtual QCoro::Task<std::optional<QString>> pickDirectory(QString start) = 0;
  // The chosen pictures in the dialog's order; empty when cancelled.
  virtual QCoro::Task<QStringList> pickImageFiles() = 0;

  static FileDialogs& instance();
  // Replaces the shared instance (null restores the file dialogs).
  static void setInstance(std::unique_ptr<FileDialogs> dialogs);
};

class QtFileDialogs : public FileDialogs {
 public:
  QCoro::Task<std::optional<QString>> saveFile(QString proposedName, QString extension) override;
  QCoro::Task<std::optional<QString>> pickDirectory(QString start) override;
  QCoro::Task<QStringList> pickImageFiles() override;
};

class QFileDialog;

// Qt's own dialog (the same on every desktop), named `name`, whose types and icons come from file names alone:
// reading a file to learn its type blocks on /proc/kmsg, pipes and devices. Every file dialog is made so.
void prepareFileDialog(QFileDialog& dialog, const QString& name);

// The chosen save path with `suffix` (with its point) added when the typed name lacks it (any case).
QString withSuffix(const QString& path, const QString& suffix);
// The same, keeping a name that ends in any of `accepted` (other suffixes of the same format, any case).
QString withSuffix(const QString& path, const QString& suffix, const QStringList& accepted);
// The user's pictures folder, or the home folder when it does not exist; where the dialogs open.
QString picturesFolder();
