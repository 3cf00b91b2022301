/*
 * Drives the delete sheet from the hub's open delete question. follow runs at construction and on
 * every hub change: it takes up a new question id, and when the id turns empty it hands over to
 * ended. ended picks the closing message from the hub's end and done records. The kind counts and
 * dates of the asked assets are read once per question on a background thread. That result is
 * applied only while the model lives and endedId_ still names that question. stage_ ("asking",
 * "moving", "told" or empty) is shared by follow, ended, tell and close.
 */
#include "screens/delete_sheet_model.h"

#include "screens/background.h"
#include "screens/qt_main_queue.h"
#include "screens/texts.h"
#include "util/format.h"

namespace lumenvale {

QString dateLineFor(const std::vector<Instant>& taken) {
  if (taken.empty()) return {};
  const QString first = QString::fromStdString(Format::day(timeOf(taken.front())));
  const QString last = QString::fromStdString(Format::day(timeOf(taken.back())));
  // taken is oldest first, so front and back bound the range; when both format to the same day,
  // the single-day key is used.
  if (first == last) return qtTrId("delete.ask.day").arg(first);
  return qtTrId("delete.ask.range").arg(first, last);
}

DeleteSheetModel::Asked readAsked(const PhotoLibrary& library, const std::vector<std::string>& ids) {
  DeleteSheetModel::Asked asked;
  asked.taken = library.taken(ids);
  for (const std::string& id : ids) {
    const std::optional<Asset> asset = library.asset(id);
    // Ids the library no longer has count as neither photos nor videos.
    if (!asset) continue;
    (asset->kind == "video" ? asked.videos : asked.photos) += 1;
  }
  return asked;
}

DeleteSheetModel::DeleteSheetModel(HubBridge& hub, Read read, QObject* parent)
    : QObject(parent), hub_(hub), read_(std::move(read)) {
  connect(&hub_, &HubBridge::changed, this, &DeleteSheetModel::follow);
  follow();
}

DeleteSheetModel::~DeleteSheetModel() { *alive_ = false; }

QStringList DeleteSheetModel::thumbIds() const { return ids_.mid(0, kThumbs); }

namespace {

// The key family that names the asked assets: photos only (the keys of
// old, one and other), videos only, or both (and while unread).
QString named(const char* family, std::int64_t count, const std::optional<DeleteSheetModel::Asked>& asked) {
  const QByteArray base = QByteArray("delete.ask.") + family;
  // Only a read result with no videos and at least one photo uses the .one/.other pair; an unread
  // result, or a result with no assets found, falls to the mixed family.
  if (asked && asked->videos == 0 && asked->photos > 0) {
    return qtTrId((base + (count == 1 ? ".one" : ".other")).constData())
        .arg(QString::fromStdString(Format::count(count)));
  }
  if (asked && asked->photos == 0 && asked->videos > 0) return counted((base + ".videos").constData(), count);
  return counted((base + ".mixed").constData(), count);
}

}  // namespace

QString DeleteSheetModel::title() const { return named("title", count(), asked_); }
QString DeleteSheetModel::confirm() const { return named("confirm", count(), asked_); }
QString DeleteSheetModel::body() const { return qtTrId(count() == 1 ? "delete.ask.body.one" : "delete.ask.body"); }
QString DeleteSheetModel::keep() const { return qtTrId(count() == 1 ? "delete.ask.keep.one" : "delete.ask.keep"); }

QString DeleteSheetModel::frees() const {
  // Zero or less means the size is unknown, so the line is hidden.
  if (bytes_ <= 0) return {};
  return qtTrId("delete.ask.frees").arg(QString::fromStdString(Format::bytes(bytes_)));
}

QString keptLines(const QVariantMap& kept) {
  QStringList lines;
  for (auto reason = kept.begin(); reason != kept.end(); ++reason) {
    const qint64 count = reason.value().toLongLong();
    if (count <= 0) continue;
    const QString& code = reason.key();
    const char* key = code == "changed"       ? "delete.kept.changed"
                      : code == "no_trash"    ? "delete.kept.noTrash"
                      : code == "not_deleted" ? "delete.kept.notMoved"
                      : code == "not_found"   ? "delete.kept.gone"
                                              : "delete.kept.other";
    lines.append(qtTrId(key).arg(QString::fromStdString(Format::count(count))));
  }
  return lines.join(' ');
}

void DeleteSheetModel::answer(bool yes) {
  // Answers outside the asking stage are ignored, so a second tap does nothing.
  if (stage_ != "asking") return;
  answered_ = true;
  saidYes_ = yes;
  hub_.answerDelete(yes);
  // follow re-reads the hub's question at once rather than waiting for its next changed signal.
  follow();
}

void DeleteSheetModel::close() {
  if (stage_ == "asking") {
    // Closing an open question counts as a no.
    answer(false);
    return;
  }
  if (stage_.isEmpty()) return;
  stage_.clear();
  endedId_.clear();
  toldTitle_.clear();
  toldBody_.clear();
  emit changed();
}

void DeleteSheetModel::tell(QString title, QString body) {
  stage_ = "told";
  toldTitle_ = std::move(title);
  toldBody_ = std::move(body);
}

void DeleteSheetModel::ended() {
  const QVariantMap end = hub_.deleteAskEnd(), done = hub_.deleteDone();
  // The end record counts only when it names the question this sheet showed.
  const bool endSeen = !endedId_.isEmpty() && end.value("id").toString() == endedId_;
  const QString how = endSeen ? end.value("how").toString() : QString();
  // This snapshot lets changed be emitted only when the shown stage or text really changes.
  const QString before = stage_ + toldTitle_ + toldBody_;
  if (how == "expired") {
    tell(qtTrId("delete.none.title"), qtTrId("delete.expired.body"));
  } else if (how == "withdrawn") {
    const QString laptop = laptop_.isEmpty() ? qtTrId("delete.theLaptop") : laptop_;
    tell(qtTrId("delete.none.title"), qtTrId("delete.withdrawn.body").arg(laptop));
  } else if (saidYes_ && done.value("id").toString() == endedId_) {
    const qint64 deleted = done.value("deleted").toLongLong();
    const QString kept = keptLines(done.value("kept").toMap());
    // With nothing deleted, only the reasons for what stayed are shown.
    if (deleted == 0) {
      tell(qtTrId("delete.none.title"), kept);
    } else {
      const QString where = qtTrId(deleted == 1 ? "delete.done.body.one" : "delete.done.body");
      tell(named("done", deleted, asked_), kept.isEmpty() ? where : where + ' ' + kept);
    }
  } else if (saidYes_) {
    stage_ = "moving";
    toldTitle_ = qtTrId("delete.moving");
    toldBody_.clear();
  } else if (answered_ || endSeen) {
    // A no, or an answer given elsewhere: nothing more to say.
    stage_.clear();
    endedId_.clear();
    toldTitle_.clear();
    toldBody_.clear();
  }
  if (stage_ + toldTitle_ + toldBody_ != before) emit changed();
}

QString DeleteSheetModel::fromText() const {
  return laptop_.isEmpty() ? qtTrId("delete.fromLaptop") : qtTrId("delete.from").arg(laptop_);
}

void DeleteSheetModel::follow() {
  const QVariantMap ask = hub_.deleteAsk();
  const QString id = ask.value("id").toString();
  if (id == askId_) {
    // Closed, and waiting to hear how it ended (or already told).
    if (id.isEmpty() && (stage_ == "moving" || stage_ == "asking")) ended();
    return;
  }
  if (id.isEmpty()) {
    // The question closed: the sheet keeps what it asked, to say how it
    // ended.
    askId_.clear();
    dateLine_.clear();
    // Setting "asking" makes ended's branches apply. If none does, the stage stays "asking", and
    // each later follow with the same empty id calls ended again until a record arrives.
    stage_ = "asking";
    ended();
    // Emitted even when ended was silent, because asking() has turned false.
    emit changed();
    return;
  }
  askId_ = id;
  endedId_ = id;
  ids_ = ask.value("ids").toStringList();
  laptop_ = ask.value("laptop").toString();
  bytes_ = ask.value("bytes").toLongLong();
  stage_ = "asking";
  answered_ = false;
  saidYes_ = false;
  toldTitle_.clear();
  toldBody_.clear();
  dateLine_.clear();
  asked_.reset();
  emit changed();
  if (!read_) return;
  std::vector<std::string> ids;
  for (const QString& asked : ids_) ids.push_back(asked.toStdString());
  // The read runs off the main thread. alive_ is shared so that a result arriving after
  // destruction is dropped, and id is captured to match the result to its question.
  Background::run([read = read_, ids = std::move(ids), id, alive = alive_, this] {
    std::optional<Asked> asked;
    try {
      asked = read(ids);
    } catch (...) {
      asked.reset();  // no date line, the general wording: the question stands
    }
    onMainThread([alive, this, id, asked = std::move(asked)] {
      // What was asked still names what a yes moved once the question
      // has closed; the date line is the open question's only.
      if (!*alive || id != endedId_ || !asked) return;
      if (id == askId_) dateLine_ = dateLineFor(asked->taken);
      asked_ = asked;
      emit changed();
    });
  });
}

}  // namespace lumenvale
