/*
 * Lists the subfolders of one folder for a QML picker. open empties the model and marks it
 * loading, then reads the folder on a background thread with listSubFolders. The result is applied
 * on the main thread only if the model still exists and no later open has started. enter and up
 * move by calling open. select picks one readable row, and with no row picked, choice falls back
 * to the open folder itself.
 */
#include "screens/folder_browser.h"

#include <unistd.h>

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "screens/background.h"
#include "screens/qt_main_queue.h"

namespace lumenvale {

namespace fs = std::filesystem;

std::optional<std::vector<SubFolder>> listSubFolders(const std::string& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // An unreadable folder gives nullopt rather than an empty list, so "cannot read" stays distinct
  // from "empty".
  if (error) return std::nullopt;
  std::vector<SubFolder> found;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    // An error partway through also discards the names found so far.
    if (error) return std::nullopt;
    const fs::path& path = entries->path();
    const std::string name = path.filename().string();
    // Names starting with a dot are skipped as hidden.
    if (name.empty() || name[0] == '.') continue;
    // A link counts by what it leads to; one that leads nowhere is not a
    // folder.
    std::error_code kind;
    if (!fs::is_directory(fs::status(path, kind)) || kind) continue;
    // Opening a folder needs both: reading its names and passing through.
    found.push_back({name, path.string(), ::access(path.c_str(), R_OK | X_OK) == 0});
  }
  // The C locale has no collation of its own (numbers would sort as
  // text): English stands in for it.
  const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
  QCollator collator(locale);
  // Numeric mode puts "Trip 2" before "Trip 10"; the stable sort keeps listing order among names
  // the collator calls equal.
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(found.begin(), found.end(), [&collator](const SubFolder& a, const SubFolder& b) {
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
  });
  return found;
}

FolderBrowser::FolderBrowser(QObject* parent) : QAbstractListModel(parent) {}

FolderBrowser::~FolderBrowser() { *alive_ = false; }

int FolderBrowser::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FolderBrowser::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const SubFolder& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return QString::fromStdString(row.name);
    case PathRole:
      return QString::fromStdString(row.path);
    case ReadableRole:
      return row.readable;
    default:
      return {};
  }
}

QHash<int, QByteArray> FolderBrowser::roleNames() const {
  return {{NameRole, "name"}, {PathRole, "path"}, {ReadableRole, "readable"}};
}

QString FolderBrowser::name() const {
  const QString last = QDir(folder_).dirName();
  // The dirName of "/" is empty, so the root is shown as "/".
  return last.isEmpty() ? QStringLiteral("/") : last;
}

bool FolderBrowser::canGoUp() const { return !folder_.isEmpty() && !QDir(folder_).isRoot(); }

QString FolderBrowser::choice() const {
  // selected_ is -1 whenever rows_ is replaced, so a non-negative value always indexes rows_.
  if (selected_ >= 0) return QString::fromStdString(rows_[static_cast<std::size_t>(selected_)].path);
  return folder_;
}

QUrl FolderBrowser::choiceUrl() const { return QUrl::fromLocalFile(choice()); }

QString FolderBrowser::choiceName() const {
  const QString whole =
      selected_ >= 0 ? QString::fromStdString(rows_[static_cast<std::size_t>(selected_)].name) : name();
  if (whole.size() <= kShownName) return whole;
  // A longer name keeps kShownName - 1 characters, trims trailing spaces and adds an ellipsis, so
  // it never exceeds kShownName characters.
  return whole.left(kShownName - 1).trimmed() + QChar(0x2026);
}

// Choosing the open folder itself waits until its listing has succeeded.
bool FolderBrowser::canChoose() const { return selected_ >= 0 || (!folder_.isEmpty() && !loading_ && readable_); }

void FolderBrowser::open(const QString& folder) {
  const QUrl url(folder);
  QString path = url.isLocalFile() ? url.toLocalFile() : folder;
  if (path.isEmpty()) return;
  // Takes a file URL or a plain path; relative parts and trailing slashes are resolved so equal
  // folders compare equal.
  path = QDir::cleanPath(QDir(path).absolutePath());

  beginResetModel();
  rows_.clear();
  folder_ = path;
  loading_ = true;
  readable_ = true;
  selected_ = -1;
  // Resetting before the read means a view never shows the previous folder's rows under the new
  // name.
  endResetModel();
  emit folderChanged();
  emit listed();
  emit selectedChanged();

  // asked_ numbers each open; only the answer to the latest one is applied.
  const std::uint64_t asked = ++asked_;
  Background::run([this, alive = alive_, asked, path = path.toStdString()] {
    std::optional<std::vector<SubFolder>> rows = listSubFolders(path);
    onMainThread([this, alive, asked, rows = std::move(rows)]() mutable {
      // The owner may have moved on while a slow disk answered.
      if (!*alive || asked != asked_) return;
      beginResetModel();
      readable_ = rows.has_value();
      rows_ = rows ? std::move(*rows) : std::vector<SubFolder>{};
      loading_ = false;
      endResetModel();
      emit listed();
      emit selectedChanged();
    });
  });
}

void FolderBrowser::enter(int row) {
  // Unreadable rows cannot be entered, since listing them would fail.
  if (row < 0 || row >= rowCount() || !rows_[static_cast<std::size_t>(row)].readable) return;
  open(QString::fromStdString(rows_[static_cast<std::size_t>(row)].path));
}

void FolderBrowser::up() {
  if (!canGoUp()) return;
  // The parent by name: the folder the owner is in may be gone by now.
  open(QFileInfo(folder_).absolutePath());
}

void FolderBrowser::select(int row) {
  int picked = -1;
  // Picking the selected row again, or an out-of-range or unreadable row, clears the selection.
  if (row >= 0 && row < rowCount() && rows_[static_cast<std::size_t>(row)].readable && row != selected_) picked = row;
  if (picked == selected_) return;
  selected_ = picked;
  emit selectedChanged();
}

}  // namespace lumenvale
