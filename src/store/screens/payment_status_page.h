#pragma once

#include "store/screens/store_routes.h"
#include "ui/page_scaffold.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace tesk {

class StyledButton;

// What the payment status screen is opened with.
struct PaymentStatusSettings {
    // "not_receive" when none was given.
    QString status;
    std::optional<QString> inquiryLink;
    std::optional<bool> success;
};
PaymentStatusSettings initPaymentStatusPage(const PaymentStatusRouteArgs& args);
// The "success" flag when given (false wins over the status), else whether the status is
// "success".
bool paymentSucceeded(const PaymentStatusSettings& settings);

// The outlined "payment_inquiry_button" of both payment screens.
StyledButton* buildPaymentInquiryButton(QWidget* parent = nullptr);

// Where every payment ends: a success or failure mark with the texts of the status, a button to
// the account and, for a payment that did not go through, one to the payment inquiry link. Its
// back arrow goes home.
class PaymentStatusPage : public PageScaffold {
    Q_OBJECT
public:
    explicit PaymentStatusPage(PaymentStatusRouteArgs args, QWidget* parent = nullptr);

    const PaymentStatusSettings& settings() const { return settings_; }
    bool succeeded() const { return paymentSucceeded(settings_); }

private:
    QCoro::Task<> checkInquiryLink();

    PaymentStatusSettings settings_;
    StyledButton* inquiry_ = nullptr;
};

} // namespace tesk
