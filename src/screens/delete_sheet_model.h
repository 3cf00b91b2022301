// The delete sheet's view state for QML, for the delete that waits for the
// owner: how many assets, the first 12 to show, the title and the button
// that name them (photos, videos, or photos and videos), and the line that
// says when they were taken. What the assets are and when they were taken
// is read off the main thread once per question: until then the texts say
// "photos and videos" and the line is empty. When the question ends the
// sheet stays to say how: what a yes moved to the Trash (and what stayed,
// and why), or that the time ran out or the laptop hung up; a no closes it.
// Main thread.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "library/asset.h"
#include "library/photo_library.h"
#include "screens/hub_bridge.h"

namespace lumenvale {

class DeleteSheetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool asking READ asking NOTIFY changed)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QStringList thumbIds READ thumbIds NOTIFY changed)
  Q_PROPERTY(QString fromText READ fromText NOTIFY changed)
  Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString confirm READ confirm NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString keep READ keep NOTIFY changed)
  Q_PROPERTY(QString frees READ frees NOTIFY changed)
  Q_PROPERTY(QString stage READ stage NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString toldTitle READ toldTitle NOTIFY changed)
  Q_PROPERTY(QString toldBody READ toldBody NOTIFY changed)

 public:
  // The sheet shows this many pictures at most.
  static constexpr int kThumbs = 12;

  // What is read of the asked assets: their creation instants, oldest
  // first, and how many are videos (of those still there).
  struct Asked {
    std::vector<Instant> taken;
    std::int64_t photos = 0;
    std::int64_t videos = 0;
  };
  // `read` reads that; it may be slow, runs on a thread of its own that may
  // outlast the model, and must hold what it reads. The bridge must outlive
  // the model.
  using Read = std::function<Asked(const std::vector<std::string>& ids)>;
  DeleteSheetModel(HubBridge& hub, Read read, QObject* parent = nullptr);
  ~DeleteSheetModel() override;

  bool asking() const { return !askId_.isEmpty(); }
  int count() const { return static_cast<int>(ids_.size()); }
  QStringList thumbIds() const;
  // fromText: "From Maya's MacBook", or "From a laptop" without a name.
  QString fromText() const;
  // dateLine: "Taken May 1, 2024 – May 3, 2024", or one day when the first
  // and the last fall on the same one; "" until the dates are read.
  QString dateLine() const { return dateLine_; }
  // title: "Delete 40 photos from this device?" ("videos", "photos and
  // videos" as they are); confirm: "Move 40 photos to the Trash".
  QString title() const;
  QString confirm() const;
  // body and keep speak of one ("this one", "Keep it") or of several.
  QString body() const;
  QString keep() const;
  // frees: "Frees 1.2 GB on this device", "" when the size is unknown.
  QString frees() const;
  // stage: "asking" while the question is open, "moving" after a yes until
  // the deletion has ended, "told" while the sheet says how it ended, ""
  // when there is nothing to show.
  QString stage() const { return stage_; }
  bool shown() const { return !stage_.isEmpty(); }
  // toldTitle and toldBody: what the sheet says after the question
  // ("Moving 40 photos to the Trash…", "Moved 40 photos to the Trash").
  QString toldTitle() const { return toldTitle_; }
  QString toldBody() const { return toldBody_; }

  // answer is the owner's answer to the open question.
  Q_INVOKABLE void answer(bool yes);
  // close: the owner has read how the question ended.
  Q_INVOKABLE void close();

 signals:
  void changed();

 private:
  void follow();
  // ended moves on from a question that is no longer open.
  void ended();
  void tell(QString title, QString body);

  HubBridge& hub_;
  Read read_;
  QString askId_;
  QStringList ids_;
  QString laptop_;
  qint64 bytes_ = 0;
  QString stage_;
  QString endedId_;        // the question whose end is shown or awaited
  bool answered_ = false;  // here, by answer()
  bool saidYes_ = false;
  QString toldTitle_;
  QString toldBody_;
  QString dateLine_;
  std::optional<Asked> asked_;  // once read
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// readAsked reads the sheet's facts of `ids` from the library (slow: off
// the main thread).
DeleteSheetModel::Asked readAsked(const PhotoLibrary& library, const std::vector<std::string>& ids);

// dateLine is the sheet's line for the instants of the asked assets,
// oldest first: empty for none.
QString dateLineFor(const std::vector<Instant>& taken);

// keptLines says, one sentence each, why assets stayed after a yes, from
// their counts by reason code ("changed", "no_trash", ...).
QString keptLines(const QVariantMap& kept);

}  // namespace lumenvale
