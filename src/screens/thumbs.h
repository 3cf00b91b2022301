// Pictures of assets for the screens, `image://thumb/<asset id>/<px>[/fill]`
// (and a rounded cut after it, see rounded_picture.h): asked of the photo
// library at the size they are drawn at, never over the network, a few at
// a time, the newest asked first, so that what is on screen now comes
// before what a fling has already carried away; a request dropped before
// it began is never decoded. Pictures are kept in two caches bounded by
// bitmap bytes, one for small pictures (tiles, covers: kSmallBytes), one
// for the viewer's large ones (kLargeBytes), so that scrolling back does
// not ask again and a few large pictures cannot push out every tile. A
// picture that does not come is not cached. Any thread: one mutex guards
// the caches and the queue, and no callback runs under it.
#pragma once

#include <QCache>
#include <QImage>
#include <QQuickAsyncImageProvider>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "library/photo_library.h"
#include "library/photo_store.h"
#include "util/mutex.h"

namespace lumenvale {

class Thumbs {
 public:
  static constexpr qsizetype kSmallBytes = 24 * 1024 * 1024;
  static constexpr qsizetype kLargeBytes = 16 * 1024 * 1024;
  // Pictures up to this many pixels a side are small.
  static constexpr int kSmallPixels = 512;
  // Pictures asked of the library at once: the decode gate lets two
  // decodes in, and anything more would only queue there, in the order
  // asked rather than newest first.
  static constexpr int kRunning = 2;

  // Source asks for one picture and calls `done` once, on any thread, with
  // it or a null image.
  using Done = std::function<void(QImage)>;
  using Source = std::function<void(const QString& id, int px, bool fill, Done done)>;

  explicit Thumbs(Source source);
  // The library and the store must outlive the cache.
  Thumbs(const PhotoLibrary& library, PhotoStore& store);

  // key is "<id>@<px>", with "f" at the end when the picture fills its square.
  static QString key(const QString& id, int px, bool fill);

  // cached returns the picture under `key`, if held.
  std::optional<QImage> cached(const QString& key);

  // load gives the picture to `done` once: at once, on the caller's
  // thread, when it is cached; else later, on a thread of the source's
  // choosing, once its turn came and the source answered (a picture is
  // kept first). It returns the request's ticket, 0 when answered at once.
  using Ticket = std::uint64_t;
  Ticket load(const QString& id, int px, bool fill, Done done);

  // cancel drops a request that has not begun: its `done` is never
  // called. One that runs ends, and its picture is kept and given.
  void cancel(Ticket ticket);

  // releaseLarge empties the cache of large pictures: the view that
  // showed them closed.
  void releaseLarge();

  // asks counts the pictures asked of the source; bytes the bitmap bytes
  // held in both caches (for tests).
  int asks() const;
  qsizetype bytes() const;

 private:
  struct Request {
    Ticket ticket;
    QString id;
    int px;
    bool fill;
    Done done;
  };
  // next takes the request to run now, if one waits and a place is free:
  // the newest small one, else the newest large one.
  std::optional<Request> next() REQUIRES(mutex_);
  // run starts what may start, outside the lock.
  void run() EXCLUDES(mutex_);
  void answered(const Request& request, QImage image) EXCLUDES(mutex_);

  const Source source_;
  mutable Mutex mutex_;
  QCache<QString, QImage> small_ GUARDED_BY(mutex_);
  QCache<QString, QImage> large_ GUARDED_BY(mutex_);
  std::deque<Request> waiting_ GUARDED_BY(mutex_);
  int running_ GUARDED_BY(mutex_) = 0;
  Ticket lastTicket_ GUARDED_BY(mutex_) = 0;
  int asks_ GUARDED_BY(mutex_) = 0;
};

class ThumbProvider : public QQuickAsyncImageProvider {
 public:
  explicit ThumbProvider(Thumbs& thumbs) : thumbs_(thumbs) {}
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

 private:
  Thumbs& thumbs_;
};

}  // namespace lumenvale
