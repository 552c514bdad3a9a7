#pragma once

#include "core/completer.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tesk {

// A dialog's answer: true for the main button, another value where a dialog offers one, none
// when it was dismissed (close icon, a click outside, the back action).
using DialogResult = std::optional<QVariant>;

inline bool isConfirmed(const DialogResult& result) {
    return result && result->typeId() == QMetaType::Bool && result->toBool();
}

struct DialogOptions {
    // A click on the backdrop closes the dialog with no answer.
    bool barrierDismissible = true;
    // Esc (the back action) closes the dialog with no answer.
    bool backDismissible = true;
    QColor barrierColour = QColor(0, 0, 0, 0x8A);
    // Blurs the screen under the backdrop (sheets that ask for an account).
    bool blurBackdrop = false;
    Qt::Alignment alignment = Qt::AlignCenter;
    // Distance from the dialog to the window's edges.
    QMargins insets{40, 24, 40, 24};
    // The dialog takes the whole width between the insets (else its own preferred width).
    bool fillWidth = true;
    // Fades and lifts the dialog in over 100 ms.
    bool animate = true;
};

struct DialogState;
class OverlayTurns;

// The handle of one open dialog: whoever opened it closes it through this, so closing never
// touches a page or another flow's dialog. Copies share the dialog.
class DialogHandle {
public:
    DialogHandle() = default;

    bool isOpen() const;
    // Closes with `result`; a dialog already closed stays closed with its first answer.
    void close(DialogResult result = std::nullopt);
    // Completes with the answer once the dialog closes.
    Completer<DialogResult> result() const;
    QWidget* dialog() const;
    bool valid() const { return bool(state_); }

private:
    friend class DialogHost;
    explicit DialogHandle(std::shared_ptr<DialogState> state) : state_(std::move(state)) {}
    std::shared_ptr<DialogState> state_;
};

// The overlay layer of the root view: open dialogs, each over its own dimmed backdrop, above
// the routed screens. Only the top one takes input.
class DialogHost : public QWidget {
    Q_OBJECT
public:
    explicit DialogHost(QWidget* root);
    ~DialogHost() override;

    DialogHandle open(QWidget* dialog, DialogOptions options = {});
    int openCount() const;
    DialogHandle top() const;
    // The handle of the dialog that holds `view` (the dialog itself or a widget inside it).
    DialogHandle handleOf(const QWidget* view) const;
    // The back action: closes the top dialog unless it refuses. True when a dialog took it.
    bool backAction();
    // Closes every dialog with no answer (the root is going away).
    void closeAll();
    // The turns of what covers the screens, these dialogs among them.
    OverlayTurns& turns() const { return *turns_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct DialogState;
    void remove(DialogState* state);
    void relayout();

    QPointer<QWidget> root_;
    std::vector<std::shared_ptr<DialogState>> open_;
    OverlayTurns* turns_;
};

// The process's dialog host (the root view's), null before the root view is up.
DialogHost* dialogHost();
void setDialogHost(DialogHost* host);

// Announces every change of the process's dialog host.
class DialogHostNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};
DialogHostNotifier& dialogHostNotifier();
// The host once there is one (at once when there is), or null at `limit`.
QCoro::Task<DialogHost*> waitForDialogHost(std::chrono::milliseconds limit);

// Opens `dialog` on the process's host. Without a host the dialog is dropped and the handle is
// already closed with no answer.
DialogHandle openDialog(QWidget* dialog, DialogOptions options = {});
// Opens and waits for the answer.
QCoro::Task<DialogResult> showDialog(QWidget* dialog, DialogOptions options = {});

// Closes the dialog that holds `view` with `result`; false when `view` is in no open dialog.
bool closeDialogOf(const QWidget* view, DialogResult result = std::nullopt);

// Marks a dialog so that the back action cannot close it, whatever its opener allowed.
void setBlocksBackAction(QWidget* dialog, bool blocks = true);
bool blocksBackAction(const QWidget* dialog);

} // namespace tesk
