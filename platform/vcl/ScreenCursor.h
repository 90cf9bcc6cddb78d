#pragma once

#include <Qt>

namespace vcl {

// The one screen cursor of the application (not a stack): setting it again
// replaces it, and Qt::ArrowCursor (the default) removes the override. UI
// thread only.
void setScreenCursor(Qt::CursorShape shape);
Qt::CursorShape screenCursor();

// Sets the screen cursor and puts the one it found back when it goes away.
class ScreenCursorScope {
public:
    explicit ScreenCursorScope(Qt::CursorShape shape);
    ~ScreenCursorScope();
    ScreenCursorScope(const ScreenCursorScope &) = delete;
    ScreenCursorScope &operator=(const ScreenCursorScope &) = delete;

private:
    Qt::CursorShape m_saved;
};

} // namespace vcl
