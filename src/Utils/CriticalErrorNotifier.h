// Tells registered objects that the program is about to die, so that they
// can close what must not stay open (the progress dialog, the splash screen,
// the database, the slideshow).
//
// Observers register on the user-interface thread when they start and
// unregister before they are destroyed; the list is not locked.
// notifyCriticalError may run on any thread (the crash path runs on the
// crashing thread), so observers do only what is safe from there.
#pragma once

namespace Utils {

class CriticalErrorNotifier {
public:
    class CriticalErrorObserver {
    public:
        virtual ~CriticalErrorObserver() = default;
        virtual void onCriticalError() = 0;
    };

    // Registering twice fails the assertion check; so does removing an
    // observer that is not registered.
    static void addObserver(CriticalErrorObserver* observer);
    static void removeObserver(CriticalErrorObserver* observer);

    // Tells every observer, in registration order, on a copy of the list so
    // that observers may unregister while being told; then runs the last
    // step that the user-interface toolkit installed (removing its input
    // hooks), if any.
    static void notifyCriticalError();

    // The toolkit's last step of notifyCriticalError; null removes it.
    static void setLastStep(void (*step)());
};

} // namespace Utils
