/*
 * Decodes asset pictures ahead of use and passes each result to one taker. prefetchPicture lists
 * an entry and queues a job that shares it; the entry's stage then decides whether the worker or
 * the taker decodes. Taking a picture removes its entry from the list, but the job's own pointer
 * keeps the entry alive until the work is over. The list and each entry have separate mutexes, and
 * the code does not hold both at once.
 */
#include "ui/picture_prefetch.h"

#include "core/asset_lookup.h"
#include "core/background_worker.h"
#include "ui/picture_cache.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tesk {
namespace {

// One prefetched picture. Whoever moves it out of `waiting` first decodes it: the worker, or the
// GUI thread when it wants the picture before the worker got to it.
struct Prefetch {
    // Stages only move forward. An entry claimed by takePicture stays at Decoding, since the
    // result goes straight to that caller.
    enum class Stage { Waiting, Decoding, Done };

    explicit Prefetch(PictureRequest r) : request(std::move(r)) {}

    const PictureRequest request;
    // Guards stage, image and handOvers; `request` is const and is read without it.
    std::mutex mutex;
    std::condition_variable decoded;
    Stage stage = Stage::Waiting;
    QImage image;
    // Views waiting without blocking, called on the GUI thread once the image is there.
    std::vector<std::pair<QPointer<QObject>, std::function<void(QImage)>>> handOvers;
};

std::mutex& prefetchesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the list only while holding prefetchesMutex().
std::vector<std::shared_ptr<Prefetch>>& prefetches() {
    static std::vector<std::shared_ptr<Prefetch>> list;
    return list;
}

// At most one entry can match, as prefetchPicture refuses a request that is already listed.
std::shared_ptr<Prefetch> removePrefetch(const PictureRequest& request) {
    const std::lock_guard lock(prefetchesMutex());
    auto& list = prefetches();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& entry) { return entry->request == request; });
    if (found == list.end())
        return nullptr;
    std::shared_ptr<Prefetch> entry = std::move(*found);
    list.erase(found);
    return entry;
}

// Claims an entry no one decodes yet for the caller.
bool claim(Prefetch& entry) {
    const std::lock_guard lock(entry.mutex);
    if (entry.stage != Prefetch::Stage::Waiting)
        return false;
    entry.stage = Prefetch::Stage::Decoding;
    return true;
}

void handOver(const std::shared_ptr<Prefetch>& entry) {
    // Without an application object there is no event loop to post to, and the callbacks are
    // dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // QPointer is read on the GUI thread only, where the views live and go.
    QMetaObject::invokeMethod(
        app,
        [entry] {
            // The callbacks are moved out and run without the lock, so one that asks for another
            // picture cannot block on this entry.
            decltype(entry->handOvers) waiting;
            QImage image;
            {
                const std::lock_guard lock(entry->mutex);
                waiting = std::move(entry->handOvers);
                image = entry->image;
            }
            for (auto& [context, done] : waiting) {
                if (context)
                    done(image);
            }
        },
        Qt::QueuedConnection);
}

void decodeOnWorker(const std::shared_ptr<Prefetch>& entry) {
    if (!claim(*entry))
        return;
    // Decoding runs unlocked, so that views can add themselves to handOvers meanwhile.
    QImage image = decodePicture(entry->request);
    bool anyoneWaits = false;
    {
        const std::lock_guard lock(entry->mutex);
        entry->image = std::move(image);
        entry->stage = Prefetch::Stage::Done;
        // Read under the same lock that sets Done: a view either registered before and is counted
        // here, or sees Done and calls back itself.
        anyoneWaits = !entry->handOvers.empty();
    }
    entry->decoded.notify_all();
    if (anyoneWaits)
        handOver(entry);
}

} // namespace

QImage decodePicture(const PictureRequest& request) {
    if (std::optional<QImage> kept = keptPicture(request))
        return *kept;
    QImage image(assetResourcePath(request.assetPath));
    if (image.isNull())
        return {};
    // The box is a limit, not the result's size: a 200 x 100 asset in a box of 60 x 60 becomes 60
    // x 30.
    if (request.box.isValid() && !request.box.isEmpty())
        image = image.scaled(request.box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (request.colour.isValid()) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        // SourceIn keeps the picture's alpha and replaces its colours, so the shape stays and
        // takes the tint. It needs the format with alpha set above.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), request.colour);
    }
    keepPicture(request, image);
    return image;
}

void prefetchPicture(PictureRequest request) {
    std::shared_ptr<Prefetch> entry;
    {
        // Looking and adding share one lock; otherwise two callers could both list the same
        // request.
        const std::lock_guard lock(prefetchesMutex());
        auto& list = prefetches();
        if (std::any_of(list.begin(), list.end(),
                        [&](const auto& known) { return known->request == request; }))
            return;
        entry = std::make_shared<Prefetch>(std::move(request));
        list.push_back(entry);
    }
    runOnBackgroundWorker([entry] { decodeOnWorker(entry); });
}

QImage takePicture(const PictureRequest& request) {
    const std::shared_ptr<Prefetch> entry = removePrefetch(request);
    // When the claim succeeds, the queued job later finds the entry taken and returns without
    // decoding.
    if (!entry || claim(*entry))
        return decodePicture(request);
    std::unique_lock lock(entry->mutex);
    // The predicate covers a worker that finished before the wait began, as well as spurious
    // wake-ups.
    entry->decoded.wait(lock, [&] { return entry->stage == Prefetch::Stage::Done; });
    return entry->image;
}

void takePictureWhenReady(const PictureRequest& request, QObject* context,
                          std::function<void(QImage)> done) {
    const std::shared_ptr<Prefetch> entry = removePrefetch(request);
    if (!entry) {
        // With nothing prefetched, the picture is decoded on the calling thread before this
        // returns.
        done(decodePicture(request));
        return;
    }
    {
        // Not yet started is left to the worker too: decoding it here is what the view must not
        // wait for.
        const std::lock_guard lock(entry->mutex);
        if (entry->stage != Prefetch::Stage::Done) {
            entry->handOvers.emplace_back(context, std::move(done));
            return;
        }
    }
    // The image is not written again after Done, so it is read without the lock.
    done(entry->image);
}

// An entry already taken is no longer listed and gives false, even while the worker is still
// decoding it.
bool pictureBeingDecoded(const PictureRequest& request) {
    std::shared_ptr<Prefetch> entry;
    {
        const std::lock_guard lock(prefetchesMutex());
        for (const auto& known : prefetches()) {
            if (known->request == request)
                entry = known;
        }
    }
    if (!entry)
        return false;
    const std::lock_guard lock(entry->mutex);
    return entry->stage == Prefetch::Stage::Decoding;
}

// Queued and running jobs hold their entries and still finish; a fitted picture they decode goes
// into the picture cache.
void dropPrefetchedPictures() {
    const std::lock_guard lock(prefetchesMutex());
    prefetches().clear();
}

} // namespace tesk
