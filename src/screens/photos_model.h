// The Photos tab's view state for QML: the assets loaded so far (pages of
// 300, read off the main thread, one at a time, until the filter shows 120
// or the listing ends), how many paired laptops hold each, the counts, the
// filter, and the month grid as rows: a month's title or a row of its
// tiles, and the asset open in the viewer. A photo counts as safe once as
// many laptops hold it as the owner asks. The listing, the flags, the
// counts and the viewer follow every index, delete and change of the safe
// marks or of the copies asked for. The decisions are PhotosRules's; this
// keeps them current. Main thread.
#pragma once

#include <QAbstractListModel>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "library/library.h"
#include "safety/copies.h"
#include "screens/photos_rules.h"

namespace lumenvale {

class PhotosModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY changed)
  Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY changed)
  // The tab's width: the column count follows it (columnsFor).
  Q_PROPERTY(qreal tabWidth READ tabWidth WRITE setTabWidth NOTIFY changed)
  Q_PROPERTY(bool done READ done NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(int loaded READ loaded NOTIFY changed)
  Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
  Q_PROPERTY(bool counted READ counted NOTIFY changed)
  Q_PROPERTY(qint64 safeCount READ safeCount NOTIFY changed)
  Q_PROPERTY(qint64 allCount READ allCount NOTIFY changed)
  // Held by exactly one laptop, over the whole library.
  Q_PROPERTY(qint64 onOneCount READ onOneCount NOTIFY changed)
  // The laptops a photo must be on to count as safe, as last counted.
  Q_PROPERTY(int copies READ copies NOTIFY changed)
  Q_PROPERTY(int percent READ percent NOTIFY changed)
  Q_PROPERTY(QString emptyKey READ emptyKey NOTIFY changed)
  // The asset open in the viewer (see viewed()); empty when none is.
  Q_PROPERTY(QVariantMap viewed READ viewed NOTIFY viewedChanged)

 public:
  enum Role { KindRole = Qt::UserRole + 1, TitleRole, TilesRole, LastRole };

  // `page` and `count` may be slow and run on threads of their own, which
  // may outlast the model: they must hold what they read. `holders` names
  // the paired laptops that hold an asset safely, with when each copied
  // it, and `copies` is how many must (1 without it); both run on the main
  // thread.
  struct Sources {
    std::function<std::optional<Page>(std::optional<std::string> after, std::int64_t limit)> page;
    std::function<Copies::Counts()> count;
    std::function<std::vector<Copies::Holder>(const Asset&)> holders;
    std::function<int()> copies;
  };
  explicit PhotosModel(Sources sources, QObject* parent = nullptr);
  ~PhotosModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString filter() const;
  void setFilter(const QString& filter);
  int columns() const { return static_cast<int>(columns_); }
  void setColumns(int columns);
  qreal tabWidth() const { return tabWidth_; }
  void setTabWidth(qreal width);
  bool done() const { return done_; }
  bool loading() const { return loading_; }
  int loaded() const { return static_cast<int>(assets_.size()); }
  int shownCount() const { return static_cast<int>(shown_.size()); }
  bool counted() const { return counts_.has_value(); }
  qint64 safeCount() const;
  qint64 allCount() const;
  qint64 onOneCount() const;
  int copies() const { return counts_ ? counts_->wanted : Copies::kDefault; }
  int percent() const;
  // emptyKey: the text shown instead of the grid, or "" while there is a
  // grid or more to load.
  QString emptyKey() const;

  // appeared: the tab came on screen, made anew; the listing starts again
  // from its first page and the counts are made.
  Q_INVOKABLE void appeared();
  // more loads the next page, unless the listing is done or a load runs.
  Q_INVOKABLE void more();
  // asset describes the asset at a position for the viewer: {id, date,
  // width, height, safeOn (the names of the laptops that hold it), holders
  // ({name, copied} each, `copied` the day it was copied or ""), safe,
  // copies}, or an empty map for a position not loaded.
  Q_INVOKABLE QVariantMap asset(int position) const;
  // viewed describes the asset open in the viewer as asset() does, made
  // again whenever the listing or the marks change. Once that asset has
  // left the library it carries `gone: true` (with what was last known of
  // it) for kGoneShown, and then the viewer closes.
  QVariantMap viewed() const { return viewed_; }
  static constexpr std::chrono::milliseconds kGoneShown{2000};
  // view opens the viewer on the asset at a loaded position; closeViewer
  // closes it, and the grid is told to bring the photo last viewed into
  // sight (reveal); step moves it by `by` among the positions the filter
  // shows.
  Q_INVOKABLE void view(int position);
  Q_INVOKABLE void closeViewer();
  // tabChosen: the owner tapped the tab `chosen` while `showing` showed.
  // The viewer closes; the Photos tab tapped again goes to its top.
  Q_INVOKABLE void tabChosen(const QString& chosen, const QString& showing);
  // rowOf is the grid row that shows a loaded position, or -1.
  Q_INVOKABLE int rowOf(int position) const;
  // monthOf is the title of the month a grid row belongs to, as the
  // header kept at the top of the grid shows it; "" for no row.
  Q_INVOKABLE QString monthOf(int row) const;
  // scrubbed: the owner took the date scrubber. It spans the whole
  // library, so the rest of the listing is read, page after page.
  Q_INVOKABLE void scrubbed();
  // rowAt is the row a scrubber at `fraction` of its track (0 the top, 1
  // the bottom) stands for: that share of the rows, at the start of the
  // month it falls in.
  Q_INVOKABLE int rowAt(double fraction) const;
  // pictureSize is the side in pixels the viewer asks its picture at, for
  // a box of `width` x `height` points at `scale` pixels a point.
  Q_INVOKABLE int pictureSize(double width, double height, double scale) const {
    return lumenvale::pictureSize(width, height, scale);
  }
  Q_INVOKABLE void step(int by);
  // marksChanged: the safe marks, or the copies asked for, changed; the
  // flags and counts are made again.
  Q_INVOKABLE void marksChanged();
  // libraryChanged: an index ended or assets were deleted. The listing is
  // read again from the start as far as it had been loaded, off the main
  // thread, and then takes the place of the old one at once: the rows
  // that stayed are kept, so the grid keeps its place.
  void libraryChanged();
  // foldersChanged: the owner changed the library's folders. The tab lives
  // on between visits, so its listing starts again here; before the tab
  // first appeared nothing loads.
  void foldersChanged();

 signals:
  void changed();
  void viewedChanged();
  // reveal asks the grid to bring `row` into sight; -1 is its very top.
  void reveal(int row);

 private:
  void received(std::uint64_t generation, std::optional<Page> page);
  // What a reading of the listing from its start found: the assets, and
  // the cursor after them.
  struct Reading {
    std::vector<Asset> assets;
    std::optional<std::string> next;
  };
  // readAgain lists from the start until `wanted` assets are read and, when
  // `viewed` is set, that asset too, or until the listing ends; nothing
  // when a page fails. Any thread.
  static std::optional<Reading> readAgain(const decltype(Sources::page)& page, std::size_t wanted,
                                          const std::optional<std::string>& viewed);
  void reread(std::uint64_t generation, std::optional<Reading> reading);
  QVariantMap describe(const Asset& asset) const;
  // holding is how many paired laptops hold `asset`.
  std::size_t holding(const Asset& asset) const;
  // wanted is how many laptops the owner asks a photo to be on now.
  int wanted() const;
  void flagAll();
  // describeViewed makes `viewed` again from the asset with its id.
  void describeViewed();
  void recount();
  // relayout works out the shown positions and the rows again and tells the
  // views only what changed; then loads more when the screen is not full.
  void relayout(bool everyRow = false);
  QVariantMap tile(std::size_t position) const;

  Sources sources_;
  std::vector<Asset> assets_;
  std::vector<std::size_t> holding_;  // laptops holding each loaded asset
  std::optional<std::string> next_;
  bool started_ = false;       // nothing loads before the tab first appears
  bool wholeListing_ = false;  // read to the end: the scrubber spans it
  bool done_ = false;
  bool loading_ = false;
  std::optional<Copies::Counts> counts_;
  SafeFilter filter_ = SafeFilter::all;
  qreal tabWidth_ = 0;
  std::size_t columns_ = 3;
  std::vector<std::size_t> shown_;
  std::vector<GridRow> rows_;
  std::uint64_t generation_ = 0;  // answers for an earlier listing are dropped
  std::optional<std::string> viewedId_;
  QVariantMap viewed_;
  QTimer goneTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumenvale
