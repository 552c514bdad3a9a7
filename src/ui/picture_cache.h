#pragma once

#include "ui/picture_prefetch.h"

#include <QImage>
#include <QString>

#include <optional>

namespace tesk {

// Asset pictures fitted to the size a view shows them at, kept so that they are decoded and
// scaled once: in memory for this process (every titled page shows the same logo), and on disk
// for the next start. The disk copy is named after the asset's bytes and the fit, so a changed
// asset or another size is another file. Safe on any thread.
//
// Pictures shown at their own size are not kept: decoding them is all the work a copy would save.

// The folder of the disk copies; none (the default) keeps pictures in memory only.
void setPictureCacheFolder(const QString& folder);

// The fitted picture when one was kept, from memory or from the disk.
std::optional<QImage> keptPicture(const PictureRequest& request);

// Keeps a fitted picture; the disk copy is written on the background worker.
void keepPicture(const PictureRequest& request, const QImage& image);

// Forgets the pictures kept in memory (tests).
void forgetKeptPictures();

} // namespace tesk
