/*
 * Bridges the hub to QML: it keeps the latest HubState the hub reports, turns it into maps and
 * lists for the screens, and passes the owner's actions on to the hub. Each state the hub reports
 * goes through show(), which stores it, signals changed and rebuilds the hero card, pairing map
 * and laptop rows; decideHero signals heroChanged only when those differ from the last ones. A
 * one-second timer reruns decideHero while something on the card moves with time, and keepTime
 * starts or stops it after each decision.
 */
#include "screens/hub_bridge.h"

#include <QStringList>
#include <limits>

#include "screens/hero.h"
#include "screens/home_rules.h"
#include "screens/laptops_rules.h"
#include "util/format.h"

namespace lumenvale {

namespace {

// Flattens the card's case into a map keyed by "case"; a Waiting case is named "away" when any
// paired laptop is listed and "waiting" otherwise, so the card can word the two apart.
QVariantMap heroMap(const Hero::Case& hero) {
  if (const auto* waiting = std::get_if<Hero::Waiting>(&hero)) {
    QVariantList away;
    for (const Hero::Away& laptop : waiting->away) {
      // Each away laptop's line tells when its last file was copied in this run if that is known,
      // else the day it was paired.
      const QString line = laptop.copied
                               ? qtTrId("hero.away.copied").arg(QString::fromStdString(Format::taken(*laptop.copied)))
                               : qtTrId("hero.away.paired")
                                     .arg(QString::fromStdString(Format::day(fromMillisSince1970(laptop.pairedAt))));
      away.append(QVariantMap{{"name", QString::fromStdString(laptop.name)}, {"line", line}});
    }
    return {{"case", away.isEmpty() ? "waiting" : "away"},
            {"code", QString::fromStdString(waiting->code)},
            {"secondsLeft", waiting->secondsLeft},
            {"fraction", waiting->fraction},
            {"countdown", QString::fromStdString(Format::countdown(waiting->secondsLeft))},
            {"away", away}};
  }
  if (const auto* sending = std::get_if<Hero::Sending>(&hero)) {
    return {{"case", "sending"},
            {"laptop", QString::fromStdString(sending->laptop)},
            {"files", QVariant::fromValue<qint64>(sending->files)},
            {"bytes", QVariant::fromValue<qint64>(sending->bytes)},
            {"bytesPerSecond", QVariant::fromValue<qint64>(sending->bytesPerSecond)}};
  }
  if (const auto* connected = std::get_if<Hero::Connected>(&hero)) {
    return {{"case", "connected"}, {"laptop", QString::fromStdString(connected->laptop)}};
  }
  return {{"case", "noNetwork"}};
}

}  // namespace

HubBridge::HubBridge(std::shared_ptr<Hub> hub, Clock clock, QObject* parent)
    : QObject(parent), hub_(std::move(hub)), clock_(std::move(clock)) {
  // Read once up front so the card can be decided before the hub reports anything.
  state_ = hub_->state();
  hub_->observe([this](const HubState& state) { show(state); });
  // The card moves with time alone (a countdown, a laptop that goes quiet).
  heroTimer_.setInterval(1000);
  connect(&heroTimer_, &QTimer::timeout, this, [this] { decideHero(); });
  decideHero();
}

void HubBridge::show(const HubState& state) {
  state_ = state;
  emit changed();
  decideHero();
}

void HubBridge::setCountdownShown(bool shown) {
  // Showing or hiding the countdown changes whether the timer must tick, so the card is decided
  // again; setting the same value again does nothing.
  if (shown == countdownShown_) return;
  countdownShown_ = shown;
  emit countdownShownChanged();
  decideHero();
}

void HubBridge::keepTime() {
  const TimePoint now = clock_();
  // The timer runs only while something would change with time alone: a countdown on screen with a
  // live code, a laptop present, or a card in the sending or connected case, which must be
  // re-decided so it can fall back once the linger ends or the laptop goes quiet.
  bool moves = countdownShown_ && state_.code.has_value();
  if (presentLaptop(state_, now)) moves = true;
  const QString heroCase = hero_.value("case").toString();
  if (heroCase == "sending" || heroCase == "connected") moves = true;
  if (moves && !heroTimer_.isActive()) heroTimer_.start();
  if (!moves && heroTimer_.isActive()) heroTimer_.stop();
}

void HubBridge::decideHero() {
  const TimePoint now = clock_();
  QVariantMap hero = heroMap(Hero::of(state_, now));
  QVariantMap pairing;
  if (state_.code) {
    // first and second split the code at its dash; left is the countdown text, recomputed on each
    // tick so that a new second changes the map.
    const auto [first, second] = HomeRules::pairingCodeParts(state_.code->display());
    pairing = {
        {"code", QString::fromStdString(state_.code->display())},
        {"first", QString::fromStdString(first)},
        {"second", QString::fromStdString(second.value_or(""))},
        {"left", QString::fromStdString(Format::countdown(LaptopsRules::secondsLeft(state_.code->expiresAt, now)))}};
  }
  QVariantList rows;
  for (const Laptop& laptop : state_.laptops) {
    rows.append(QVariantMap{{"id", QString::fromStdString(laptop.id)},
                            {"name", QString::fromStdString(laptop.name)},
                            {"live", LaptopsRules::isLive(state_, laptop, now)},
                            {"day", QString::fromStdString(Format::day(fromMillisSince1970(laptop.pairedAt)))}});
  }
  // Unchanged maps emit nothing, so a tick each second signals only when the countdown text, a row
  // or the case changed; the timer is still re-checked either way.
  if (hero == hero_ && pairing == pairing_ && rows == laptopRows_) {
    keepTime();
    return;
  }
  hero_ = std::move(hero);
  pairing_ = std::move(pairing);
  laptopRows_ = std::move(rows);
  keepTime();
  emit heroChanged();
}

QString HubBridge::code() const { return state_.code ? QString::fromStdString(state_.code->display()) : QString(); }

QVariantList HubBridge::addresses() const {
  QVariantList list;
  for (const Addresses::Address& address : state_.addresses) {
    list.append(QVariantMap{{"ip", QString::fromStdString(address.ip)},
                            {"interface", QString::fromStdString(address.interface)}});
  }
  return list;
}

QStringList HubBridge::fingerprint() const {
  QStringList groups;
  for (const std::string& group : LaptopsRules::fingerprintGroups(state_.fingerprint)) {
    groups.append(QString::fromStdString(group));
  }
  return groups;
}

QVariantList HubBridge::laptops() const {
  QVariantList list;
  for (const Laptop& laptop : state_.laptops) {
    list.append(QVariantMap{{"id", QString::fromStdString(laptop.id)},
                            {"name", QString::fromStdString(laptop.name)},
                            {"pairedAt", laptop.pairedAt}});
  }
  return list;
}

QVariantMap HubBridge::deleteAsk() const {
  // An empty map stands for no delete question pending.
  if (!state_.deleteAsk) return {};
  QStringList ids;
  for (const std::string& id : state_.deleteAsk->ids) ids.append(QString::fromStdString(id));
  return {{"id", QString::fromStdString(state_.deleteAsk->id)},
          {"ids", ids},
          {"laptop", QString::fromStdString(state_.deleteAsk->laptop.value_or(""))},
          {"bytes", QVariant::fromValue<qint64>(state_.deleteAsk->bytes)}};
}

QVariantMap HubBridge::deleteAskEnd() const {
  if (!state_.deleteAskEnd) return {};
  const DeleteAskEnd::How how = state_.deleteAskEnd->how;
  return {{"id", QString::fromStdString(state_.deleteAskEnd->id)},
          {"how", how == DeleteAskEnd::How::expired     ? "expired"
                  : how == DeleteAskEnd::How::withdrawn ? "withdrawn"
                                                        : "answered"}};
}

QVariantMap HubBridge::deleteDone() const {
  if (!state_.deleteDone) return {};
  QVariantMap kept;
  // kept maps each reason to its count of assets.
  for (const auto& [reason, count] : state_.deleteDone->kept) {
    kept.insert(QString::fromStdString(reason), QVariant::fromValue<qint64>(count));
  }
  return {{"id", QString::fromStdString(state_.deleteDone->id)},
          {"deleted", QVariant::fromValue<qint64>(state_.deleteDone->deleted)},
          {"kept", kept}};
}

QString HubBridge::formatCount(qint64 count) const { return QString::fromStdString(Format::count(count)); }
QString HubBridge::formatBytes(qint64 bytes) const { return QString::fromStdString(Format::bytes(bytes)); }

// Gives the name of the asset's first resource and a detail line of size and creation day; an
// empty or unknown id, an asset without resources, or a file that cannot be opened or read gives
// what it has so far, either nothing or the name only.
AssetLine describeAsset(const PhotoLibrary& library, const QString& id) {
  if (id.isEmpty()) return {};
  const std::optional<Asset> asset = library.asset(id.toStdString());
  if (!asset || asset->resources.empty()) return {};
  AssetLine line;
  line.name = QString::fromStdString(asset->resources.front().name);
  // The size the listing tells, when the store knows it; else the file's.
  std::int64_t size = asset->resources.front().size.value_or(-1);
  // -1 marks an unknown size, so a listed size of 0 is taken as it is and not read again.
  if (size < 0) {
    try {
      // Reading from past the end gives the size and no byte.
      const std::unique_ptr<Opened> opened = library.open(asset->id, asset->resources.front().rid);
      if (!opened) return line;
      size = opened->read([](std::string_view) {}, std::numeric_limits<std::int64_t>::max());
    } catch (const std::exception&) {
      return line;
    }
  }
  const std::optional<TimePoint> created = Format::parseIso8601(asset->created);
  // A creation time that does not parse leaves the day empty in the detail.
  const QString day = created ? QString::fromStdString(Format::day(*created)) : QString();
  line.detail = qtTrId("hero.file.detail").arg(QString::fromStdString(Format::bytes(size)), day);
  return line;
}

// The remaining actions pass straight to the hub, turning Qt strings into std::string; forget
// returns the hub's answer.
void HubBridge::start(const QString& name) { hub_->start(name.toStdString()); }
void HubBridge::setTheme(const QString& theme) { hub_->setTheme(theme.toStdString()); }
void HubBridge::setAllowDelete(bool allow) { hub_->setAllowDelete(allow); }
void HubBridge::setCopiesBeforeFree(int copies) { hub_->setCopiesBeforeFree(copies); }
void HubBridge::welcome() { hub_->setWelcomed(); }
void HubBridge::answerDelete(bool yes) { hub_->answerDelete(yes); }
bool HubBridge::forget(const QString& laptopId) { return hub_->forget(laptopId.toStdString()); }
void HubBridge::dismissLateDeleted() { hub_->dismissLateDeleted(); }
void HubBridge::dismissNewPairing() { hub_->dismissNewPairing(); }

}  // namespace lumenvale
