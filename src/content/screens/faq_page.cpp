/*
 * Lists the questions of the current language by category and builds the whole column anew from
 * the locale model whenever something changes. The two coroutines set a flag and call rebuild;
 * loaded contents, applied configuration and translation lead there too. Whether an entry is open
 * is kept in the model's JSON, not in the tiles, because a rebuild discards them: a click passes
 * through expandedChanged to storeExpanded, and the next rebuild reads it back.
 */
#include "content/screens/faq_page.h"

#include "api/remote_config.h"
#include "content/faq_expansion.h"
#include "content/locale_contents.h"
#include "content/screens/faq_entry_tile.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/localisation.h"
#include "core/remote_switches.h"
#include "ui/app_theme.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/button_text.h"
#include "ui/html_content_view.h"
#include "ui/layout_items.h"
#include "ui/link_opening.h"
#include "ui/retranslation.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tesk {
namespace {

constexpr int kButtonMinimumHeight = 35;

// Runs before the page itself is constructed, as its result is the argument of the base class
// constructor.
PageScaffoldFields faqFields(QWidget* body) {
    PageScaffoldFields fields;
    fields.pageBody = body;
    fields.titleKey = QStringLiteral("faq_title");
    return fields;
}

QScrollArea* scrollBody() {
    QScrollArea* area = transparentPageScroll();
    area->setObjectName(QStringLiteral("faqScroll"));
    return area;
}

StyledButton* textButton(const QString& name, const QString& text) {
    ButtonStyle style = textButtonStyle(currentBrandTheme());
    style.minimumHeight = kButtonMinimumHeight;
    auto* button = new StyledButton(literalButtonText(text), style);
    button->setObjectName(name);
    return button;
}

QWidget* divider() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("faqDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
    return line;
}

} // namespace

FaqPage::FaqPage(FaqRouteArgs args, QWidget* parent)
    : PageScaffold(faqFields(scrollBody()), parent), args_(std::move(args)) {
    setObjectName(QStringLiteral("faqPage"));
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("faqColumn"));
    column_->setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(5, 10, 5, 10);
    layout_->setSpacing(0);
    // This comes before the fill is switched off below, because setWidget turns the column's
    // automatic background on.
    static_cast<QScrollArea*>(pageBody())->setWidget(column_);
    // The area fills its widget's background; the page's own shows through instead.
    column_->setAutoFillBackground(false);
    // The scaffold was constructed while the scroll area was still empty, hence the second scan
    // once the column is inside.
    rescanScrollAreas();

    connect(&localeContentsNotifier(), &LocaleContentsNotifier::loaded, this,
            [this] { rebuild(); });
    // The "more" button opens the configured link as it stands.
    connect(&remoteConfigNotifier(), &RemoteConfigNotifier::applied, this, [this] { rebuild(); });
    // Both coroutines get a guarded pointer, since the page may be closed while they wait.
    detach(checkMoreLink(QPointer<FaqPage>(this)));
    detach(load(QPointer<FaqPage>(this), false));
    showTranslated(this, [this] { rebuild(); });
}

QList<FaqEntryTile*> FaqPage::entryTiles() const {
    return column_->findChildren<FaqEntryTile*>();
}

QCoro::Task<> FaqPage::load(QPointer<FaqPage> self, bool force) {
    if (!self)
        co_return;
    // Raised before the rebuild, so the progress bar stands in the column during the wait.
    self->loading_ = true;
    self->rebuild();
    LocaleModel* model = localeModelOf(self);
    co_await model->loadFaq(force);
    // Nothing of the page may be touched after the wait until this check has passed.
    if (!self)
        co_return;
    // The language is read after the wait, so the marks go to the one current now. The reference
    // reaches into the model, which lets the rebuild below see them; a language without data gets
    // an empty value here.
    Json& categories = model->faqByLanguage[toStd(model->languageCode())];
    markExpandedFaqEntries(categories, self->args_.title, self->args_.contain);
    self->loading_ = false;
    self->rebuild();
}

QCoro::Task<> FaqPage::checkMoreLink(QPointer<FaqPage> self) {
    const bool opens = co_await canOpenConfiguredLink("faq_link");
    // A refusal leaves the button hidden. The constructor asks once, and the flag is not lowered
    // again.
    if (!self || !opens)
        co_return;
    self->moreLinkOpens_ = true;
    self->rebuild();
}

void FaqPage::storeExpanded(const QString& category, int index, bool expanded) {
    LocaleModel* model = localeModelOf(this);
    Json& categories = model->faqByLanguage[toStd(model->languageCode())];
    Json& list = categories[toStd(category)];
    // The index dates from the rebuild that made the tile, and the list may have been replaced
    // since. With three entries left, index 3 is ignored.
    if (list.is_array() && index < int(list.size()) && list[index].is_object())
        list[index]["expanded"] = expanded;
}

void FaqPage::addLoadBlock(bool empty) {
    // While loading, the bar stands alone: the link button, the empty message and the refresh
    // button wait for the rebuild that follows.
    if (loading_) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("faqProgress"));
        // An equal minimum and maximum make Qt show a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(4);
        layout_->addWidget(progress);
        return;
    }
    // Read at each rebuild and captured by value below, so newly applied configuration reaches the
    // button through a new one.
    const QString link = remoteConfigValue("faq_link").value_or(QString());
    const QString more = translate(QStringLiteral("faq_more"));
    if (moreLinkOpens_ && !more.isEmpty()) {
        StyledButton* button = textButton(QStringLiteral("faqMoreButton"), more);
        connect(button, &QPushButton::clicked, button, [link] {
            OpenLinkOptions options;
            options.eventName = QStringLiteral("launch_url_faq_more");
            detach(openLinkOrRoute(link, std::move(options)));
        });
        layout_->addWidget(button, 0, Qt::AlignRight | Qt::AlignTop);
    }
    if (!empty)
        return;
    auto* label = new QLabel(translate(QStringLiteral("empty_content")));
    label->setObjectName(QStringLiteral("faqEmpty"));
    // Translations come with the remote texts too.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout_->addWidget(label);
    layout_->addSpacing(20);
    StyledButton* refresh =
        textButton(QStringLiteral("faqRefreshButton"), translate(QStringLiteral("refresh")));
    // Passes true to force the load, unlike the one at construction.
    connect(refresh, &QPushButton::clicked, this,
            [this] { detach(load(QPointer<FaqPage>(this), true)); });
    layout_->addWidget(refresh, 0, Qt::AlignHCenter);
}

void FaqPage::rebuild() {
    deleteLayoutItemsLater(layout_);
    // Fetched before the load block, which needs to know whether there is anything to list.
    const Json categories = localeModelOf(this)->currentFaqCategories();
    addLoadBlock(categories.empty());

    HtmlTextStyle heading;
    heading.fontPixelSize = 20;
    heading.colour = currentAppTheme().primary;
    heading.alignment = Qt::AlignHCenter;
    for (auto it = categories.begin(); it != categories.end(); ++it) {
        // The name is shown by an HTML view and is therefore escaped below, so a category such as
        // "Q&A" appears letter for letter.
        const QString category = fromStd(it.key());
        auto* name =
            new HtmlContentView(category.toHtmlEscaped(), {{QStringLiteral("body"), heading}});
        name->setObjectName(QStringLiteral("faqCategory"));
        layout_->addWidget(name);
        layout_->addSpacing(10);
        // A category whose value is not a list keeps its heading but gets no tiles.
        if (it->is_array()) {
            for (int index = 0; index < int(it->size()); ++index) {
                layout_->addWidget(divider());
                auto* tile = new FaqEntryTile((*it)[index]);
                // Category and index are captured by value; together they are the entry's place in
                // the model.
                connect(tile, &FaqEntryTile::expandedChanged, this,
                        [this, category, index](bool expanded) {
                            storeExpanded(category, index, expanded);
                        });
                layout_->addWidget(tile);
            }
        }
        layout_->addSpacing(20);
    }
    // Takes the leftover height, which keeps a short list at the top.
    layout_->addStretch(1);
}

} // namespace tesk
