/*
 * Builds the start-up view and its progress bar, and can have its pictures loaded ahead. The
 * constructor puts two asynchronously found pictures, the bar and a status label into the
 * scaffold's body; after that the view changes only when setSteps() or setStatusText() is called.
 * The bar turns its step count into a fraction and a percentage at each paint. The futures, the
 * view and the prefetch share the same path templates, size options and background choice, so a
 * change to one of those helpers reaches all its users together.
 */
#include "ui/splash_view.h"

#include "core/asset_lookup.h"
#include "ui/app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tesk {
namespace {

// The placeholders in double braces stay unfilled here; the resolving functions are handed the
// string with them still in it.
const QString kLogoTemplate = QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");

// Used by the view and by the prefetch, so both ask for the logo at the same height.
AsyncAssetImageOptions logoOptions() {
    AsyncAssetImageOptions options;
    options.height = 153;
    return options;
}

AsyncAssetImageOptions loadingOptions() {
    AsyncAssetImageOptions options;
    options.height = 120;
    return options;
}

// Built at each call from the brand theme current at that moment, so a future or prefetch made
// before a brand change names the earlier brand's folder.
QString loadingPictureTemplate() {
    return QStringLiteral("assets/images/themes/") + currentBrandTheme().folderWord() +
           QStringLiteral("/loading.png");
}

// An empty answer means the second brand, which has no picture. Both the scaffold fields and the
// prefetch ask here, so they agree on whether there is one.
std::optional<BackgroundPicture> splashBackground() {
    if (currentBrandTheme().isSecondBrand())
        return std::nullopt;
    return BackgroundPicture{QStringLiteral("assets/images/themes/velmora/background_plain.jpg"),
                             true, Qt::AlignCenter, false};
}

// A free function because its result goes to the base class constructor, before any member of the
// view exists. The two widgets are made without a parent and handed over in the fields.
PageScaffoldFields splashFields() {
    PageScaffoldFields fields;
    auto* emptyBar = new QWidget;
    emptyBar->setObjectName(QStringLiteral("emptyBar"));
    emptyBar->setFixedHeight(60);
    fields.appBar = emptyBar;
    // With no picture the field keeps the default that PageScaffoldFields gives it.
    if (auto background = splashBackground())
        fields.background = *background;
    fields.pageBody = new QWidget;
    fields.pageBody->setObjectName(QStringLiteral("splashBody"));
    return fields;
}

} // namespace

// Negative steps count as 0. The divisor is at least 6, so it cannot be zero, and it grows with
// the steps beyond that, so the result stays between 0 and 1: 3 steps give 0.5, 6 give 1, and 9
// give 9/9, again 1.
double splashProgress(int steps) {
    const int clamped = std::max(steps, 0);
    return double(clamped) / double(std::max(clamped, 6));
}

// Rounds to the nearest whole number: 1 step is 16.67, shown as "17%".
QString splashPercentText(int steps) {
    return QString::number(qRound(splashProgress(steps) * 100)) + u'%';
}

SplashProgressBar::SplashProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashProgress"));
    setFixedHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SplashProgressBar::setSteps(int steps) {
    steps_ = steps;
    update();
}

void SplashProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = currentAppTheme();
    const QRectF area = QRectF(rect());
    QPainterPath track;
    track.addRoundedRect(area, 10, 10);
    // A copy of the theme's colour, so the alpha (64 of 255, about a quarter) leaves the theme
    // itself alone.
    QColor trackColour = theme.primary;
    trackColour.setAlpha(0x40);
    painter.fillPath(track, trackColour);
    const qreal fraction = splashProgress(steps_);
    // The filled part is the whole rounded track clipped to its left share, so its left end
    // follows the track's curve while its right edge is straight until the bar is full. At 300
    // wide and 3 steps the clip is 150 wide. The save and restore keep that clip off the text
    // drawn next.
    if (fraction > 0) {
        painter.save();
        painter.setClipRect(
            QRectF(area.left(), area.top(), area.width() * fraction, area.height()));
        painter.fillPath(track, theme.primary);
        painter.restore();
    }
    QFont font = this->font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(theme.onPrimary);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SplashView::SplashView(AssetPathFuture logo, AssetPathFuture loadingPicture, int steps,
                       QString statusText, QWidget* parent)
    : PageScaffold(splashFields(), parent) {
    setObjectName(QStringLiteral("splashView"));
    auto* layout = new QVBoxLayout(pageBody());
    layout->setContentsMargins(50, 0, 50, 50);
    layout->setSpacing(0);

    logo_ = buildAsyncAssetImage(std::move(logo), logoOptions());
    logo_->setObjectName(QStringLiteral("splashLogo"));

    // The bar, like the label below, gets no parent here; adding it to the layout makes it a child
    // of the body, which then deletes it.
    progress_ = new SplashProgressBar;
    progress_->setSteps(steps);

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("splashStatus"));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignCenter);
    QFont font = status_->font();
    font.setPixelSize(14);
    status_->setFont(font);
    const QColor text = currentAppTheme().text;
    // The colour is read once, here, unlike the bar's, which is read from the theme at every
    // paint. The alpha is written as QColor gives it, from 0 to 255.
    status_->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                               .arg(text.red())
                               .arg(text.green())
                               .arg(text.blue())
                               .arg(text.alpha()));

    loading_ = buildAsyncAssetImage(std::move(loadingPicture), loadingOptions());
    loading_->setObjectName(QStringLiteral("splashLoading"));

    // The space is spread around the items.
    layout->addStretch(1);
    layout->addWidget(logo_);
    layout->addStretch(1);
    layout->addWidget(progress_);
    layout->addStretch(1);
    layout->addWidget(status_);
    layout->addStretch(1);
    layout->addWidget(loading_);
    layout->addStretch(1);
    // Must follow the addWidget() calls: it may show the label, and a label that still had no
    // parent would open as a window of its own.
    setStatusText(statusText);
}

void SplashView::setSteps(int steps) {
    progress_->setSteps(steps);
}

// An empty text hides the label, and a hidden widget takes no room in the layout. The stretches on
// both sides of it stay, so the bar and the loading picture are then two stretches apart.
void SplashView::setStatusText(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

// The view is returned without a parent, so the caller must give it one or delete it.
SplashView* buildSplashPage(AssetPathFuture logo, AssetPathFuture loadingPicture, int steps,
                            const QString& statusText) {
    return new SplashView(std::move(logo), std::move(loadingPicture), steps, statusText);
}

AssetPathFuture splashLogoFuture() {
    return assetPathFuture(resolveAppIconAsset(kLogoTemplate));
}

AssetPathFuture splashLoadingPictureFuture() {
    return assetPathFuture(resolveAliasedAssetPath(loadingPictureTemplate()));
}

// Takes the paths from the immediate resolvers instead of the futures, so the requests can be made
// within this call. The loading picture and the background are skipped when there is none; the
// logo's path needs no such check.
void prefetchSplashPictures(qreal devicePixelRatio) {
    prefetchPicture(AsyncAssetImage::pictureRequest(resolveAppIconAssetNow(kLogoTemplate),
                                                    logoOptions(), devicePixelRatio));
    if (auto loading = resolveAliasedAssetNow(loadingPictureTemplate()))
        prefetchPicture(
            AsyncAssetImage::pictureRequest(*loading, loadingOptions(), devicePixelRatio));
    if (auto background = splashBackground())
        prefetchBackground(*background);
}

} // namespace tesk
