/*
 * Builds the nodes model with the services it needs and registers it, together with small adapters
 * that let other parts use it through narrow interfaces. The adapters hold no data of their own:
 * they forward to the shared nodes model and country state, which they keep alive. wireNodes
 * checks each registration separately, so parts registered earlier stay and only the gaps are
 * filled.
 */
#include "app/node_wiring.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/host_lists.h"
#include "api/remote_content.h"
#include "app/main_window.h"
#include "app/route_screens.h"
#include "app/tray_controller.h"
#include "connection/app_context.h"
#include "connection/country_source.h"
#include "connection/country_state.h"
#include "connection/native_binding.h"
#include "connection/node_list_access.h"
#include "connection/node_session.h"
#include "connection/nodes_model.h"
#include "connection/screens/node_dialogs.h"
#include "connection/screens/nodes_page.h"
#include "core/async.h"
#include "core/secure_store.h"
#include "core/service_registry.h"

#include <memory>

namespace tesk {
namespace {

// The country the node list asks for, from the country state.
class CountryStateSource : public CountrySource {
public:
    explicit CountryStateSource(std::shared_ptr<CountryState> country)
        : country_(std::move(country)) {}
    QString countryCode() const override { return country_->countryCode(); }
    bool isAutomatic() const override { return country_->isAutomatic(); }
    QString detectedCountryCode() const override { return country_->detectedCountryCode(); }
    QCoro::Task<> detectCountry() override { return country_->detectCountry(); }

private:
    std::shared_ptr<CountryState> country_;
};

class NodesModelAccess : public NodeListAccess {
public:
    explicit NodesModelAccess(std::shared_ptr<NodesModel> model) : model_(std::move(model)) {}
    bool hasNodes() const override { return model_->hasNodes(); }
    void revalidateSelection() override {
        // The interface returns nothing to wait for, so the check runs detached and the caller
        // goes on before it has finished.
        detach(model_->revalidateSelection(/*probe=*/true, /*clearWhenEmpty=*/true));
    }
    QCoro::Task<> loadNodes(bool force) override { return model_->loadNodes(std::nullopt, force); }
    std::optional<Json> selectedNode() const override { return model_->selectedNodeJson(); }
    QString selectedRegion() const override {
        // Nothing selected gives an empty region, so callers need no separate test for a
        // selection.
        const auto& selection = model_->selection();
        return selection ? selection->region : QString();
    }
    TranslationTable regionNames() const override { return model_->regionNames(); }

private:
    std::shared_ptr<NodesModel> model_;
};

// Joins two owners behind one interface: region names are loaded by the nodes model, while a
// detected country is handed to the country state.
class CountryAndRegionNames : public CountryAndRegions {
public:
    CountryAndRegionNames(std::shared_ptr<CountryState> country, std::shared_ptr<NodesModel> nodes)
        : country_(std::move(country)), nodes_(std::move(nodes)) {}
    QCoro::Task<> loadRegionNames(QString language) override {
        return nodes_->loadRegionNames(false, std::move(language));
    }
    void takeDetectedCountry(QString code) override { country_->takeDetectedCountry(code); }

private:
    std::shared_ptr<CountryState> country_;
    std::shared_ptr<NodesModel> nodes_;
};

void refreshTrayMenu() {
    // The window is null before start-up creates it and its tray is null before setUpShell; in
    // both cases there is no menu to refresh yet.
    if (MainWindow* window = mainWindow(); window && window->tray())
        window->tray()->updateMenu();
}

} // namespace

void wireNodes() {
    auto country = registry().get<CountryState>();
    auto nodes = registry().get<NodesModel>();
    if (!nodes) {
        NodesModelServices services;
        services.client = hostLayerClient();
        // Registered with the services; the model cannot be without it.
        services.context = registry().get<AppContext>();
        // Leaves before anything is registered, so a later call, made once the context exists, can
        // still do the whole wiring.
        if (!services.context)
            return;
        services.store = registry().get<SecureStore>();
        services.session = std::make_shared<UserModelSession>(userModelOf());
        // The country state is optional here: the model is created without it, and the source is
        // filled in only when there is one.
        if (country)
            services.country = std::make_shared<CountryStateSource>(country);
        // The dialogs get the tray refresh as a callback, so they need to know neither the window
        // nor the tray.
        services.screens = std::make_shared<NodeDialogs>(refreshTrayMenu);
        nodes = std::make_shared<NodesModel>(std::move(services));
        registry().replaceSingleton(nodes);
    }
    // The core's word that the node stopped answering reaches the connection's listeners.
    if (!registry().isRegistered<NodeHealthWatch>()) {
        // Tested again because a nodes model registered beforehand skips the block above, and with
        // it the check for a context.
        if (auto context = registry().get<AppContext>()) {
            auto watch = std::make_shared<NodeHealthWatch>(*context);
            QObject::connect(watch.get(), &NodeHealthWatch::nodeHealthChanged, context.get(),
                             &AppContext::setNodeReportedFailing);
            // The registry's reference keeps the watch alive after this block; without it the
            // watch would be destroyed here and its connection would go with it.
            registry().replaceSingleton(watch);
        }
    }
    if (!registry().isRegistered<NodeListAccess>())
        registry().replaceSingleton<NodeListAccess>(std::make_shared<NodesModelAccess>(nodes));
    // Needs the country state as well as the model, so without one this interface stays
    // unregistered while the node list above still works.
    if (country && !registry().isRegistered<CountryAndRegions>())
        registry().replaceSingleton<CountryAndRegions>(
            std::make_shared<CountryAndRegionNames>(country, nodes));
}

} // namespace tesk
