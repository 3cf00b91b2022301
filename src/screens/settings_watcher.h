// Watches the owner's settings file while the app runs, so that a change
// made with `lumenvale settings set` reaches the open window. The folder is
// watched as well as the file: an atomic rewrite replaces the file, which
// ends a watch on the file itself. Main thread.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace lumenvale {

class SettingsWatcher : public QObject {
  Q_OBJECT

 public:
  // A burst of events (a rewrite is a new file, then a rename) is read once,
  // this long after its first event.
  static constexpr int kSettleMs = 100;

  // `changed` is called on the main thread after the file at `file` was
  // written, replaced or removed. The folder holding it must exist.
  SettingsWatcher(const QString& file, std::function<void()> changed, QObject* parent = nullptr);

 private:
  void watchFile();

  QString file_;
  std::function<void()> changed_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
};

}  // namespace lumenvale
