#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tesk {

// An account request checks its inputs before it sends anything, rule by rule in a fixed order,
// and reports only the first rule that fails: as the text of the first of its keys that the
// current language knows (translateFirst).
class InputChecks {
public:
    // Adds a rule that fails when `failed`. Rules after a failed one are not looked at.
    InputChecks& rule(bool failed, const QStringList& keys);
    // The first failed rule's text; none when every rule passed.
    const std::optional<QString>& failure() const { return failure_; }
    // Throws a ServerReasonException with the first failed rule's text; nothing when all passed.
    void throwOnFailure() const;

private:
    std::optional<QString> failure_;
};

} // namespace tesk
