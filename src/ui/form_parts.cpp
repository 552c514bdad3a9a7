/*
 * Builds the widgets the account forms are made of and runs the steps they share, such as
 * refreshing the configuration, reporting an event and showing how a flow ended. Colours are read
 * from the current brand theme when a part is built or restyled, whereas the texts of labels and
 * links are registered to be read again when the language changes. The page is made first, from
 * the scaffold fields, and the form's column is put into its scroll area afterwards.
 */
#include "ui/form_parts.h"

#include "account/access_facts.h"
#include "account/account_peers.h"
#include "api/remote_config.h"
#include "core/asset_lookup.h"
#include "core/async.h"
#include "core/localisation.h"
#include "core/reporting.h"
#include "core/service_registry.h"
#include "ui/async_asset_image.h"
#include "ui/brand_theme.h"
#include "ui/button_text.h"
#include "ui/dialogs/dialog_host.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/retranslation.h"
#include "ui/snack_bar.h"
#include "ui/tile_button.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tesk {
namespace {

const QColor kFailureRed = QColor::fromRgba(0xFFF44336);

// HexArgb keeps the alpha: 0x26FFFFFF becomes #26ffffff, where the plain name would be #ffffff and
// draw the colour opaque.
QString hex(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

} // namespace

// The base class goes first, so links and selection in the label keep working. A click counts only
// when the left button is let go inside the label, so dragging off it cancels.
void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

PageScaffoldFields formScaffoldFields() {
    PageScaffoldFields fields;
    QScrollArea* scroll = transparentPageScroll(QStringLiteral(
        "QScrollBar:vertical { width: 4px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: #809E9E9E; border-radius: 2px; min-height: "
        "24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    scroll->setObjectName(QStringLiteral("formScroll"));
    fields.pageBody = scroll;
    fields.titleText = QString();
    return fields;
}

void setFormColumn(PageScaffold* page, QWidget* column) {
    // The cast is unchecked: the page must have been made with formScaffoldFields, whose body is a
    // QScrollArea. setWidget takes ownership of the column, deletes one set earlier and turns the
    // new one's background fill on, which is why the fill is switched off only afterwards.
    static_cast<QScrollArea*>(page->pageBody())->setWidget(column);
    // The area fills its widget's background; the page's own shows through instead.
    column->setAutoFillBackground(false);
}

QWidget* buildFormLogo(int height, QWidget* parent) {
    AsyncAssetImageOptions options;
    options.height = height;
    auto* logo = new AsyncAssetImage(assetPathFuture(resolveAppIconAsset(QStringLiteral(
                                         "assets/images/alias/{{source}}/logo{{lang}}.png"))),
                                     options, parent);
    logo->setObjectName(QStringLiteral("formLogo"));
    return logo;
}

QColor formTextColour() {
    return currentBrandTheme().textColour();
}

// Keys are tried from the most specific to the plainest. For "pass_set" these are
// placeholder_email_or_phone_pass_set, placeholder_email_or_phone and placeholder_email; for
// "register" the base is already placeholder_email, so only placeholder_email_register comes
// before it.
QString emailPlaceholder(const QString& type) {
    const QString base =
        QStringLiteral("placeholder_email") +
        (type == QLatin1String("pass_set") ? QStringLiteral("_or_phone") : QString());
    return translateFirst({base + u'_' + type, base, QStringLiteral("placeholder_email")},
                          QString());
}

QString phonePlaceholder(const QString& type) {
    return translateFirst(
        {QStringLiteral("placeholder_phone_") + type, QStringLiteral("placeholder_phone")},
        QString());
}

QVBoxLayout* buildColumnLayout(QWidget* widget, int spacing, QMargins margins) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* buildFormColumn(const char* name, int spacing) {
    auto* column = new QWidget;
    column->setObjectName(QLatin1String(name));
    column->setAttribute(Qt::WA_TranslucentBackground);
    buildColumnLayout(column, spacing, QMargins(30, 0, 30, 30));
    return column;
}

// Colours are taken from the brand at the time of the call, so a field must be styled again to
// follow a changed theme.
void styleFormField(QLineEdit* edit) {
    const BrandTheme& brand = currentBrandTheme();
    const QColor text = brand.isSecondBrand() ? QColor(Qt::black) : QColor(Qt::white);
    QColor placeholder = text;
    placeholder.setAlphaF(0.45);
    edit->setFixedHeight(48);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid "
                                       "%3; border-radius: 8px; padding: 0 12px; font-size: 16px; "
                                       "lineedit-password-character: 8226; }"
                                       "QLineEdit:focus { border: 1px solid %4; }")
                            .arg(hex(brand.palette().card), hex(text),
                                 hex(brand.isSecondBrand() ? QColor::fromRgba(0x1F000000)
                                                           : QColor::fromRgba(0x26FFFFFF)),
                                 hex(brand.accent())));
    // The style sheet sets no placeholder colour, so the palette carries it: the text colour at 45
    // percent opacity.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Text, text);
    edit->setPalette(palette);
}

QLabel* buildFormLabel(std::function<QString()> text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(hex(formTextColour())));
    showTranslated(label, [label, text] { label->setText(text()); });
    return label;
}

QLabel* buildFormTitle(std::function<QString()> text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: bold;")
                             .arg(hex(formTextColour())));
    showTranslated(label, [label, text] { label->setText(text()); });
    return label;
}

QLabel* buildFormLink(std::function<QString()> text, std::function<void()> onLink,
                      QWidget* parent) {
    auto* link = new QLabel(parent);
    link->setObjectName(QStringLiteral("formLink"));
    link->setCursor(Qt::PointingHandCursor);
    link->setTextFormat(Qt::RichText);
    link->setStyleSheet(QStringLiteral("font-size: 15px;"));
    const QString accent = hex(currentBrandTheme().accent());
    // The text is escaped because the label shows rich text: an ampersand or angle bracket in a
    // translation appears as written. Passing both values to one arg call keeps a %1 inside the
    // translation from being replaced. The target # leads nowhere; it is there so that a click
    // emits linkActivated.
    showTranslated(link, [link, text, accent] {
        link->setText(QStringLiteral("<a href=\"#\" style=\"color: %1;\">%2</a>")
                          .arg(accent, text().toHtmlEscaped()));
    });
    QObject::connect(link, &QLabel::linkActivated, link, [onLink](const QString&) {
        if (onLink)
            onLink();
    });
    return link;
}

QWidget* buildLinkRow(const QString& leadKey, const QString& linkKey, std::function<void()> onLink,
                      QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* lead = new QLabel(row);
    lead->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(hex(formTextColour())));
    showTranslation(lead, leadKey);
    QLabel* link = buildFormLink([linkKey] { return translate(linkKey); }, std::move(onLink), row);
    layout->addStretch();
    layout->addWidget(lead);
    layout->addWidget(link);
    layout->addStretch();
    return row;
}

void fitTileToColumn(TileButton* tile) {
    // The tile draws itself no wider than it is given; a column narrower than its full width
    // must not grow past the window for it.
    tile->setMinimumWidth(50);
}

TileButton* buildSubmitTile(std::function<void()> onTap, TileController* controller,
                            QWidget* parent) {
    TileButtonFields fields;
    fields.onTap = std::move(onTap);
    fields.controller = controller;
    auto* tile = new TileButton(std::move(fields), parent);
    fitTileToColumn(tile);
    return tile;
}

IconButton* buildCopyButton(QLineEdit* source, QWidget* parent) {
    auto* button = new IconButton(icons::kContentCopy, 22, formTextColour(), parent);
    button->setObjectName(QStringLiteral("copyButton"));
    // The button may outlive the field; the QPointer then turns null and a click does nothing.
    QPointer<QLineEdit> field(source);
    QObject::connect(button, &IconButton::clicked, button, [field, button] {
        if (!field)
            return;
        QApplication::clipboard()->setText(field->text());
        showSnackBar(button, translate(QStringLiteral("clipboard_copied"), std::nullopt,
                                       {{QStringLiteral("text"), QString()}}));
    });
    return button;
}

QWidget* buildTextSeparator(const QString& key, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    QColor lineColour = formTextColour();
    lineColour.setAlphaF(0.3);
    auto line = [&] {
        auto* frame = new QFrame(row);
        frame->setFixedHeight(1);
        frame->setStyleSheet(QStringLiteral("background: %1;").arg(hex(lineColour)));
        return frame;
    };
    auto* label = new QLabel(row);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(hex(formTextColour())));
    showTranslation(label, key);
    // Both lines get the same stretch factor, so the label keeps its own width and sits in the
    // middle.
    layout->addWidget(line(), 1);
    layout->addWidget(label);
    layout->addWidget(line(), 1);
    return row;
}

// Errors end here, so a failed refresh never throws into the flow that awaits this.
QCoro::Task<> refreshFormConfig() {
    ConfigRefreshOptions options;
    options.maxAge = std::chrono::seconds(60);
    try {
        (void)co_await refreshRemoteConfig(std::move(options));
    } catch (...) {
        // The form goes on with the configuration it has.
    }
}

// QCoro tasks start when called, so the refresh is already under way when the accesses are
// requested, and the two overlap. The token is taken by value, since the coroutine can outlive the
// caller's string.
QCoro::Task<> settleNewSession(QString token) {
    QCoro::Task<> config = refreshFormConfig();
    std::optional<QCoro::Task<>> accesses;
    auto store = registry().get<StoreAccounts>();
    // Without a store or an access model the optional stays empty and only the configuration is
    // waited for.
    if (AccessListModel* accessModel = store ? store->accessModel() : nullptr)
        accesses.emplace(userModelOf()->loadAccesses(accessModel, token));
    // A refresh error does not surface at this await, so the accesses are still waited for; an
    // error of theirs goes on to the caller.
    co_await std::move(config);
    if (accesses)
        co_await std::move(*accesses);
}

// Sent in the background: the caller does not wait for it, and without an analytics service
// nothing is reported.
void recordAccountMethod(const QString& event, const QString& method) {
    if (auto analytics = registry().get<AnalyticsService>())
        detach(analytics->logEvent(event, Json{{"method", toStd(method)}}));
}

// Not a coroutine itself: it passes on the task of the list version, with a list of one key.
QCoro::Task<> showFormFailure(QString titleKey, QString message) {
    return showFormFailure(QStringList{titleKey}, message);
}

// The title is looked up by its keys and can follow the language, while the message is shown as
// given.
QCoro::Task<> showFormFailure(QStringList titleKeys, QString message) {
    MessageDialogFields fields;
    fields.message = message;
    fields.titleColor = kFailureRed;
    fields.picture = currentBrandTheme().buildFailurePicture();
    if (!titleKeys.isEmpty()) {
        setTranslatedTexts(fields, [titleKeys](MessageDialogFields& texts) {
            texts.title = translateFirst(titleKeys);
        });
    }
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QStringLiteral("formFailureDialog"));
    (void)co_await showDialog(dialog);
}

// The name is used before the first suspension, so the pointer need only be valid during the call;
// `fill` is moved into the text callback and can run later.
QCoro::Task<> showFormSuccess(const char* name, std::function<void(MessageDialogFields&)> fill,
                              QWidget* picture) {
    MessageDialogFields fields;
    fields.picture = picture;
    setTranslatedTexts(fields, std::move(fill));
    auto* dialog = new MessageDialog(std::move(fields));
    dialog->setObjectName(QLatin1String(name));
    (void)co_await showDialog(dialog);
}

// Sets the button for one countdown value, so it must be called again whenever the count or the
// language changes. A countdown of 30 gives "30" followed by the unit and a disabled button; 0 or
// less enables it.
void showResendState(QPushButton* button, int countdown) {
    const bool enabled = countdown < 1;
    button->setEnabled(enabled);
    button->setText(literalButtonText(enabled ? translate(QStringLiteral("code_resend"))
                                              : QString::number(countdown) +
                                                    translate(QStringLiteral("second_unit"))));
    const BrandTheme& brand = currentBrandTheme();
    // The one rule in the sheet covers the disabled state too, so the waiting text keeps this
    // colour instead of a greyed one.
    const QColor colour = enabled                 ? brand.accent()
                          : brand.isSecondBrand() ? QColor(Qt::black)
                                                  : QColor(Qt::white);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: "
                                         "14px; font-weight: bold; padding: 4px; }")
                              .arg(hex(colour)));
}

} // namespace tesk
