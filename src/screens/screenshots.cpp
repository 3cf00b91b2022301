/*
 * Renders every scene in scenes() to a PNG in `folder`, once in the light theme and once in the
 * dark, on an offscreen platform with software rendering so no display is needed. One
 * QGuiApplication, engine, theme and PhotosModel over 600 sample assets serve all scenes. Each
 * scene gets its own QQuickView, built from a QML source and initial properties. After loading,
 * the loop waits for the model and a short settle time, then grabs the window and saves it. Any
 * load, grab or write failure returns 1 at once.
 */
#include "screens/screenshots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QVariantMap>
#include <cstdio>
#include <vector>

#include "screens/photos_model.h"
#include "screens/qml_setup.h"
#include "screens/samples.h"
#include "screens/texts.h"
#include "screens/theme.h"

namespace lumenvale {

namespace {

// One screenshot: `name` starts the file name, `source` is the QML to load and `properties` are
// its initial properties.
struct Scene {
  const char* name;
  QString source;
  QVariantMap properties;
  bool fullScreen;               // a whole phone screen, else the item at its own height
  // Used only when fullScreen; otherwise the view takes the root item's own size.
  QSize size = QSize(390, 844);  // a whole screen's size
};

// Phones as people hold them: a large one, a small one, one on its side.
const QSize kSmall(360, 720);
// kSmall with its sides swapped.
const QSize kSideways(720, 360);

std::vector<Scene> scenes() {
  const QVariantMap waiting{{"case", "waiting"},
                            {"code", "K7QM-4TXP"},
                            {"secondsLeft", 254},
                            {"fraction", 254 / 300.0},
                            {"countdown", "4:14"}};
  const QVariantMap sending{{"case", "sending"},
                            {"laptop", "Maya's MacBook"},
                            {"files", 128},
                            {"bytes", 734003200},
                            {"bytesPerSecond", 48000000}};
  const QVariantMap connected{{"case", "connected"}, {"laptop", "Maya's MacBook"}};
  const QVariantMap offline{{"case", "noNetwork"}};
  // hero builds a HeroCard's properties around one hero state; countdown 4:14 is the 254 seconds
  // left in minutes and seconds, and fraction is those seconds over 300.
  const auto hero = [](const QVariantMap& state) {
    return QVariantMap{{"hero", state},
                       {"codeFirst", "K7QM"},
                       {"codeSecond", "4TXP"},
                       {"counted", true},
                       {"safeCount", 1204},
                       {"allCount", 1204},
                       {"sentText", "734 MB"},
                       {"speedText", "48 MB"},
                       {"width", 358},
                       {"currentAsset", "sample7"},
                       {"currentName", "IMG_4821.HEIC"},
                       {"currentShown", "sample7"},
                       {"currentDetail", "2.4 MB \u00B7 May 1, 2024"}};
  };
  // The same over a photo, as a real library shows it.
  const auto covered = [&hero](const QVariantMap& state, int width) {
    QVariantMap properties = hero(state);
    properties.insert("cover", "sample3");
    properties.insert("width", width);
    return properties;
  };
  const QString home = QStringLiteral("qrc:/lumenvale/qml/HomeSample.qml");
  const QVariantMap onCover{{"coverSample", "sample3"}};
  // A copy of onCover, so the plain cover scenes keep only coverSample.
  QVariantMap sendingOnCover = onCover;
  sendingOnCover.insert("heroSample", sending);
  sendingOnCover.insert("currentSample", "sample7");
  QVariantMap connectedBehind{{"heroSample", connected}, {"coverSample", "sample3"}, {"safeSample", 3608}};
  const QVariantMap forget{{"id", "l2"}, {"name", "Studio iMac"}};
  const QString frame = QStringLiteral("qrc:/lumenvale/qml/FrameSample.qml");
  // Scenes with no size take the 390 x 844 default; the kSmall and kSideways scenes repeat screens
  // on a smaller and a sideways phone.
  return {
      {"photos", frame, {{"tab", "photos"}}, true},
      {"photos-safe-filter", frame, {{"tab", "photos"}, {"filterSample", "safe"}}, true},
      {"viewer-safe", frame, {{"tab", "photos"}, {"viewingSample", 4}}, true},
      {"viewer-not-safe", frame, {{"tab", "photos"}, {"viewingSample", 3}}, true},
      {"laptops", frame, {{"tab", "laptops"}}, true},
      {"laptops-forget", frame, {{"tab", "laptops"}, {"forgetSample", forget}}, true},
      {"settings", frame, {{"tab", "settings"}}, true},
      {"settings-360", frame, {{"tab", "settings"}, {"copiesSample", 2}}, true, kSmall},
      {"viewer-safe-360", frame, {{"tab", "photos"}, {"viewingSample", 4}}, true, kSmall},
      {"delete-sheet", frame, {{"tab", "home"}, {"askCount", 40}}, true},
      {"delete-sheet-one", frame, {{"tab", "home"}, {"askCount", 1}}, true},
      {"welcome", QStringLiteral("qrc:/lumenvale/qml/WelcomeScreen.qml"), {}, true},
      {"permissions-not-asked",
       QStringLiteral("qrc:/lumenvale/qml/PermissionsScreen.qml"),
       {{"access", "notAsked"}},
       true},
      {"permissions-limited",
       QStringLiteral("qrc:/lumenvale/qml/PermissionsScreen.qml"),
       {{"access", "limited"}},
       true},
      {"permissions-denied", QStringLiteral("qrc:/lumenvale/qml/PermissionsScreen.qml"), {{"access", "denied"}}, true},
      {"permissions-full", QStringLiteral("qrc:/lumenvale/qml/PermissionsScreen.qml"), {{"access", "full"}}, true},
      {"home", home, {}, true},
      {"home-connected", home, {{"heroSample", connected}, {"safeSample", 4812}}, true},
      {"home-cover", home, onCover, true},
      {"home-cover-360", home, onCover, true, kSmall},
      {"home-sending-cover-360", home, sendingOnCover, true, kSmall},
      {"home-connected-cover", home, connectedBehind, true},
      {"home-sideways", home, onCover, true, kSideways},
      {"delete-sheet-360", frame, {{"tab", "home"}, {"askCount", 40}}, true, kSmall},
      {"delete-sheet-sideways", frame, {{"tab", "home"}, {"askCount", 40}}, true, kSideways},
      {"laptops-forget-sideways", frame, {{"tab", "laptops"}, {"forgetSample", forget}}, true, kSideways},
      {"hero-waiting", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), hero(waiting), false},
      {"hero-sending", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), hero(sending), false},
      {"hero-connected", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), hero(connected), false},
      {"hero-no-network", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), hero(offline), false},
      {"hero-waiting-cover-328", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), covered(waiting, 328), false},
      {"hero-sending-cover", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), covered(sending, 358), false},
      {"hero-connected-cover", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), covered(connected, 358), false},
      {"hero-no-network-cover-288", QStringLiteral("qrc:/lumenvale/qml/HeroCard.qml"), covered(offline, 288), false},
  };
}

}  // namespace

int renderScreenshots(const std::string& folder) {
  // Offscreen is set only when no platform is given, so a caller's choice stands; software
  // rendering needs no GPU.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Static because QGuiApplication keeps referring to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "lumenvale";
  static char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  const QDir out(QString::fromStdString(folder));
  // mkpath(".") makes the folder and any missing parents, and succeeds if it already exists.
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "lumenvale: cannot create %s\n", folder.c_str());
    return 1;
  }
  if (!installTexts(application)) {
    std::fprintf(stderr, "lumenvale: the texts did not load\n");
    return 1;
  }
  Theme theme;
  QQmlEngine engine;
  // No hub is passed here, so the engine's Hub property holds null.
  setUpQml(engine, theme, nullptr);
  // The Photos tab reads a real model over sample assets, two of three of
  // them safe; pictures are drawn, not read.
  engine.addImageProvider(QStringLiteral("thumb"), new Samples::Pictures);
  // i % 3 != 0 leaves every third position, from 0, unsafe: 200 of the 600.
  PhotosModel photos(Samples::photos(Samples::assets(600), [](std::size_t i) { return i % 3 != 0; }));
  int written = 0;
  // Every scene is rendered in light, then all of them again in dark, with the theme switched in
  // place so the engine is reused.
  for (const char* appearance : {"light", "dark"}) {
    theme.setChoice(QString::fromLatin1(appearance));
    for (const Scene& scene : scenes()) {
      // A fresh view per scene over the shared engine, so no item of one scene carries over to the
      // next.
      QQuickView view(&engine, nullptr);
      view.setColor(theme.colour(QStringLiteral("bg")));
      QVariantMap properties = scene.properties;
      // Only the tab frame reads the Photos model; other scenes get no photos property.
      if (scene.source.endsWith(QLatin1String("FrameSample.qml"))) {
        properties.insert(QStringLiteral("photos"), QVariant::fromValue<QObject*>(&photos));
      }
      // Set before setSource so the root item is created with them.
      view.setInitialProperties(properties);
      view.setResizeMode(scene.fullScreen ? QQuickView::SizeRootObjectToView : QQuickView::SizeViewToRootObject);
      if (scene.fullScreen) view.resize(scene.size);
      view.setSource(QUrl(scene.source));
      // Any QML error prints each message and ends the whole run with 1, leaving the later scenes
      // unrendered.
      if (view.status() != QQuickView::Ready) {
        for (const QQmlError& error : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
      }
      view.show();
      // Let pages, images and the first frame arrive.
      QElapsedTimer waited;
      waited.start();
      // Waits at most 3 s for the model's pages and count, processing events in 10 ms slices so
      // loading can go on meanwhile.
      while ((photos.loading() || !photos.counted()) && waited.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      }
      // Pictures are drawn on threads of their own: give them a moment.
      const int settle = scene.source.endsWith(QLatin1String("FrameSample.qml")) ? 400 : 100;
      for (waited.restart(); waited.elapsed() < settle;) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      const QImage image = view.grabWindow();
      // Example: the scene photos in dark is written as photos-dark.png.
      const QString file =
          out.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(scene.name), QLatin1String(appearance)));
      // A null grab or a failed save ends the run with 1; each saved path is printed on stdout.
      if (image.isNull() || !image.save(file)) {
        std::fprintf(stderr, "lumenvale: cannot write %s\n", qPrintable(file));
        return 1;
      }
      std::printf("%s\n", qPrintable(file));
      ++written;
      photos.closeViewer();  // the model outlives the scene that opened it
    }
  }
  // Reached only when every scene was written in both appearances, so written is positive whenever
  // scenes() is not empty.
  return written > 0 ? 0 : 1;
}

}  // namespace lumenvale
