#pragma once

#include "core/json.h"
#include "core/localisation.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

// What the account, the tunnel operations, the launch and the tray ask of the node list. The
// nodes model implements it.
class NodeListAccess {
public:
    virtual ~NodeListAccess();
    // Whether the node list holds nodes.
    virtual bool hasNodes() const = 0;
    // Checks the selection again (probe on, clearing a vanished node); started without waiting.
    virtual void revalidateSelection() = 0;
    // Reloads the node list, forced or when stale; completes when loaded.
    virtual QCoro::Task<> loadNodes(bool force) = 0;
    // The node the user selected, as its JSON record; none without a selection.
    virtual std::optional<Json> selectedNode() const = 0;
    // The region code of the selection ("" without one) and the region names per language.
    virtual QString selectedRegion() const = 0;
    virtual TranslationTable regionNames() const = 0;
};

} // namespace tesk
