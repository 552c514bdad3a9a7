/*
 * Sets or clears the "expanded" mark on FAQ entries in place, comparing lower-cased titles and
 * passing over values of another shape.
 */
#include "content/faq_expansion.h"

#include "core/json.h"

namespace tesk {

void markExpandedFaqEntries(Json& categories, const std::optional<QString>& title, bool contain) {
    if (!categories.is_object())
        return;
    const QString wanted = title ? title->toLower() : QString();
    for (auto category = categories.begin(); category != categories.end(); ++category) {
        if (!category->is_array())
            continue;
        for (Json& entry : *category) {
            if (!entry.is_object())
                continue;
            const QString own = jsonTextOrEmpty(entry, "title").toLower();
            // With `contain` on, a title that is present but empty is contained in every title and
            // opens them all.
            if (title && (own == wanted || (contain && own.contains(wanted))))
                entry["expanded"] = true;
            else
                entry.erase("expanded");
        }
    }
}

} // namespace tesk
