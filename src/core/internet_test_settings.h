#pragma once

#include <QStringList>

namespace tesk {

// The internet-test settings of the remote configuration; before the first configuration no
// addresses, off, and no disconnect on failure.
struct InternetTestSettings {
    QStringList domains;
    bool enabled = false;
    bool disconnectOnFailure = false;
};
InternetTestSettings& internetTestSettings();

} // namespace tesk
