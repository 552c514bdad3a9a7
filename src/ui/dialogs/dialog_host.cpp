/*
 * Stacks dialogs over the root view and delivers their answers to whoever waits. Opening a dialog
 * creates a DialogState, shared by the host's list and the handles, and a DialogBackdrop that
 * covers the root view and owns the dialog widget. Presses on the backdrop, Escape, the back
 * action and closeDialogOf end in DialogState::close, which removes the dialog from the list
 * before it completes the result. The free functions work through the one host kept in the
 * registry, so setDialogHost must run before openDialog can show anything.
 */
#include "ui/dialogs/dialog_host.h"

#include "core/async.h"
#include "core/service_registry.h"
#include "ui/arrow_scroll_view.h"
#include "ui/dialogs/overlay_turns.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace tesk {
namespace {

const char* const kBlocksBackProperty = "teskBlocksBackAction";

// The root view's dialog overlay.
struct DialogHostSlot {
    // Turns null by itself when the host is destroyed, so dialogHost() then answers null instead
    // of a dangling pointer.
    QPointer<DialogHost> host;
};

QPointer<DialogHost>& hostSlot() {
    return registry().instance<DialogHostSlot>().host;
}

// A Gaussian blur of sigma 5 (logical pixels), as three box blurs of this radius.
constexpr int kBackdropBoxRadius = 5;
// A box of 11 pixels has a variance of (121 - 1) / 12 = 10; three passes add up to 30, a sigma of
// about 5.5.
constexpr int kBoxPasses = 3;

// One box-blur pass along rows (`horizontal`) or columns, edges clamped.
void boxBlurPass(QImage& image, int radius, bool horizontal) {
    // Keeps a running sum over a window that slides along the line, so the cost of a pixel does
    // not grow with the radius. The image must have 32-bit pixels, since its lines are read as
    // QRgb.
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int span = 2 * radius + 1;
    std::vector<QRgb> line(static_cast<size_t>(length));
    auto pixel = [&](int lineIndex, int at) -> QRgb& {
        return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(lineIndex))[at]
                          : reinterpret_cast<QRgb*>(image.scanLine(at))[lineIndex];
    };
    for (int l = 0; l < lines; ++l) {
        // Works from a copy of the line: the pixels are overwritten on the way, while the window
        // still needs the old values behind it.
        for (int at = 0; at < length; ++at)
            line[size_t(at)] = pixel(l, at);
        int sums[4] = {0, 0, 0, 0};
        auto add = [&](QRgb value, int sign) {
            sums[0] += sign * qAlpha(value);
            sums[1] += sign * qRed(value);
            sums[2] += sign * qGreen(value);
            sums[3] += sign * qBlue(value);
        };
        auto clamped = [&](int at) { return line[size_t(std::clamp(at, 0, length - 1))]; };
        // The window of the first pixel. With radius 5, clamping counts pixel 0 six times and
        // pixels 1 to 5 once each, 11 in all.
        for (int at = -radius; at <= radius; ++at)
            add(clamped(at), 1);
        for (int at = 0; at < length; ++at) {
            // Writes the average, then moves the window on: after pixel 10 with radius 5, pixel 5
            // leaves and pixel 16 enters. The divisions round down alike, so no colour exceeds its
            // alpha and the premultiplied format stays valid.
            pixel(l, at) = qRgba(sums[1] / span, sums[2] / span, sums[3] / span, sums[0] / span);
            add(clamped(at - radius), -1);
            add(clamped(at + radius + 1), 1);
        }
    }
}

// Blurred once, at the logical size, so that repainting the backdrop (every frame of the
// dialog's fade) only draws a picture.
// The snapshot is laid on `background` first: where the screen left it transparent, the sharp
// screen would otherwise show through.
QPixmap blurredSnapshot(const QPixmap& snapshot, const QColor& background) {
    if (snapshot.isNull())
        return snapshot;
    // A snapshot of 800 by 600 pixels at a device ratio of 2 shrinks to 400 by 300, which makes
    // the blur radius count in logical pixels and leaves a quarter of the pixels to blur.
    const QSize logical = snapshot.deviceIndependentSize().toSize();
    QImage image(logical, QImage::Format_ARGB32_Premultiplied);
    // A background that is invalid or partly transparent is replaced by white, so the picture is
    // opaque.
    image.fill(background.isValid() && background.alpha() == 255 ? background : QColor(Qt::white));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(QPoint(0, 0), logical), snapshot);
    }
    for (int pass = 0; pass < kBoxPasses; ++pass) {
        boxBlurPass(image, kBackdropBoxRadius, true);
        boxBlurPass(image, kBackdropBoxRadius, false);
    }
    return QPixmap::fromImage(std::move(image));
}

} // namespace

// One open dialog over its backdrop. The backdrop fills the root view, dims what lies under it
// and places the dialog.
class DialogBackdrop : public QWidget {
public:
    DialogBackdrop(DialogHost* host, DialogState* state, const DialogOptions& options)
        : QWidget(host), state_(state), options_(options) {
        setObjectName(QStringLiteral("dialogBackdrop"));
        // Lets the backdrop itself hold the focus, so Escape works before any view in the dialog
        // is focused.
        setFocusPolicy(Qt::StrongFocus);
        // Mouse events the backdrop does not accept, such as the wheel, stop here rather than pass
        // on to the host and the root view.
        setAttribute(Qt::WA_NoMousePropagation);
    }

    // The backdrop becomes the dialog's parent and so destroys it. Since setParent hides a widget,
    // show() has to follow, and it comes after the layout so that the dialog appears in its place.
    void setDialog(QWidget* dialog) {
        dialog_ = dialog;
        dialog->setParent(this);
        dialog->installEventFilter(this);
        layoutDialog();
        dialog->show();
    }

    // The screen under the dialog, blurred once here and drawn beneath the dimming.
    void setSnapshot(const QPixmap& snapshot, const QColor& background) {
        snapshot_ = blurredSnapshot(snapshot, background);
        update();
    }

    // Settles the width first, because the height of wrapped text depends on it. Does nothing
    // until a dialog is set.
    void layoutDialog() {
        if (!dialog_)
            return;
        const QRect available = rect().marginsRemoved(options_.insets);
        int width = available.width();
        if (!options_.fillWidth)
            width = std::min(dialog_->sizeHint().width(), available.width());
        width = std::min(width, dialog_->maximumWidth());
        int height = preferredHeightForWidth(dialog_, width);
        height = std::max(height, dialog_->minimumSizeHint().height());
        // The space available wins over the dialog's minimum height: with 500 available, a dialog
        // that wants 700 gets 500.
        height = std::clamp(height, 0, std::max(0, available.height()));
        // Centred unless aligned to an edge: 340 wide in 400 from x 0 gives x 30. QRect::right()
        // is left + width - 1, so right alignment adds 1: 399 + 1 - 340 = 60. The vertical
        // position works the same way.
        int x = available.left() + (available.width() - width) / 2;
        if (options_.alignment & Qt::AlignLeft)
            x = available.left();
        else if (options_.alignment & Qt::AlignRight)
            x = available.right() + 1 - width;
        int y = available.top() + (available.height() - height) / 2;
        if (options_.alignment & Qt::AlignTop)
            y = available.top();
        else if (options_.alignment & Qt::AlignBottom)
            y = available.bottom() + 1 - height;
        dialog_->setGeometry(x, y, width, height);
    }

    QWidget* dialog() const { return dialog_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!snapshot_.isNull())
            painter.drawPixmap(rect(), snapshot_);
        painter.fillRect(rect(), options_.barrierColour);
    }

    void resizeEvent(QResizeEvent*) override { layoutDialog(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the dialog handles the request itself, so placing it waits for
        // the next turn of the event loop, when its layout is up to date.
        if (watched == dialog_ && event->type() == QEvent::LayoutRequest)
            QTimer::singleShot(0, this, [this] { layoutDialog(); });
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override;
    // The second press of a double click that opened this dialog lands here: it is no request
    // to close it (the base class would take it for a press).
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override;

    // Tab stays inside the dialog.
    bool focusNextPrevChild(bool next) override {
        QList<QWidget*> chain;
        if (dialog_) {
            const auto children = dialog_->findChildren<QWidget*>();
            for (QWidget* child : children) {
                if (child->isVisibleTo(this) && child->isEnabled() &&
                    (child->focusPolicy() & Qt::TabFocus))
                    chain.push_back(child);
            }
        }
        // True means the key is dealt with, so the focus stays here even when the dialog has
        // nothing to focus.
        if (chain.isEmpty())
            return true;
        // findChildren lists in creation order, close enough to the visual order of a column.
        // The backdrop's own focus child: the application's focus widget is null while the
        // window is not active, and Tab would then never leave the first stop.
        int at = chain.indexOf(focusWidget());
        // Wraps at both ends: with three stops, Tab from 2 gives (2 + 1 + 3) % 3 = 0 and Backtab
        // from 0 gives (0 - 1 + 3) % 3 = 2. With no stop focused, Tab takes the first and Backtab
        // the last.
        at = at < 0 ? (next ? 0 : int(chain.size()) - 1)
                    : (at + (next ? 1 : -1) + int(chain.size())) % int(chain.size());
        chain[at]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    // Not owned: the host's list keeps the state alive while the dialog is open.
    DialogState* state_;
    DialogOptions options_;
    QPointer<QWidget> dialog_;
    QPixmap snapshot_;
};

// What is known of one dialog. Handles share it and may outlive the widgets, so the widgets are
// held by guarded pointers and `open` tells whether an answer is still due.
struct DialogState : std::enable_shared_from_this<DialogState> {
    QPointer<DialogHost> host;
    QPointer<DialogBackdrop> backdrop;
    QPointer<QWidget> dialog;
    QPointer<QWidget> previousFocus;
    DialogOptions options;
    Completer<DialogResult> result;
    bool open = true;

    void close(DialogResult answer) {
        if (!open)
            return;
        // Set before anything else, so a second close, even one caused by the steps below, returns
        // at once and the result is completed once.
        open = false;
        // Removing this state from the host drops the host's copy: keep it alive until the end.
        const auto keep = shared_from_this();
        Completer<DialogResult> done = result;
        if (backdrop) {
            backdrop->hide();
            // Deleted later because the call may come from the backdrop's own event handler or
            // from a button inside the dialog.
            backdrop->deleteLater();
        }
        if (host)
            host->remove(this);
        // After the removal, which gives the focus to the backdrop of the dialog below: the view
        // that had it before takes it back if it is still visible.
        if (previousFocus && previousFocus->isVisible())
            previousFocus->setFocus(Qt::OtherFocusReason);
        // Last, so a waiter that opens another dialog finds this one gone from the list.
        done.complete(std::move(answer));
    }
};

void DialogBackdrop::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A press that a view in the dialog left unhandled arrives here too and must not count as a
    // press beside it.
    if (!dialog_ || dialog_->geometry().contains(event->position().toPoint()))
        return;
    if (options_.barrierDismissible && state_->host && state_->host->top().dialog() == dialog_)
        state_->close(std::nullopt);
}

void DialogBackdrop::keyPressEvent(QKeyEvent* event) {
    // Keys the focused view left unhandled arrive here. Return and Enter press the focused
    // button, whatever kind it is (a plain button outside a QDialog ignores them).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && dialog_ && dialog_->isAncestorOf(button) && button->isEnabled() &&
            state_->host && state_->host->top().dialog() == dialog_)
            button->click();
        return;
    }
    // Escape takes the way of the back action, so backDismissible and the blocking mark hold for
    // it as well.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (state_->host && state_->host->top().dialog() == dialog_)
            state_->host->backAction();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DialogHandle::isOpen() const {
    return state_ && state_->open;
}

void DialogHandle::close(DialogResult result) {
    if (state_)
        state_->close(std::move(result));
}

Completer<DialogResult> DialogHandle::result() const {
    if (state_)
        return state_->result;
    // A handle without a dialog gives a result that is already complete, so waiting on it does not
    // hang.
    Completer<DialogResult> closed;
    closed.complete(std::nullopt);
    return closed;
}

QWidget* DialogHandle::dialog() const {
    return state_ ? state_->dialog.data() : nullptr;
}

DialogHost::DialogHost(QWidget* root)
    : QWidget(root), root_(root),
      turns_(new OverlayTurns([this] { return !open_.empty(); }, this)) {
    setObjectName(QStringLiteral("dialogHost"));
    // Hidden while no dialog is open; otherwise it would lie over the root view and take its mouse
    // input.
    hide();
    if (root) {
        setGeometry(root->rect());
        root->installEventFilter(this);
    }
}

DialogHost::~DialogHost() {
    closeAll();
    // Before the dialogs' list goes: the turns' waiters learn now that no turn comes.
    delete turns_;
    turns_ = nullptr;
}

bool DialogHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void DialogHost::relayout() {
    if (root_)
        setGeometry(root_->rect());
    // A backdrop whose size changes places its dialog again in its resizeEvent.
    for (auto& state : open_) {
        if (state->backdrop)
            state->backdrop->setGeometry(rect());
    }
}

DialogHandle DialogHost::open(QWidget* dialog, DialogOptions options) {
    auto state = std::make_shared<DialogState>();
    state->host = this;
    state->dialog = dialog;
    state->options = options;
    // Noted before the backdrop takes the focus, so that close() can give it back.
    state->previousFocus = QApplication::focusWidget();
    // A null dialog yields a closed handle with a completed, empty result; the host and its list
    // stay untouched.
    if (!dialog) {
        state->open = false;
        state->result.complete(std::nullopt);
        return DialogHandle(state);
    }

    QPixmap snapshot;
    if (options.blurBackdrop && root_) {
        const bool wasVisible = isVisible();
        // The host is hidden while the root view is grabbed, so dialogs already open and their
        // dimming are not in the picture.
        hide();
        snapshot = root_->grab();
        setVisible(wasVisible);
    }

    relayout();
    show();
    raise();
    auto* backdrop = new DialogBackdrop(this, state.get(), options);
    // The size comes before setDialog, which lays the dialog out within the backdrop's area.
    backdrop->setGeometry(rect());
    if (!snapshot.isNull())
        backdrop->setSnapshot(snapshot, root_->palette().color(QPalette::Window));
    backdrop->setDialog(dialog);
    state->backdrop = backdrop;
    // Listed before the backdrop is shown and focused, so its handlers already find this dialog on
    // top.
    open_.push_back(state);
    backdrop->show();
    backdrop->raise();
    backdrop->setFocus(Qt::OtherFocusReason);

    // The effect sits on the dialog alone: the backdrop appears at once while the dialog fades in
    // over 100 milliseconds.
    if (options.animate) {
        auto* fade = new QGraphicsOpacityEffect(dialog);
        fade->setOpacity(0);
        dialog->setGraphicsEffect(fade);
        auto* animation = new QPropertyAnimation(fade, "opacity", dialog);
        animation->setDuration(100);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        QPointer<QWidget> guard(dialog);
        connect(animation, &QPropertyAnimation::finished, dialog, [guard] {
            // Text views render crisper without an effect in between.
            if (guard)
                guard->setGraphicsEffect(nullptr);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return DialogHandle(state);
}

void DialogHost::remove(DialogState* state) {
    std::erase_if(
        open_, [state](const std::shared_ptr<DialogState>& entry) { return entry.get() == state; });
    // The turn passes on once the last dialog has gone. While others remain, the one now on top
    // gets the keyboard.
    if (open_.empty()) {
        hide();
        if (turns_)
            turns_->passTurn();
    } else if (auto& top = open_.back(); top->backdrop) {
        top->backdrop->setFocus(Qt::OtherFocusReason);
    }
}

int DialogHost::openCount() const {
    return int(open_.size());
}

DialogHandle DialogHost::top() const {
    return open_.empty() ? DialogHandle() : DialogHandle(open_.back());
}

DialogHandle DialogHost::handleOf(const QWidget* view) const {
    if (!view)
        return {};
    // Searched from the top down; the view may be the dialog itself or lie at any depth inside it.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        const QWidget* dialog = (*it)->dialog;
        if (dialog && (dialog == view || dialog->isAncestorOf(view)))
            return DialogHandle(*it);
    }
    return {};
}

// True means a dialog took the action, even one that refuses to close, so the caller should not go
// back beneath it. False means no dialog is open.
bool DialogHost::backAction() {
    if (open_.empty())
        return false;
    // A copy of the shared pointer, because closing erases the entry from the list.
    auto top = open_.back();
    if (!top->options.backDismissible || blocksBackAction(top->dialog))
        return true;
    top->close(std::nullopt);
    return true;
}

// Ends the open dialogs without DialogState::close: no focus is given back and remove() is not
// called. The list is emptied first, and the states are marked closed, so a later close through a
// handle has no effect. The backdrops are hidden here and destroyed with the host, their parent.
void DialogHost::closeAll() {
    auto states = std::move(open_);
    open_.clear();
    std::vector<Completer<DialogResult>> pending;
    for (auto& state : states) {
        if (!state->open)
            continue;
        state->open = false;
        state->host = nullptr;
        if (state->backdrop)
            state->backdrop->hide();
        pending.push_back(state->result);
    }
    if (pending.empty())
        return;
    // Waiters resume from the event loop, not from inside a destructor.
    QTimer::singleShot(0, qApp, [pending]() mutable {
        for (auto& done : pending)
            done.complete(std::nullopt);
    });
}

DialogHost* dialogHost() {
    return hostSlot();
}

void setDialogHost(DialogHost* host) {
    // Setting the same host again sends no signal, so waiters wake only on a real change.
    if (hostSlot() == host)
        return;
    hostSlot() = host;
    emit dialogHostNotifier().changed();
}

DialogHostNotifier& dialogHostNotifier() {
    return registry().instance<DialogHostNotifier>();
}

QCoro::Task<DialogHost*> waitForDialogHost(std::chrono::milliseconds limit) {
    auto present = [] { return dialogHost() != nullptr; };
    co_await waitForCondition(&dialogHostNotifier(), &DialogHostNotifier::changed,
                              std::move(present), limit);
    // Read again after the wait; it can be null if no host came in time, so the caller must check.
    co_return dialogHost();
}

// Takes over the dialog in either case: with no host it is deleted at once and the handle reports
// closed, so the caller must not use the pointer afterwards without checking.
DialogHandle openDialog(QWidget* dialog, DialogOptions options) {
    if (DialogHost* host = dialogHost())
        return host->open(dialog, options);
    delete dialog;
    DialogHandle closed;
    return closed;
}

// With no host the wait ends at once with an empty answer, the same as a dismissal.
QCoro::Task<DialogResult> showDialog(QWidget* dialog, DialogOptions options) {
    const DialogHandle handle = openDialog(dialog, options);
    co_return co_await handle.result();
}

// True only if this call closed the dialog; false with no host, for a view outside the open
// dialogs, or for one already closed.
bool closeDialogOf(const QWidget* view, DialogResult result) {
    DialogHost* host = dialogHost();
    if (!host)
        return false;
    DialogHandle handle = host->handleOf(view);
    if (!handle.isOpen())
        return false;
    handle.close(std::move(result));
    return true;
}

void setBlocksBackAction(QWidget* dialog, bool blocks) {
    if (dialog)
        dialog->setProperty(kBlocksBackProperty, blocks);
}

// A dialog without the mark gives an invalid QVariant, which reads as false, so blocking has to be
// asked for.
bool blocksBackAction(const QWidget* dialog) {
    return dialog && dialog->property(kBlocksBackProperty).toBool();
}

} // namespace tesk
