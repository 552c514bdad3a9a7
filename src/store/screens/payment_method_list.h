#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "store/screens/store_tile.h"

#include <QCoroTask>

#include <optional>

class QLabel;

namespace tesk {

class ArrowScrollView;
class AsyncAssetImage;
class IconButton;
class StyledButton;

// The method ids of a configuration list: split on "|", each trimmed; an empty entry stays as
// an empty id. None gives no ids.
QStringList paymentMethodIds(const std::optional<QString>& text);
// The picture of a method: the product theme's folder whatever the brand, "card" for
// "creditcard".
QString paymentMethodIconPath(const QString& method);

// One method of the dialog: its picture (or a fallback icon) and name, and "recommended" under
// the name when the service recommends it. A tap selects it; the selected one has a border in
// the theme colour.
class PaymentMethodTile : public StoreTile {
    Q_OBJECT
public:
    PaymentMethodTile(const QString& method, bool recommended, QWidget* parent = nullptr);

    const QString& method() const { return method_; }
    bool isRecommended() const { return recommended_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    AsyncAssetImage* icon() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    // Null unless recommended.
    QLabel* recommendedLabel() const { return recommendedLabel_; }

signals:
    // The arrow keys: the dialog moves the focus among its tiles and the pay button.
    void moveFocus(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void arrowKey(int step) override { emit moveFocus(step); }

private:
    QString method_;
    bool recommended_;
    bool selected_ = false;
    AsyncAssetImage* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* recommendedLabel_ = nullptr;
};

// The question before a web checkout: which of the methods the remote configuration offers
// ("payment_methods", read once when the dialog is made, recommended ones from
// "rec_payment_methods") to pay with. The first is selected at the start; the pay button closes
// the dialog with the selected method's id, the close control (and Esc) with none. Without any
// method it says so and has no pay button.
class PaymentMethodList : public QWidget {
    Q_OBJECT
public:
    explicit PaymentMethodList(QWidget* parent = nullptr);

    const QStringList& methods() const { return methods_; }
    const QStringList& recommendedMethods() const { return recommendedMethods_; }
    const QString& selectedMethod() const { return selectedMethod_; }
    void selectMethod(const QString& method);

    QList<PaymentMethodTile*> tiles() const { return tiles_; }
    // Null when there is no method.
    StyledButton* payButton() const { return pay_; }
    IconButton* closeButton() const { return close_; }
    QLabel* titleLabel() const { return title_; }
    // The description, or the text that there is no method.
    QLabel* messageLabel() const { return message_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // The pay button was pressed with this method (the dialog closes with it).
    void chosen(const QString& method);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pay();
    void moveFocusFrom(QWidget* from, int step);

    QStringList methods_;
    QStringList recommendedMethods_;
    QString selectedMethod_;
    QList<PaymentMethodTile*> tiles_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    StyledButton* pay_ = nullptr;
    IconButton* close_ = nullptr;
    ArrowScrollView* scroll_ = nullptr;
};

// Opens the payment method dialog on the process's dialog host; the chosen method id when the
// pay button was pressed, none when the dialog was closed otherwise (or there was no host).
QCoro::Task<std::optional<QString>> choosePaymentMethod();

} // namespace tesk
