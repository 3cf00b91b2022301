// The folder chooser's model: the sub-folders of the folder the owner is
// in, one row each, and what "Use" would take (the row selected, else the
// folder the owner is in). Folders are listed on the screens' background
// pool, so a card that stalls holds one of its threads, never the screen;
// only the latest listing asked for is shown. Main thread.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenvale {

// SubFolder is one row of the chooser: a folder inside the one listed.
struct SubFolder {
  std::string name;
  std::string path;
  bool readable = true;  // false when its photos could not be read
};

// listSubFolders lists the folders inside `folder`, links to folders
// included, hidden ones (a leading dot) left out, sorted by name the way a
// person reads them ("Day 2" before "Day 10", case aside). Nothing when
// `folder` itself cannot be listed. Slow on a slow disk: off the main
// thread.
std::optional<std::vector<SubFolder>> listSubFolders(const std::string& folder);

class FolderBrowser : public QAbstractListModel {
  Q_OBJECT
  // folder is the folder the owner is in; name, its last part ("/" for the
  // root).
  Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
  Q_PROPERTY(QString name READ name NOTIFY folderChanged)
  Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
  // loading until the folder's listing is in; readable is false when it
  // could not be listed (and then it cannot be chosen).
  Q_PROPERTY(bool loading READ loading NOTIFY listed)
  Q_PROPERTY(bool readable READ readable NOTIFY listed)
  // selected is the row picked to be used without opening it, or -1.
  Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
  // choice is the folder "Use" takes (choiceUrl, as a file: URL), and
  // choiceName its last part, cut to kShownName characters so that the
  // button that names it fits a narrow phone.
  Q_PROPERTY(QString choice READ choice NOTIFY selectedChanged)
  Q_PROPERTY(QUrl choiceUrl READ choiceUrl NOTIFY selectedChanged)
  Q_PROPERTY(QString choiceName READ choiceName NOTIFY selectedChanged)
  Q_PROPERTY(bool canChoose READ canChoose NOTIFY selectedChanged)

 public:
  static constexpr int kShownName = 22;
  enum Role { NameRole = Qt::UserRole + 1, PathRole, ReadableRole };

  explicit FolderBrowser(QObject* parent = nullptr);
  ~FolderBrowser() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString folder() const { return folder_; }
  QString name() const;
  bool canGoUp() const;
  bool loading() const { return loading_; }
  bool readable() const { return readable_; }
  int selected() const { return selected_; }
  QString choice() const;
  QUrl choiceUrl() const;
  QString choiceName() const;
  bool canChoose() const;

  // open lists `folder` (a path or a file: URL) and clears the selection.
  Q_INVOKABLE void open(const QString& folder);
  // enter opens the row's folder, if it can be read; up opens the parent.
  Q_INVOKABLE void enter(int row);
  Q_INVOKABLE void up();
  // select picks a readable row to be used, or clears the pick with -1;
  // picking the picked row again clears it.
  Q_INVOKABLE void select(int row);

 signals:
  void folderChanged();
  void listed();
  void selectedChanged();

 private:
  QString folder_;
  std::vector<SubFolder> rows_;
  bool loading_ = false;
  bool readable_ = true;
  int selected_ = -1;
  std::uint64_t asked_ = 0;  // which open() the shown listing answers
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumenvale
