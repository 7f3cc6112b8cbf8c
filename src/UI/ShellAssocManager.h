// Makes the program the one that opens image files from the file manager,
// one image file format at a time, and gives each format back later.
//
// The desktop keeps the user's default program per MIME type in
// "mimeapps.list"; the program is known there by its desktop entry,
// "OrvanelPhotoAlbum.desktop", installed with it. An extension's type comes
// from the shared MIME database; the extensions of a format that share a
// type (jpg, jpeg and jpe) go together, and one the database does not know
// ("thm") goes with the format's type. What the user had before a take-over
// is kept in the preferences, "File Associations"/<extension>, so that
// restore can give it back; a program that took a type meanwhile keeps it.
//
// Nothing is changed unless the program's desktop entry is installed: a
// take-over without it would only remove the user's own choice.
// User-interface thread only (GIO's cache of desktop entries follows the
// files through the GLib main context).
#pragma once

#include "Utils/Utils.h"

#include <string>
#include <vector>

class Preferences;

class ShellAssocManager {
public:
    // The program's desktop entry, as the desktop knows it.
    static const char OUR_DESKTOP_ID[];

    // The state of one extension.
    class ExtAssociation {
    public:
        // `contentType` is the extension's MIME type (empty: none known).
        ExtAssociation(const tstring& extension, const std::string& contentType);

        // The program that opens the type now.
        void readFromRegistry();
        bool isOurs() const;
        // Forgets the default when it is the program itself.
        void removeOurs();
        void loadFromPreferences(const Preferences& node);
        void saveToPreferences(const Preferences& node) const;
        // Another installed program for the type; empty when there is none.
        std::string findAlternativeProgId() const;
        // Sets the remembered default back; another program when it is gone;
        // the user's choice removed when there is none.
        void apply();

        tstring extension;
        std::string contentType;
        std::string defaultApplication; // a desktop id; empty for none
    };

    // Every extension of the format (1 to 22) becomes the program's. False,
    // with nothing changed, when the program's desktop entry is not
    // installed; false too when the user's list could not be written.
    bool takeOver(int fileFormat);
    // Gives back every extension of the format that is the program's now.
    void restore(int fileFormat);
    // Whether every extension of the format is the program's now.
    bool isAssociated(int fileFormat);

    static bool isOurProgId(const std::string& desktopId);
    static bool isOurDesktopEntryInstalled();
    // The format's extensions, in table order, each with its MIME type.
    static std::vector<ExtAssociation> extensionsOf(int fileFormat);
    // The preferences node of the saved states.
    static Preferences savedStates();

private:
    void restoreExtension(ExtAssociation& association);
};
