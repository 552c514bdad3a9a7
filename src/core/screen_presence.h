#pragma once

namespace tesk {

// Whether a screen tree is up. Parts below the views ask before they reach for models that
// only the screen tree owns; a background run has no screen.
class ScreenPresence {
public:
    virtual ~ScreenPresence();
    virtual bool hasScreen() const = 0;
};

// The registered presence's answer; false without one.
bool hasScreen();

} // namespace tesk
