#include "screens/thumbs.h"

#include <QStringList>
#include <memory>
#include <mutex>

#include "screens/rounded_picture.h"

namespace lumenvale {

namespace {

// What a response answers, shared with the request it waits on, which may
// outlast it: the engine deletes a response soon after it finished, a
// cancelled one too, while its picture may still be decoding.
struct Answer {
  Mutex mutex;
  QImage image GUARDED_BY(mutex);
  QQuickImageResponse* owner GUARDED_BY(mutex) = nullptr;  // none once deleted
  bool over GUARDED_BY(mutex) = false;                     // finished told
};

// finish tells the response, once, that its answer is there. The
// response is told through its own thread's event queue; the lock keeps
// it from being deleted while the event is posted.
void finish(Answer& answer, QImage image) {
  MutexLock hold(answer.mutex);
  if (answer.over || answer.owner == nullptr) return;
  answer.over = true;
  answer.image = std::move(image);
  QMetaObject::invokeMethod(answer.owner, &QQuickImageResponse::finished, Qt::QueuedConnection);
}

class ThumbResponse : public QQuickImageResponse {
 public:
  ThumbResponse(Thumbs& thumbs) : thumbs_(thumbs), answer_(std::make_shared<Answer>()) {
    MutexLock hold(answer_->mutex);
    answer_->owner = this;
  }
  ~ThumbResponse() override {
    MutexLock hold(answer_->mutex);
    answer_->owner = nullptr;
  }
  std::shared_ptr<Answer> answer() const { return answer_; }
  void setTicket(Thumbs::Ticket ticket) { ticket_ = ticket; }

  QQuickTextureFactory* textureFactory() const override {
    MutexLock hold(answer_->mutex);
    return answer_->image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(answer_->image);
  }
  // The picture left the screen before it came: a request still waiting
  // is dropped, and the engine is told this response is over.
  void cancel() override {
    if (ticket_ != 0) thumbs_.cancel(ticket_);
    finish(*answer_, QImage());
  }

 private:
  Thumbs& thumbs_;
  const std::shared_ptr<Answer> answer_;
  Thumbs::Ticket ticket_ = 0;
};

}  // namespace

Thumbs::Thumbs(Source source) : source_(std::move(source)) {
  small_.setMaxCost(kSmallBytes);
  large_.setMaxCost(kLargeBytes);
}

Thumbs::Thumbs(const PhotoLibrary& library, PhotoStore& store)
    : Thumbs([&library, &store](const QString& id, int px, bool fill, Done done) {
        // The library may deliver more than once (a quick picture, then a
        // better one); the first one answers.
        auto once = std::make_shared<std::once_flag>();
        library.preview(id.toStdString(), px, fill, [&store, done, once](PhotoStore::ImagePtr picture) {
          std::call_once(*once, [&] {
            QImage image;
            if (picture) {
              if (const std::optional<std::string> jpeg = store.jpeg(*picture, 0.92)) {
                image.loadFromData(reinterpret_cast<const uchar*>(jpeg->data()), static_cast<int>(jpeg->size()),
                                   "JPEG");
              }
            }
            done(std::move(image));
          });
        });
      }) {}

QString Thumbs::key(const QString& id, int px, bool fill) {
  return id + QLatin1Char('@') + QString::number(px) + (fill ? QStringLiteral("f") : QString());
}

std::optional<QImage> Thumbs::cached(const QString& key) {
  MutexLock hold(mutex_);
  if (const QImage* image = small_.object(key)) return *image;
  if (const QImage* image = large_.object(key)) return *image;
  return std::nullopt;
}

int Thumbs::asks() const {
  MutexLock hold(mutex_);
  return asks_;
}

qsizetype Thumbs::bytes() const {
  MutexLock hold(mutex_);
  return small_.totalCost() + large_.totalCost();
}

Thumbs::Ticket Thumbs::load(const QString& id, int px, bool fill, Done done) {
  if (std::optional<QImage> image = cached(key(id, px, fill))) {
    done(*image);
    return 0;
  }
  Ticket ticket = 0;
  {
    MutexLock hold(mutex_);
    ticket = ++lastTicket_;
    waiting_.push_back({ticket, id, px, fill, std::move(done)});
  }
  run();
  return ticket;
}

void Thumbs::cancel(Ticket ticket) {
  MutexLock hold(mutex_);
  for (auto request = waiting_.begin(); request != waiting_.end(); ++request) {
    if (request->ticket != ticket) continue;
    waiting_.erase(request);
    return;
  }
}

void Thumbs::releaseLarge() {
  MutexLock hold(mutex_);
  large_.clear();
}

std::optional<Thumbs::Request> Thumbs::next() {
  if (running_ >= kRunning || waiting_.empty()) return std::nullopt;
  auto chosen = waiting_.end();
  for (auto request = waiting_.rbegin(); request != waiting_.rend(); ++request) {
    if (request->px <= kSmallPixels) {
      chosen = std::prev(request.base());
      break;
    }
  }
  if (chosen == waiting_.end()) chosen = std::prev(waiting_.end());
  Request taken = std::move(*chosen);
  waiting_.erase(chosen);
  ++running_;
  return taken;
}

void Thumbs::run() {
  for (;;) {
    std::optional<Request> request;
    std::optional<QImage> image;
    {
      MutexLock hold(mutex_);
      request = next();
      if (!request) return;
      // Asked twice while it waited (a tile scrolled away and back): the
      // first answer is kept by now.
      const QString name = key(request->id, request->px, request->fill);
      if (const QImage* held = small_.object(name)) image = *held;
      if (const QImage* held = large_.object(name)) image = *held;
      if (image) {
        --running_;
      } else {
        ++asks_;
      }
    }
    if (image) {
      request->done(std::move(*image));
      continue;
    }
    auto shared = std::make_shared<Request>(std::move(*request));
    source_(shared->id, shared->px, shared->fill,
            [this, shared](QImage picture) { answered(*shared, std::move(picture)); });
  }
}

void Thumbs::answered(const Request& request, QImage image) {
  {
    MutexLock hold(mutex_);
    --running_;
    if (!image.isNull()) {
      // A picture too large for its whole cache is still shown, not kept.
      QCache<QString, QImage>& cache = request.px <= kSmallPixels ? small_ : large_;
      cache.insert(key(request.id, request.px, request.fill), new QImage(image), image.sizeInBytes());
    }
  }
  request.done(std::move(image));
  run();
}

QQuickImageResponse* ThumbProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
  auto* response = new ThumbResponse(thumbs_);
  const QStringList parts = id.split(QLatin1Char('/'));
  bool ok = false;
  const int px = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
  if (!ok || px <= 0 || px > 4096) {
    finish(*response->answer(), {});
    return response;
  }
  (void)requestedSize;  // the size is in the id: the screens ask for what they draw
  // The cut is made on each answer; the cache keeps the picture as the
  // library gave it.
  const std::optional<RoundedPicture::Cut> cut = parts.size() >= 4 ? RoundedPicture::cutOf(parts[3]) : std::nullopt;
  response->setTicket(thumbs_.load(parts[0], px, parts.size() >= 3 && parts[2] == QLatin1String("fill"),
                                   [answer = response->answer(), cut](QImage image) {
                                     finish(*answer, cut ? RoundedPicture::cut(image, *cut) : std::move(image));
                                   }));
  return response;
}

}  // namespace lumenvale
