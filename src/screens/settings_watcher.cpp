#include "screens/settings_watcher.h"

#include <QFileInfo>

namespace lumenvale {

SettingsWatcher::SettingsWatcher(const QString& file, std::function<void()> changed, QObject* parent)
    : QObject(parent), file_(file), changed_(std::move(changed)) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, [this] {
    watchFile();
    if (changed_) changed_();
  });
  // Not restarted by later events: a folder that is busy with other files
  // (the catalog, the safe marks) still has the settings read within
  // kSettleMs.
  const auto touched = [this] {
    if (!settle_.isActive()) settle_.start();
  };
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, touched);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, touched);
  watcher_.addPath(QFileInfo(file_).absolutePath());
  watchFile();
}

// The file's own watch catches writes in place; a replaced or new file is
// seen through the folder. The watch is made anew each time, since one
// made before a rename still follows the file that was replaced.
void SettingsWatcher::watchFile() {
  if (watcher_.files().contains(file_)) watcher_.removePath(file_);
  if (QFileInfo::exists(file_)) watcher_.addPath(file_);
}

}  // namespace lumenvale
