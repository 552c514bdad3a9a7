#pragma once

#include "ui/async_asset_image.h"
#include "ui/page_scaffold.h"

#include <QString>

class QLabel;

namespace tesk {

// The fraction of start-up shown by the splash progress bar: steps / max(steps, 6).
double splashProgress(int steps);
// Its percentage text: the fraction times 100, no decimals, then "%".
QString splashPercentText(int steps);

// The start-up screen's progress bar: 18 high, radius 10, the percentage written centred on it.
class SplashProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit SplashProgressBar(QWidget* parent = nullptr);
    void setSteps(int steps);
    int steps() const { return steps_; }
    QString text() const { return splashPercentText(steps_); }
    QSize sizeHint() const override { return {300, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int steps_ = 0;
};

// The view of the start-up screen: a scaffold with an empty bar over the plain picture (product
// brand) or no picture (second brand); centred, with 50 of space left, right and below, the logo
// (153 high, once found), the progress bar, the status text when there is one, and the loading
// picture. Its state (the steps and the text) belongs to the launch sequence.
class SplashView : public PageScaffold {
    Q_OBJECT
public:
    SplashView(AssetPathFuture logo, AssetPathFuture loadingPicture, int steps = 0,
               QString statusText = {}, QWidget* parent = nullptr);

    void setSteps(int steps);
    void setStatusText(const QString& text);

    SplashProgressBar* progressBar() const { return progress_; }
    QLabel* statusLabel() const { return status_; }
    AsyncAssetImage* logo() const { return logo_; }
    AsyncAssetImage* loadingPicture() const { return loading_; }

private:
    SplashProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    AsyncAssetImage* logo_ = nullptr;
    AsyncAssetImage* loading_ = nullptr;
};

SplashView* buildSplashPage(AssetPathFuture logo, AssetPathFuture loadingPicture, int steps,
                            const QString& statusText);

// The two futures the start-up screen starts with: the about/launch logo and the brand's
// loading picture.
AssetPathFuture splashLogoFuture();
AssetPathFuture splashLoadingPictureFuture();

// Has the start-up screen's pictures decoded off the GUI thread ahead of it.
void prefetchSplashPictures(qreal devicePixelRatio);

} // namespace tesk
