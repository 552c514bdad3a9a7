#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

namespace tesk {

// An asset picture as a view shows it: fitted into `box` device pixels keeping its proportions
// (an empty box: its own size), tinted with `colour` when that is valid.
struct PictureRequest {
    QString assetPath;
    QSize box;
    QColor colour;

    bool operator==(const PictureRequest& other) const = default;
};

// Loads, fits and tints, or takes a fitted picture decoded before from the picture cache
// (ui/picture_cache.h); safe on any thread. A null image when the asset is missing or unreadable.
QImage decodePicture(const PictureRequest& request);

// Decodes the picture on the background worker (core/background_worker.h), after what was
// given to it before, so that the first view that wants it does not decode it on the GUI thread.
// Asking again before the picture is taken starts nothing.
void prefetchPicture(PictureRequest request);

// The picture: the prefetched one (waiting for its worker when it is under way, decoding it here
// when the worker has not started it), else decoded here. A prefetched picture is handed out once.
QImage takePicture(const PictureRequest& request);

// The same without waiting, on the GUI thread: `done` runs at once unless the picture was
// prefetched and the worker has not finished it, then once it has, and never when `context` has
// gone by then.
void takePictureWhenReady(const PictureRequest& request, QObject* context,
                          std::function<void(QImage)> done);

// Whether a worker is decoding the picture right now (for tests).
bool pictureBeingDecoded(const PictureRequest& request);

// Lets go of prefetched pictures no view took (a device pixel ratio that changed, a screen never
// shown), so that they do not stay in memory.
void dropPrefetchedPictures();

} // namespace tesk
