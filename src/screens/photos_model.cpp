/*
 * PhotosModel turns a paged asset listing into a QML list model whose rows are either a month
 * title or a row of tiles. Pages, rereads and counts run through Background::run and come back
 * through onMainThread; each answer is checked against the shared alive_ flag and, for listings,
 * against generation_, so answers for a destroyed model or a superseded listing are dropped. Every
 * change to the assets, the holding counts, the filter or the columns ends in relayout, which
 * rebuilds shown_ and the rows, emits only the model signals needed, and may start the next page.
 * The viewer is keyed by asset id and rebuilt by describeViewed after each reread or marks change.
 */
#include "screens/photos_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "screens/background.h"
#include "screens/qt_main_queue.h"
#include "util/format.h"

namespace lumenvale {

namespace {

// takenText writes an asset's creation time the way the viewer shows it,
// in this device's time zone: "Wednesday, May 1, 2024 · 2:03 PM"; a text
// that is not a date is shown as it stands.
QString takenText(const std::string& created) {
  const std::optional<TimePoint> when = Format::parseIso8601(created);
  return QString::fromStdString(when ? Format::taken(*when) : created);
}

}  // namespace

PhotosModel::PhotosModel(Sources sources, QObject* parent) : QAbstractListModel(parent), sources_(std::move(sources)) {
  // Single shot, so a vanished asset closes the viewer once, kGoneShown after it was first found
  // gone.
  goneTimer_.setSingleShot(true);
  goneTimer_.setInterval(kGoneShown);
  connect(&goneTimer_, &QTimer::timeout, this, &PhotosModel::closeViewer);
}

// Pending background callbacks hold their own copy of alive_ and test it before touching this, so
// one that lands after destruction does nothing.
PhotosModel::~PhotosModel() { *alive_ = false; }

int PhotosModel::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PhotosModel::data(const QModelIndex& index, int role) const {
  // Invalid, out-of-range or child indexes get an empty QVariant.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const GridRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KindRole:
      // A row with no tiles is a month title row.
      return row.tiles.empty() ? QStringLiteral("month") : QStringLiteral("tiles");
    case TitleRole:
      return QString::fromStdString(row.title);
    case TilesRole: {
      QVariantList tiles;
      // Tiles are built at read time, so their safe flags follow the current holding_ and
      // wanted().
      for (const std::size_t position : row.tiles) tiles.append(tile(position));
      return tiles;
    }
    case LastRole:
      // True only for the row ending in the final shown position; relayout re-announces the
      // previously last row so the flag clears there.
      return !row.tiles.empty() && !shown_.empty() && row.tiles.back() == shown_.back();
    default:
      return {};
  }
}

QHash<int, QByteArray> PhotosModel::roleNames() const {
  return {{KindRole, "kind"}, {TitleRole, "title"}, {TilesRole, "tiles"}, {LastRole, "last"}};
}

QVariantMap PhotosModel::tile(std::size_t position) const {
  const Asset& asset = assets_[position];
  return {{"position", static_cast<int>(position)},
          {"id", QString::fromStdString(asset.id)},
          {"safe", Copies::safe(holding_[position], wanted())},
          {"badge", QString::fromStdString(durationBadge(asset))}};
}

QString PhotosModel::filter() const {
  switch (filter_) {
    case SafeFilter::notYet:
      return QStringLiteral("notYet");
    case SafeFilter::safe:
      return QStringLiteral("safe");
    case SafeFilter::onOne:
      return QStringLiteral("onOne");
    case SafeFilter::all:
      break;
  }
  return QStringLiteral("all");
}

void PhotosModel::setFilter(const QString& filter) {
  // Any unknown text falls back to all.
  const SafeFilter chosen = filter == QLatin1String("notYet")  ? SafeFilter::notYet
                            : filter == QLatin1String("safe")  ? SafeFilter::safe
                            : filter == QLatin1String("onOne") ? SafeFilter::onOne
                                                               : SafeFilter::all;
  if (chosen == filter_) return;
  filter_ = chosen;
  // Every row is announced again.
  relayout(true);
}

void PhotosModel::setColumns(int columns) {
  // Counts below 1 become 1; an unchanged count returns early and skips relayout.
  const std::size_t wanted = static_cast<std::size_t>(std::max(columns, 1));
  if (wanted == columns_) return;
  columns_ = wanted;
  relayout();
}

void PhotosModel::setTabWidth(qreal width) {
  tabWidth_ = width;
  setColumns(columnsFor(width));
}

// Before any count arrives, and for a negative count, this is 0.
qint64 PhotosModel::allCount() const { return counts_ ? std::max<std::int64_t>(counts_->all, 0) : 0; }

// Kept within 0 and allCount, e.g. 120 safe of 100 shows as 100.
qint64 PhotosModel::safeCount() const { return counts_ ? std::clamp<std::int64_t>(counts_->safe, 0, allCount()) : 0; }

qint64 PhotosModel::onOneCount() const { return counts_ ? std::clamp<std::int64_t>(counts_->onOne, 0, allCount()) : 0; }

std::size_t PhotosModel::holding(const Asset& asset) const {
  // Without a holders source, every asset counts as held by none.
  return sources_.holders ? sources_.holders(asset).size() : 0;
}

int PhotosModel::wanted() const { return sources_.copies ? sources_.copies() : Copies::kDefault; }

int PhotosModel::percent() const {
  const qint64 all = allCount();
  // Integer division floors it: 2 of 3 safe gives 66.
  return all == 0 ? 0 : static_cast<int>(safeCount() * 100 / all);
}

QString PhotosModel::emptyKey() const {
  // While more may still load, no empty text shows; after that, an empty library and a filter that
  // hides everything get different keys.
  if (!done_) return {};
  if (assets_.empty()) return QStringLiteral("photos.empty");
  if (shown_.empty()) return QStringLiteral("photos.filter.empty");
  return {};
}

void PhotosModel::appeared() {
  started_ = true;
  // The bump drops any page still being read for the old listing.
  ++generation_;
  beginResetModel();
  assets_.clear();
  holding_.clear();
  shown_.clear();
  rows_.clear();
  next_.reset();
  done_ = false;
  loading_ = false;
  wholeListing_ = false;
  endResetModel();
  recount();
  emit changed();
  // With nothing shown and the listing not done, relayout may start the first page through more().
  relayout();
}

void PhotosModel::more() {
  // Only one page load runs at a time, and none before the tab appeared.
  if (!started_ || done_ || loading_) return;
  loading_ = true;
  emit changed();
  // The page function and cursor are copied, since the model may be gone when the thread runs;
  // this is used only after the alive check on the main thread.
  Background::run([page = sources_.page, after = next_, generation = generation_, alive = alive_, this] {
    std::optional<Page> read;
    try {
      if (page) read = page(after, PhotosRules::kPageSize);
    } catch (...) {
      read.reset();  // a failed load ends loading; what was loaded stays
    }
    onMainThread([alive, this, generation, read = std::move(read)]() mutable {
      if (*alive) received(generation, std::move(read));
    });
  });
}

void PhotosModel::received(std::uint64_t generation, std::optional<Page> page) {
  // A stale answer leaves loading_ alone, because the newer load owns it.
  if (generation != generation_) return;
  loading_ = false;
  if (!page) {
    // A failed page ends the listing, so more() stops and emptyKey may show.
    done_ = true;
  } else {
    for (Asset& asset : page->assets) {
      // holding_ grows with assets_, keeping both indexed by the same position.
      holding_.push_back(holding(asset));
      assets_.push_back(std::move(asset));
    }
    next_ = page->next;
    // A page with no cursor after it was the last.
    done_ = !next_.has_value();
  }
  emit changed();
  relayout();
}

void PhotosModel::recount() {
  // Without a count source, counted stays false.
  if (!sources_.count) return;
  // Not tied to generation_: whichever count finishes last sets counts_.
  Background::run([count = sources_.count, alive = alive_, this] {
    std::optional<Copies::Counts> counted;
    try {
      counted = count();
    } catch (...) {
      counted.reset();
    }
    onMainThread([alive, this, counted] {
      // A failed count keeps the counts already shown.
      if (!*alive || !counted) return;
      counts_ = counted;
      emit changed();
    });
  });
}

void PhotosModel::foldersChanged() {
  if (started_) appeared();
}

// A viewer is not told that its photo is gone when new photos only pushed
// it further down the listing: the reading goes on until it is found.
std::optional<PhotosModel::Reading> PhotosModel::readAgain(const decltype(Sources::page)& page, std::size_t wanted,
                                                           const std::optional<std::string>& viewed) {
  Reading reading;
  // With no viewed asset, found starts true and only `wanted` bounds the reading.
  bool found = !viewed.has_value();
  do {
    std::optional<Page> read = page(reading.next, PhotosRules::kPageSize);
    // One failed page discards the whole reading, so reread keeps the old grid.
    if (!read) return std::nullopt;
    for (Asset& asset : read->assets) {
      found = found || asset.id == *viewed;
      reading.assets.push_back(std::move(asset));
    }
    reading.next = read->next;
  } while (reading.next && (reading.assets.size() < wanted || !found));
  return reading;
}

void PhotosModel::flagAll() {
  // Rebuilt to assets_'s length, one fresh holders count per asset.
  holding_.assign(assets_.size(), 0);
  for (std::size_t i = 0; i < assets_.size(); ++i) holding_[i] = holding(assets_[i]);
}

void PhotosModel::marksChanged() {
  // Flags come first so recount, relayout and the viewer all see the new holders.
  flagAll();
  recount();
  relayout(true);
  describeViewed();
}

void PhotosModel::libraryChanged() {
  if (!started_) return;
  // A page still being read belongs to the old listing: it is dropped, and
  // no other starts until the new one is in.
  ++generation_;
  // Blocks more() until the reread lands.
  loading_ = true;
  emit changed();
  // At least one page, and as many as were loaded so the grid does not shrink: 900 loaded means at
  // least 900 are read.
  const std::size_t wanted = std::max<std::size_t>(assets_.size(), PhotosRules::kPageSize);
  Background::run([page = sources_.page, wanted, viewed = viewedId_, generation = generation_, alive = alive_, this] {
    std::optional<Reading> reading;
    try {
      if (page) reading = readAgain(page, wanted, viewed);
    } catch (...) {
      reading.reset();
    }
    onMainThread([alive, this, generation, reading = std::move(reading)]() mutable {
      if (*alive) reread(generation, std::move(reading));
    });
  });
  // The counts are redone alongside the listing.
  recount();
}

void PhotosModel::reread(std::uint64_t generation, std::optional<Reading> reading) {
  // A reread for an older listing is dropped.
  if (generation != generation_) return;
  loading_ = false;
  // A listing that could not be read again leaves the grid as it was.
  if (reading) {
    assets_ = std::move(reading->assets);
    next_ = std::move(reading->next);
    done_ = !next_.has_value();
    // Positions now point at the new assets, so every flag is recomputed.
    flagAll();
  }
  emit changed();
  // Rows hold positions, which may now name other assets even where rows compare equal, so every
  // row is announced.
  relayout(true);
  // The viewer is described again: found, it updates; missing, it is marked gone.
  describeViewed();
}

void PhotosModel::relayout(bool everyRow) {
  // The old row count marks the row that held the last tile.
  const std::size_t lastBefore = rows_.size();
  shown_ = PhotosRules::shown(holding_, wanted(), filter_);
  std::vector<GridRow> rows = gridRows(months(shown_, assets_), columns_);
  // Rows that stayed are kept, so a view keeps its place while pages
  // arrive; the ones that differ are told as changed.
  const std::size_t common = std::min(rows.size(), rows_.size());
  if (rows.size() > rows_.size()) {
    beginInsertRows(QModelIndex(), static_cast<int>(rows_.size()), static_cast<int>(rows.size()) - 1);
    // New rows are appended after the old end; rows inside the common prefix are handled below.
    rows_.insert(rows_.end(), rows.begin() + static_cast<std::ptrdiff_t>(common), rows.end());
    endInsertRows();
  } else if (rows.size() < rows_.size()) {
    beginRemoveRows(QModelIndex(), static_cast<int>(rows.size()), static_cast<int>(rows_.size()) - 1);
    // Only the tail is removed; the surviving rows are compared below.
    rows_.resize(rows.size());
    endRemoveRows();
  }
  // The tiles show the safe flags, which GridRow does not hold: after the
  // marks changed every row is told; otherwise the rows that differ, and
  // the one that held the last tile (it no longer asks for more).
  for (std::size_t i = 0; i < common; ++i) {
    // E.g. going from 10 rows to 12, row 9 is announced even if unchanged, because it held the
    // last tile before.
    if (!everyRow && rows_[i] == rows[i] && i + 1 != lastBefore) continue;
    rows_[i] = rows[i];
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at);
  }
  emit changed();
  // Keeps reading until the rules see enough shown, or, once the scrubber was taken, until the
  // listing ends.
  if (PhotosRules::wantsMore(shown_.size(), done_) || (wholeListing_ && !done_)) more();
}

QVariantMap PhotosModel::asset(int position) const {
  // Positions outside the loaded assets describe nothing.
  if (position < 0 || static_cast<std::size_t>(position) >= assets_.size()) return {};
  return describe(assets_[static_cast<std::size_t>(position)]);
}

QVariantMap PhotosModel::describe(const Asset& asset) const {
  QStringList names;
  QVariantList holders;
  const std::vector<Copies::Holder> holding =
      sources_.holders ? sources_.holders(asset) : std::vector<Copies::Holder>{};
  for (const Copies::Holder& holder : holding) {
    names.append(QString::fromStdString(holder.name));
    holders.append(
        QVariantMap{{"name", QString::fromStdString(holder.name)},
                    {"copied", holder.copied ? QString::fromStdString(Format::day(*holder.copied)) : QString()}});
  }
  return {{"id", QString::fromStdString(asset.id)},
          {"date", takenText(asset.created)},
          {"file", QString::fromStdString(fileLine(asset))},
          {"width", static_cast<qint64>(asset.width)},
          {"height", static_cast<qint64>(asset.height)},
          {"safeOn", names},
          {"holders", holders},
          {"safe", Copies::safe(holding.size(), wanted())},
          {"copies", wanted()}};
}

void PhotosModel::view(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= assets_.size()) return;
  // The id, not the position, is kept, so the viewer follows its asset when a reread shifts
  // positions.
  viewedId_ = assets_[static_cast<std::size_t>(position)].id;
  // Opening an asset cancels a pending close for a vanished one.
  goneTimer_.stop();
  // Compared against an empty map, describeViewed emits viewedChanged even when the same asset is
  // opened again.
  viewed_.clear();
  describeViewed();
}

void PhotosModel::closeViewer() {
  if (!viewedId_) return;
  int row = -1;
  const auto found =
      std::find_if(assets_.begin(), assets_.end(), [this](const Asset& asset) { return asset.id == *viewedId_; });
  // The row is looked up before the id is cleared; an asset that is gone or hidden by the filter
  // has no row, so nothing is revealed.
  if (found != assets_.end()) row = rowOf(static_cast<int>(found - assets_.begin()));
  viewedId_.reset();
  goneTimer_.stop();
  describeViewed();
  if (row >= 0) emit reveal(row);
}

void PhotosModel::tabChosen(const QString& chosen, const QString& showing) {
  closeViewer();
  // The viewer closes on any tab tap; only a repeat tap on Photos scrolls to the top.
  if (chosen == QLatin1String("photos") && showing == chosen) emit reveal(-1);
}

int PhotosModel::rowOf(int position) const {
  if (position < 0) return -1;
  const auto wanted = static_cast<std::size_t>(position);
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const std::vector<std::size_t>& tiles = rows_[row].tiles;
    // A linear scan over every row's tiles.
    if (std::find(tiles.begin(), tiles.end(), wanted) != tiles.end()) return static_cast<int>(row);
  }
  return -1;
}

QString PhotosModel::monthOf(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  // Walks back from the row itself to the nearest month title; `at-- > 0` visits row down to 0
  // without unsigned underflow.
  for (auto at = static_cast<std::size_t>(row) + 1; at-- > 0;) {
    if (!rows_[at].title.empty()) return QString::fromStdString(rows_[at].title);
  }
  return {};
}

void PhotosModel::scrubbed() {
  // Taking it again does nothing; relayout keeps calling more() until the listing ends.
  if (wholeListing_) return;
  wholeListing_ = true;
  more();
}

int PhotosModel::rowAt(double fraction) const {
  if (rows_.empty()) return -1;
  // NaN or infinite fractions count as the top.
  const double within = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  // E.g. 11 rows at 0.5 gives lround(5.0) = 5, then steps back to the start of its month.
  auto row = static_cast<std::size_t>(std::lround(within * static_cast<double>(rows_.size() - 1)));
  while (row > 0 && rows_[row].title.empty()) --row;
  return static_cast<int>(row);
}

void PhotosModel::step(int by) {
  if (!viewedId_) return;
  // Steps among the positions the filter shows, so hidden photos are skipped; a viewed asset the
  // filter hides does not move.
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    if (assets_[shown_[i]].id != *viewedId_) continue;
    const auto next = static_cast<std::ptrdiff_t>(i) + by;
    // At either end the viewer stays where it is: step -1 from the first shown photo does nothing.
    if (next >= 0 && next < static_cast<std::ptrdiff_t>(shown_.size())) {
      view(static_cast<int>(shown_[static_cast<std::size_t>(next)]));
    }
    return;
  }
}

void PhotosModel::describeViewed() {
  QVariantMap described;
  // With no viewed id the map stays empty, which closes the viewer for QML.
  if (viewedId_) {
    const auto found =
        std::find_if(assets_.begin(), assets_.end(), [this](const Asset& asset) { return asset.id == *viewedId_; });
    if (found != assets_.end()) {
      described = describe(*found);
    } else {
      // Gone from the library: the viewer says so with what it showed, and
      // closes a moment later.
      described = viewed_;
      // The last known description is kept, with gone added.
      described.insert(QStringLiteral("gone"), true);
      // Only started when idle, so later rereads do not push back the close.
      if (!goneTimer_.isActive()) goneTimer_.start();
    }
  }
  // No signal when nothing shown has changed.
  if (described == viewed_) return;
  viewed_ = std::move(described);
  emit viewedChanged();
}

}  // namespace lumenvale
