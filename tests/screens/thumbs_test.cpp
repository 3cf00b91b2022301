// Tests of the screens' picture cache over a real folder library: a second
// load is served from the cache, sizes and fill are separate entries, a
// missing asset gives nothing and is not kept, and QML's provider answers;
// and over a source the test answers by hand: the newest request goes
// first, a dropped one is never asked for, and the caches stay within
// their bytes.
#include "screens/thumbs.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <future>
#include <map>
#include <vector>

#include "platform/folder/catalog.h"
#include "screens/rounded_picture.h"
#include "platform/folder/folder_photo_store.h"
#include "support/command.h"
#include "support/program.h"

namespace lumenvale {
namespace {

using namespace std::chrono_literals;

QImage loaded(Thumbs& thumbs, const QString& id, int px, bool fill) {
  std::promise<QImage> answer;
  std::future<QImage> image = answer.get_future();
  thumbs.load(id, px, fill, [&answer](QImage picture) { answer.set_value(std::move(picture)); });
  if (image.wait_for(20s) != std::future_status::ready) return {};
  return image.get();
}

TEST(Thumbs, LoadsOnceAndKeepsPicturesBySizeAndFill) {
  testing::TemporaryFolder photos("thumbs-photos");
  testing::TemporaryFolder data("thumbs-data");
  ASSERT_EQ(testing::runCommand({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480",
                                 "-frames:v", "1", photos.path() + "/IMG_0001.JPG"},
                                60s)
                .status,
            0);
  Catalog catalog(data.path());
  catalog.index({photos.path()});
  FolderPhotoStore store(catalog);
  PhotoLibrary library(store, nullptr);
  Thumbs thumbs(library, store);
  const QString id = QString::fromStdString(PhotoLibrary::wireId(catalog.at(0)->localIdentifier));

  const QImage filled = loaded(thumbs, id, 120, true);
  ASSERT_FALSE(filled.isNull());
  EXPECT_EQ(std::max(filled.width(), filled.height()), 160);  // fills 120 x 120: the short side is 120
  EXPECT_EQ(std::min(filled.width(), filled.height()), 120);
  EXPECT_EQ(thumbs.asks(), 1);
  EXPECT_EQ(loaded(thumbs, id, 120, true), filled);
  EXPECT_EQ(thumbs.asks(), 1);  // from the cache

  const QImage fitted = loaded(thumbs, id, 120, false);
  EXPECT_EQ(std::max(fitted.width(), fitted.height()), 120);
  loaded(thumbs, id, 64, true);
  EXPECT_EQ(thumbs.asks(), 3);
  EXPECT_TRUE(thumbs.cached(Thumbs::key(id, 120, false)));
  EXPECT_EQ(Thumbs::key("abc", 300, true), "abc@300f");
  EXPECT_EQ(Thumbs::key("abc", 300, false), "abc@300");

  const QString gone = QString::fromStdString(PhotoLibrary::wireId("0000/L0/001"));
  EXPECT_TRUE(loaded(thumbs, gone, 120, true).isNull());
  EXPECT_FALSE(thumbs.cached(Thumbs::key(gone, 120, true)));
  EXPECT_TRUE(loaded(thumbs, gone, 120, true).isNull());
  EXPECT_EQ(thumbs.asks(), 5);  // asked again: nothing was kept

  // Through QML's provider, as `image://thumb/<id>/120/fill`.
  static int argc = 1;
  static char name[] = "thumbs_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ThumbProvider provider(thumbs);
  std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id + "/120/fill", QSize()));
  bool finished = false;
  QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { finished = true; });
  for (int i = 0; i < 200 && !finished; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(finished);
  std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->textureSize(), filled.size());
  // With a cut: the box's size, whatever the picture's shape.
  std::unique_ptr<QQuickImageResponse> cut(provider.requestImageResponse(id + "/120/fill/90x40r8", QSize()));
  finished = false;
  QObject::connect(cut.get(), &QQuickImageResponse::finished, [&] { finished = true; });
  for (int i = 0; i < 200 && !finished; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(finished);
  std::unique_ptr<QQuickTextureFactory> cutTexture(cut->textureFactory());
  EXPECT_EQ(cutTexture->textureSize(), QSize(90, 40));
  std::unique_ptr<QQuickImageResponse> bad(provider.requestImageResponse(id + "/huge", QSize()));
  finished = false;
  QObject::connect(bad.get(), &QQuickImageResponse::finished, [&] { finished = true; });
  for (int i = 0; i < 50 && !finished; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(finished);
}

// A source that keeps every request until the test answers it.
struct HeldSource {
  struct Asked {
    QString id;
    int px;
    Thumbs::Done done;
  };
  std::vector<Asked> asked;
  Thumbs::Source source() {
    return [this](const QString& id, int px, bool, Thumbs::Done done) { asked.push_back({id, px, std::move(done)}); };
  }
  std::vector<QString> ids() const {
    std::vector<QString> made;
    for (const Asked& one : asked) made.push_back(one.id);
    return made;
  }
};

QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::darkGreen);
  return image;
}

TEST(Thumbs, AsksTheNewestFirstAndNeverWhatWasDropped) {
  HeldSource held;
  Thumbs thumbs(held.source());
  std::vector<QString> given;
  std::map<QString, Thumbs::Ticket> tickets;
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    tickets[id] = thumbs.load(id, 256, true, [&given, id](QImage image) {
      if (!image.isNull()) given.push_back(id);
    });
  }
  // Two at once; the rest wait.
  EXPECT_EQ(held.ids(), (std::vector<QString>{"a", "b"}));
  thumbs.cancel(tickets["c"]);  // scrolled away before its turn
  held.asked[0].done(picture(256, 256));
  EXPECT_EQ(held.ids(), (std::vector<QString>{"a", "b", "e"}));
  held.asked[1].done(picture(256, 256));
  held.asked[2].done(picture(256, 256));
  EXPECT_EQ(held.ids(), (std::vector<QString>{"a", "b", "e", "d"}));
  held.asked[3].done(picture(256, 256));
  EXPECT_EQ(given, (std::vector<QString>{"a", "b", "e", "d"}));
  EXPECT_EQ(thumbs.asks(), 4);

  // A tile waits in front of a large picture asked after it: a viewer's
  // thumbnail shows before its full picture.
  const Thumbs::Ticket first = thumbs.load("f", 256, true, [](QImage) {});
  thumbs.load("g", 256, true, [](QImage) {});
  thumbs.load("big", 1600, false, [](QImage) {});
  thumbs.load("small", 256, false, [](QImage) {});
  EXPECT_NE(first, 0u);
  held.asked[4].done(picture(256, 256));
  EXPECT_EQ(held.asked.back().id, "small");
  held.asked[5].done(picture(256, 256));
  EXPECT_EQ(held.asked.back().id, "big");
  // Cached now: answered at once, without a ticket or a question.
  bool atOnce = false;
  EXPECT_EQ(thumbs.load("a", 256, true, [&atOnce](QImage image) { atOnce = !image.isNull(); }), 0u);
  EXPECT_TRUE(atOnce);
  held.asked[6].done(picture(1600, 1200));
  held.asked[7].done(picture(1600, 1200));

  // Through QML's provider: the engine cancels a tile that left the screen
  // before its picture came; it is told the response is over, and the
  // library is never asked for it.
  static int argc = 1;
  static char name[] = "thumbs_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ThumbProvider provider(thumbs);
  const std::size_t before = held.asked.size();
  std::unique_ptr<QQuickImageResponse> shown(provider.requestImageResponse("h/256/fill", QSize()));
  std::unique_ptr<QQuickImageResponse> also(provider.requestImageResponse("i/256/fill", QSize()));
  std::unique_ptr<QQuickImageResponse> gone(provider.requestImageResponse("j/256/fill", QSize()));
  EXPECT_EQ(held.asked.size(), before + 2);
  bool over = false;
  QObject::connect(gone.get(), &QQuickImageResponse::finished, [&] { over = true; });
  gone->cancel();
  for (int i = 0; i < 50 && !over; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(over);
  gone.reset();
  held.asked[before].done(picture(256, 256));
  held.asked[before + 1].done(picture(256, 256));
  EXPECT_EQ(held.asked.size(), before + 2);
  bool shownOver = false;
  QObject::connect(shown.get(), &QQuickImageResponse::finished, [&] { shownOver = true; });
  for (int i = 0; i < 50 && !shownOver; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  std::unique_ptr<QQuickTextureFactory> texture(shown->textureFactory());
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->textureSize(), QSize(256, 256));
}

TEST(Thumbs, KeepsEachCacheWithinItsBytes) {
  HeldSource held;
  Thumbs thumbs(held.source());
  struct Case {
    const char* name;
    int px;
    QSize size;
    int count;
    qsizetype limit;
  };
  const Case cases[] = {
      {"tiles", 256, {256, 341}, 200, Thumbs::kSmallBytes},
      {"viewer pictures", 1600, {1600, 1200}, 6, Thumbs::kSmallBytes + Thumbs::kLargeBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.count; ++i) {
      thumbs.load(QStringLiteral("%1-%2").arg(c.name).arg(i), c.px, false, [](QImage) {});
      held.asked.back().done(picture(c.size.width(), c.size.height()));
      EXPECT_LE(thumbs.bytes(), c.limit);
    }
  }
  // The tiles stayed while the viewer's pictures came and went.
  const qsizetype tiles = thumbs.bytes() - 2 * picture(1600, 1200).sizeInBytes();
  EXPECT_GT(tiles, Thumbs::kSmallBytes / 2);
  EXPECT_TRUE(thumbs.cached(Thumbs::key("viewer pictures-5", 1600, false)));
  thumbs.releaseLarge();
  EXPECT_FALSE(thumbs.cached(Thumbs::key("viewer pictures-5", 1600, false)));
  EXPECT_EQ(thumbs.bytes(), tiles);
}

// Pictures cut for round corners: the box's size, crop to fill from the
// middle, transparent beyond the radius and whole inside it.
TEST(RoundedPicture, CutsToTheBoxWithRoundCorners) {
  using RoundedPicture::Cut;
  EXPECT_EQ(RoundedPicture::cutOf("80x40r8"), (Cut{QSize(80, 40), 8}));
  EXPECT_EQ(RoundedPicture::cutOf("80x40r20"), (Cut{QSize(80, 40), 20}));
  for (const char* bad : {"", "80x40", "80x40r21", "0x40r0", "5000x40r0", "-8x40r2", "80x40r8x", "axbrc", "80X40R8"}) {
    EXPECT_EQ(RoundedPicture::cutOf(bad), std::nullopt) << bad;
  }

  // A wide picture: left third red, middle green, right third blue.
  QImage wide(300, 100, QImage::Format_RGB32);
  for (int x = 0; x < 300; ++x) {
    const QRgb colour = x < 100 ? qRgb(255, 0, 0) : x < 200 ? qRgb(0, 255, 0) : qRgb(0, 0, 255);
    for (int y = 0; y < 100; ++y) wide.setPixel(x, y, colour);
  }
  const QImage square = RoundedPicture::cut(wide, Cut{QSize(50, 50), 10});
  ASSERT_EQ(square.size(), QSize(50, 50));
  EXPECT_EQ(qAlpha(square.pixel(0, 0)), 0);  // a corner, past the radius
  EXPECT_EQ(qAlpha(square.pixel(49, 49)), 0);
  EXPECT_EQ(square.pixel(25, 25), qRgb(0, 255, 0));  // the middle of the picture
  EXPECT_EQ(square.pixel(25, 0), qRgb(0, 255, 0));   // an edge between corners is whole
  EXPECT_EQ(square.pixel(0, 25), qRgb(0, 255, 0));
  EXPECT_TRUE(RoundedPicture::cut(QImage(), Cut{QSize(50, 50), 10}).isNull());
}

}  // namespace
}  // namespace lumenvale
