/*
 * Shows two buttons side by side: one switches between the plan's end and the data left, the other
 * shows the points and leads to the share route. recompute copies the user model's figures into
 * members, picks the plan button's face and starts or stops the watch timer. showFaces then writes
 * those members into the widgets; presses, timer steps and changes of brand, language or focus
 * also go through it, so texts and colours are set in one place.
 */
#include "store/screens/account_plan_card.h"

#include "account/user_model.h"
#include "core/localisation.h"
#include "core/service_registry.h"
#include "ui/brand_theme.h"
#include "ui/button_style.h"
#include "ui/icons.h"
#include "ui/navigation.h"
#include "ui/retranslation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace tesk {
namespace {

constexpr int kIconPixels = 24;
constexpr int kLabelPixels = 10;
constexpr int kValuePixels = 12;
constexpr std::chrono::milliseconds kLastHour = 1h;

QLabel* faceText(const char* name, int pixels, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Lets a press on the text reach the button underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would draw in the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

// Works through the WindowText role that faceText gives its labels; a label drawing in another
// role would not change colour.
void paintText(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

ButtonStyle accountCardStyle(const BrandTheme& brand) {
    ButtonStyle style = cardButtonStyle(brand);
    style.minimumHeight = 60;
    return style;
}

// The end written as its date, with the time of day smaller behind it.
QString endText(const QDateTime& end) {
    // Each arg fills the lowest marker still open, so the order matters: an end on 9 March 2025 at
    // 18:05 reads "2025/03/09" at 12 pixels, then "18:05" at 10.
    return QStringLiteral("<span style=\"font-size:%1px\">%2</span> "
                          "<span style=\"font-size:%3px\">%4</span>")
        .arg(kValuePixels)
        .arg(end.toString(QStringLiteral("yyyy/MM/dd")))
        .arg(kLabelPixels)
        .arg(end.toString(QStringLiteral("HH:mm")));
}

} // namespace

AccountPlanCardTiming& accountPlanCardTiming() {
    return registry().instance<AccountPlanCardTiming>();
}

AccountPlanCard::AccountPlanCard(QWidget* parent) : QWidget(parent), watch_(new QTimer(this)) {
    setObjectName(QStringLiteral("accountPlanCard"));
    // Read once here, so a later change of the timing does not reach a card that already exists.
    watch_->setInterval(accountPlanCardTiming().watch);
    connect(watch_, &QTimer::timeout, this, &AccountPlanCard::watchTick);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(20);
    planFace_ = buildFace("accountPlanFace");
    pointsFace_ = buildFace("accountPointsFace");
    // A number never needs a second line.
    pointsFace_.value->setWordWrap(false);
    row->addWidget(planFace_.button, 1);
    row->addWidget(pointsFace_.button, 1);

    connect(planFace_.button, &StyledButton::clicked, this, &AccountPlanCard::toggleFace);
    connect(pointsFace_.button, &StyledButton::clicked, this, [] {
        NavigateOptions options;
        options.replace = true;
        navigateTo(QStringLiteral("share"), navigatorContext(), options);
    });
    connect(&brandThemeNotifier(), &BrandThemeNotifier::changed, this,
            &AccountPlanCard::applyBrand);
    connect(userModelOf(this), &UserModel::changed, this, &AccountPlanCard::recompute);
    // Needs both faces built. It already draws once, with the members' initial values; recompute
    // after it puts in the user's figures.
    applyBrand();
    recompute();
}

AccountPlanCard::~AccountPlanCard() = default;

bool AccountPlanCard::watchActive() const {
    return watch_->isActive();
}

AccountPlanCard::Face AccountPlanCard::buildFace(const char* name) {
    Face face;
    face.button = new StyledButton(QString(), accountCardStyle(currentBrandTheme()), this);
    face.button->setObjectName(QLatin1String(name));
    // The width hint is ignored, so with equal stretch in the row both buttons get the same width
    // however long their texts are.
    face.button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The texts follow the focus.
    face.button->installEventFilter(this);
    auto* row = new QHBoxLayout(face.button);
    row->setContentsMargins(face.button->buttonStyle().padding);
    row->setSpacing(0);
    // The glyph and the colour are provisional: showFaces sets both before the constructor is
    // done.
    face.icon = new MaterialIconView(icons::kTimer, kIconPixels, Qt::black, face.button);
    face.icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(face.icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 0, 0, 0);
    column->setSpacing(3);
    face.label = faceText("faceLabel", kLabelPixels, face.button);
    face.value = faceText("faceValue", kValuePixels, face.button);
    face.value->setWordWrap(true);
    column->addWidget(face.label);
    column->addWidget(face.value);
    row->addLayout(column, 1);
    return face;
}

void AccountPlanCard::recompute() {
    UserModel* users = userModelOf(this);
    trafficLeft_ = users->dataLeftText();
    dataOver_ = isNoDataLeft(trafficLeft_);
    // Without a user the points read 0.
    points_ = users->user() ? users->user()->point : 0;
    remaining_ = users->remainingPlanTime();
    // Less than a full second counts as over: 900 ms left is over, exactly 1 s is not.
    if (remaining_ < 1s) {
        timeOver_ = true;
        watch_->stop();
    } else {
        // A renewed plan is no longer over, whatever it was before.
        timeOver_ = false;
        // With 90 minutes left no watch is needed; with 59 it runs. The isActive check keeps
        // frequent model changes from restarting the interval, which could put off the next step
        // again and again.
        if (remaining_ >= kLastHour)
            watch_->stop();
        else if (!watch_->isActive())
            watch_->start();
    }
    // Turns to the side that ran out when just one did. When both or neither did, the face stays
    // as the last press or recompute left it.
    if (!timeOver_ && dataOver_)
        showDataLeft_ = true;
    else if (timeOver_ && !dataOver_)
        showDataLeft_ = false;
    showFaces();
}

// Each step reads the time left from the plan's end again, so a late step (a sleeping computer)
// still turns the end red once it has passed.
void AccountPlanCard::watchTick() {
    remaining_ = userModelOf(this)->remainingPlanTime();
    if (remaining_ >= 1s)
        return;
    // Nothing is left to watch for; recompute starts the timer again if a renewed plan ends within
    // the hour.
    watch_->stop();
    timeOver_ = true;
    showFaces();
}

// The choice holds until a recompute finds exactly one of time and data used up, which picks the
// face anew.
void AccountPlanCard::toggleFace() {
    showDataLeft_ = !showDataLeft_;
    showFaces();
}

void AccountPlanCard::applyBrand() {
    for (Face* face : {&planFace_, &pointsFace_}) {
        face->button->setButtonStyle(accountCardStyle(currentBrandTheme()));
        // The layout keeps its own margins, so a new style's padding has to be copied into it, as
        // buildFace did.
        face->button->layout()->setContentsMargins(face->button->buttonStyle().padding);
    }
    showFaces();
}

void AccountPlanCard::showFaces() {
    const bool second = currentBrandTheme().isSecondBrand();
    const auto plain = [second](const Face& face) {
        // Reads as (second or focused) ? black : white, so under the second brand the focus makes
        // no difference.
        return second || face.button->hasFocus() ? QColor(Qt::black) : QColor(Qt::white);
    };

    const QColor planColour = plain(planFace_);
    if (showDataLeft_) {
        planFace_.icon->setCodePoint(second ? icons::kTimelapse : icons::kDataUsage);
        planFace_.label->setText(translate(QStringLiteral("data_left")));
        // The other face may have left the label in rich text, so each branch sets the format
        // before its text.
        planFace_.value->setTextFormat(Qt::PlainText);
        const std::optional<User>& user = userModelOf(this)->user();
        // A user whose flow tests false gets the word for unlimited in place of the model's text;
        // with no user the model's text is shown.
        planFace_.value->setText(user && !user->flow ? translate(QStringLiteral("unlimited"))
                                                     : trafficLeft_);
    } else {
        planFace_.icon->setCodePoint(second ? icons::kTimer : icons::kAccessAlarm);
        planFace_.label->setText(translate(QStringLiteral("expiry")));
        const std::optional<User>& user = userModelOf(this)->user();
        if (user && user->endTime) {
            planFace_.value->setTextFormat(Qt::RichText);
            planFace_.value->setText(endText(*user->endTime));
        } else {
            planFace_.value->setTextFormat(Qt::PlainText);
            planFace_.value->setText(translate(QStringLiteral("not_applicable")));
        }
    }
    // Looks just at the face on show: used-up data does not redden the end date. Only the value
    // turns red, while icon and label keep the plain colour.
    const bool ranOut = showDataLeft_ ? dataOver_ : timeOver_;
    planFace_.icon->setColour(planColour);
    paintText(planFace_.label, planColour);
    paintText(planFace_.value, ranOut ? failureRed() : planColour);

    const QColor pointsColour = plain(pointsFace_);
    pointsFace_.icon->setCodePoint(second ? icons::kPointsSecondBrand : icons::kPointsProductBrand);
    pointsFace_.icon->setColour(pointsColour);
    pointsFace_.label->setText(translate(QStringLiteral("my_point")));
    pointsFace_.value->setText(QString::number(points_));
    paintText(pointsFace_.label, pointsColour);
    paintText(pointsFace_.value, pointsColour);
    update();
}

bool AccountPlanCard::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event before the button does, so the redraw waits for the event loop,
    // when the focus change has been dealt with. With the card as context, the call is dropped if
    // the card is destroyed first.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, &AccountPlanCard::showFaces);
    return QWidget::eventFilter(watched, event);
}

void AccountPlanCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // showFaces translates its texts on every call, so running it again is enough to change their
    // language.
    if (isLanguageChange(event))
        showFaces();
}

} // namespace tesk
