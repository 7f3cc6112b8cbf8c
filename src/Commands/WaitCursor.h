// Shows the wait cursor for the life of the object, when the program has a
// graphical application object (tests and tools without one show nothing).
#pragma once

namespace Commands {

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool shown = false;
};

} // namespace Commands
