#pragma once

#include "api/image_cache.h"
#include "core/service_registry.h"

#include "support/fake_web_contents.h"

#include <QTemporaryDir>

namespace tesk::test {

// A service answering the sample records' pictures, and an image cache in a folder of its own
// registered for as long as this lives.
struct PictureService {
    FakeService service;
    QTemporaryDir folder;

    bool start() {
        if (!service.start() || !folder.isValid())
            return false;
        answerWebContentPictures(service);
        registry().replaceSingleton(std::make_shared<ImageCache>(folder.path()));
        return true;
    }
    // Where the pictures are: the service's address + "/proxy/web-content/".
    QString pictureBase() const {
        return service.baseUrl() + QStringLiteral("/proxy/web-content/");
    }
    ~PictureService() { registry().replaceSingleton<ImageCache>(nullptr); }
};

} // namespace tesk::test
