/*
 * Builds and runs an account card that is either closed, showing a title and value, or open with a
 * form. A subclass constructor fills formLayout() and ends with finishForm(), which is when the
 * first texts are set. An action calls beginBusy(), waits for its result, then asks stillCurrent()
 * with the generation it started at before it touches the card. reset() raises that generation, so
 * a late result of a cancelled action finds itself outdated.
 */
#include "account/screens/change_card.h"

#include "account/screens/password_field.h"
#include "account/user_model.h"
#include "core/async.h"
#include "core/error_message.h"
#include "core/localisation.h"
#include "ui/brand_theme.h"
#include "ui/button_text.h"
#include "ui/dialogs/message_dialog.h"
#include "ui/form_parts.h"
#include "ui/retranslation.h"
#include "ui/tile_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tesk {
namespace {

// The busy animation of the cards' tiles.
constexpr std::chrono::milliseconds kCardAnimation{1000};

// The alpha part is kept: opaque red becomes "#ffff0000", a form style sheets read as alpha, red,
// green, blue.
QString hex(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

QLabel* cardText(int size, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(hex(formTextColour()))
                             .arg(size)
                             .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    return label;
}

} // namespace

// The texts stay empty here because currentValue() and retranslateForm() belong to the subclass,
// which is not yet constructed. finishForm() sets them later.
ChangeCard::ChangeCard(const char* name, QStringList titleKeys, QString descriptionKey,
                       QWidget* parent)
    : QWidget(parent), titleKeys_(std::move(titleKeys)),
      descriptionKey_(std::move(descriptionKey)) {
    setObjectName(QLatin1String(name));
    auto* layout = buildColumnLayout(this, 10, QMargins(16, 12, 16, 16));

    auto* header = new QHBoxLayout;
    title_ = cardText(16, true, this);
    title_->setObjectName(QStringLiteral("cardTitle"));
    header->addWidget(title_, 1);
    headerButton_ = new QPushButton(this);
    headerButton_->setObjectName(QStringLiteral("cardHeaderButton"));
    headerButton_->setFlat(true);
    headerButton_->setCursor(Qt::PointingHandCursor);
    headerButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: "
                                                "14px; font-weight: bold; padding: 4px; }")
                                     .arg(hex(currentBrandTheme().accent())));
    connect(headerButton_, &QPushButton::clicked, this, [this] { toggleEditing(); });
    header->addWidget(headerButton_);
    layout->addLayout(header);

    value_ = cardText(14, false, this);
    value_->setObjectName(QStringLiteral("cardValue"));
    layout->addWidget(value_);

    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("cardForm"));
    buildColumnLayout(form_, 10);
    form_->hide();
    layout->addWidget(form_);

    description_ = cardText(12, false, this);
    description_->setObjectName(QStringLiteral("cardDescription"));
    layout->addWidget(description_);

    // A changed user record refreshes only the value label, so text typed into an open form stays.
    // With `this` as context the connection ends with the card.
    connect(userModelOf(this), &UserModel::changed, this, [this] { refreshValue(); });
}

// Belongs at the end of the subclass constructor: retranslate() calls virtual methods that may use
// the form's inputs.
void ChangeCard::finishForm() {
    retranslate();
}

ChangeCard::~ChangeCard() = default;

// The cast relies on the constructor having given form_ a column layout through
// buildColumnLayout().
QVBoxLayout* ChangeCard::formLayout() const {
    return static_cast<QVBoxLayout*>(form_->layout());
}

// The header text depends on editing_, so callers set that flag first.
void ChangeCard::retranslate() {
    title_->setText(translateFirst(titleKeys_));
    description_->setText(translate(descriptionKey_));
    headerButton_->setText(literalButtonText(
        translate(editing_ ? QStringLiteral("cancel") : QStringLiteral("update"))));
    refreshValue();
    retranslateForm();
}

void ChangeCard::refreshValue() {
    value_->setText(currentValue());
}

void ChangeCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (isLanguageChange(event))
        retranslate();
}

void ChangeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, currentBrandTheme().palette().card);
}

// Closing goes through reset(), so "cancel" also drops the typed input and outdates a running
// action.
void ChangeCard::toggleEditing() {
    if (editing_) {
        reset();
        return;
    }
    editing_ = true;
    form_->show();
    retranslate();
    // Focus waits for the event loop to come round. The user may have cancelled by then, so
    // editing_ is checked again.
    QPointer<ChangeCard> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->editing_)
            self->firstInput()->setFocus();
    });
}

void ChangeCard::reset() {
    // An action begun at generation 2 finds 3 after this line and leaves the card alone. Otherwise
    // its late end could clear the busy state of a newer action.
    ++generation_;
    busy_ = false;
    for (TileController* animation : std::as_const(animations_))
        animation->setBusy(false);
    clearForm();
    editing_ = false;
    form_->hide();
    retranslate();
}

// The card owns the controller, and the list lets reset() stop its animation whichever action
// started it.
TileController* ChangeCard::addAnimation() {
    auto* animation = new TileController(this, kCardAnimation);
    animations_.append(animation);
    return animation;
}

// `key` serves as both object name and translation key. The tile gets form_ as parent, but adding
// it to the layout is left to the caller.
TileButton* ChangeCard::buildActionTile(const QString& key, TileController* animation,
                                        std::function<void()> action) {
    TileButtonFields fields;
    fields.onTap = std::move(action);
    fields.controller = animation;
    fields.fontSize = 16;
    auto* tile = new TileButton(std::move(fields), form_);
    fitTileToColumn(tile);
    tile->setObjectName(key);
    showTranslated(tile, [tile, key] { tile->setLabel(translate(key)); });
    return tile;
}

PasswordField* ChangeCard::buildPasswordField(const QString& placeholderKey) {
    return new PasswordField(placeholderKey, form_);
}

// One flag covers the whole card, so two tiles cannot run at once. On false another action holds
// the busy state, and the caller must not end it.
bool ChangeCard::beginBusy(TileController* animation) {
    if (busy_)
        return false;
    busy_ = true;
    animation->setBusy(true);
    return true;
}

void ChangeCard::endBusy(TileController* animation) {
    busy_ = false;
    animation->setBusy(false);
}

// Call this after beginBusy() and before the first wait, since the generation is taken now. The
// callback uses `animation` only while the card, its owner, still exists.
BusyGuard ChangeCard::busyUntilDone(TileController* animation) {
    QPointer<ChangeCard> self(this);
    const int generation = generation_;
    return BusyGuard([self, generation, animation] {
        if (stillCurrent(self, generation))
            self->endBusy(animation);
    });
}

// The pointer is tested first because it turns null once the card is destroyed.
bool ChangeCard::stillCurrent(const QPointer<ChangeCard>& card, int generation) {
    return card && card->generation_ == generation;
}

// endBusy() runs without a generation check, so a caller that has waited asks stillCurrent()
// first. No member is used after the dialog's wait, so the card may close while it is open.
QCoro::Task<> ChangeCard::showCardFailure(std::exception_ptr error, QStringList titleKeys,
                                          TileController* animation, bool mapOverLimit) {
    endBusy(animation);
    QString message = errorMessageOf(error).value_or(QString());
    if (mapOverLimit && message == QLatin1String("over limit"))
        message = translate(QStringLiteral("code_over_limit"));
    co_await showFormFailure(titleKeys, message);
}

void ChangeCard::showCardSuccess(QStringList titleKeys, QStringList messageKeys) {
    // The keys are captured by copy because the dialog can outlive this call, which does not wait
    // for it.
    std::function<void(MessageDialogFields&)> fill = [titleKeys,
                                                      messageKeys](MessageDialogFields& texts) {
        texts.title = translateFirst(titleKeys);
        texts.message = translateFirst(messageKeys);
    };
    detach(showFormSuccess("cardSuccessDialog", std::move(fill)));
}

} // namespace tesk
