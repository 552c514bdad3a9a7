#pragma once

#include "core/json.h"

#include <functional>

namespace tesk {

// An answer map as the store's operations hand it to a screen.
using AnswerCallback = std::function<void(const Json&)>;

} // namespace tesk
