// Runs the Qt Quick tests of the design system and the screens, offscreen,
// with the app's fonts, icons and theme set up as the app sets them up.
#include <QtQuickTest>

#include <QQmlEngine>

#include <QCoreApplication>

#include <QQmlContext>

#include <mutex>
#include <set>

#include "screens/photos_model.h"
#include "screens/qml_setup.h"
#include "screens/samples.h"
#include "screens/texts.h"
#include "screens/theme.h"

// A library that a test changes under a Photos model, as an index, a
// delete or a laptop's report would: `photos` lists it page by page,
// `remove` takes assets out, `setSafe` marks one safe. The model is told
// as the app tells it (libraryChanged, marksChanged).
class SampleLibrary : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* photos READ photos CONSTANT)

 public:
  explicit SampleLibrary(int count) : shared_(std::make_shared<Shared>()) {
    shared_->assets = lumenvale::Samples::assets(count);
    lumenvale::PhotosModel::Sources sources;
    sources.page = [shared = shared_](std::optional<std::string> after,
                                      std::int64_t limit) -> std::optional<lumenvale::Page> {
      std::lock_guard<std::mutex> hold(shared->mutex);
      lumenvale::Page page;
      std::size_t i = after ? static_cast<std::size_t>(std::stoull(*after)) : 0;
      for (; i < shared->assets.size() && page.assets.size() < static_cast<std::size_t>(limit); ++i) {
        page.assets.push_back(shared->assets[i]);
      }
      if (i < shared->assets.size()) page.next = std::to_string(i);
      return page;
    };
    sources.count = [shared = shared_] {
      std::lock_guard<std::mutex> hold(shared->mutex);
      lumenvale::Copies::Counts counts;
      counts.safe = static_cast<std::int64_t>(shared->safe.size());
      counts.all = static_cast<std::int64_t>(shared->assets.size());
      counts.onOne = counts.safe;
      return counts;
    };
    sources.holders = [shared = shared_](const lumenvale::Asset& asset) {
      std::lock_guard<std::mutex> hold(shared->mutex);
      return shared->safe.count(asset.id) ? std::vector<lumenvale::Copies::Holder>{{"Maya's MacBook", std::nullopt}}
                                          : std::vector<lumenvale::Copies::Holder>{};
    };
    photos_ = new lumenvale::PhotosModel(std::move(sources), this);
  }
  QObject* photos() const { return photos_; }

  Q_INVOKABLE void remove(int from, int count) {
    {
      std::lock_guard<std::mutex> hold(shared_->mutex);
      auto& assets = shared_->assets;
      const auto first = std::min<std::size_t>(static_cast<std::size_t>(from), assets.size());
      const auto last = std::min<std::size_t>(first + static_cast<std::size_t>(count), assets.size());
      assets.erase(assets.begin() + static_cast<std::ptrdiff_t>(first),
                   assets.begin() + static_cast<std::ptrdiff_t>(last));
    }
    photos_->libraryChanged();
  }
  Q_INVOKABLE void setSafe(const QString& id) {
    {
      std::lock_guard<std::mutex> hold(shared_->mutex);
      shared_->safe.insert(id.toStdString());
    }
    photos_->marksChanged();
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::vector<lumenvale::Asset> assets;
    std::set<std::string> safe;
  };
  std::shared_ptr<Shared> shared_;
  lumenvale::PhotosModel* photos_;
};

// Photos models over sample assets for the Photos tab's tests:
// `samples.photos(count, safeEvery, failAfter)` makes one whose every
// `safeEvery`-th asset is safe (none when 0) and whose pages after
// `failAfter` fail (never when negative); `samples.library(count)` makes a
// SampleLibrary. The pictures are drawn.
class SampleFactory : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QObject* photos(int count, int safeEvery, int failAfter) {
    auto* model = new lumenvale::PhotosModel(lumenvale::Samples::photos(
        lumenvale::Samples::assets(count),
        [safeEvery](std::size_t i) { return safeEvery > 0 && i % static_cast<std::size_t>(safeEvery) == 0; },
        failAfter));
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
  }
  Q_INVOKABLE QObject* library(int count) {
    auto* made = new SampleLibrary(count);
    QQmlEngine::setObjectOwnership(made, QQmlEngine::JavaScriptOwnership);
    return made;
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    if (!lumenvale::installTexts(*QCoreApplication::instance())) qFatal("The English texts did not load.");
    static lumenvale::Theme theme;
    lumenvale::setUpQml(*engine, theme, nullptr);
    static SampleFactory samples;
    engine->rootContext()->setContextProperty(QStringLiteral("samples"), &samples);
    engine->addImageProvider(QStringLiteral("thumb"), new lumenvale::Samples::Pictures);
  }
};

QUICK_TEST_MAIN_WITH_SETUP(lumenvale_screens, Setup)

#include "qml_test_main.moc"
