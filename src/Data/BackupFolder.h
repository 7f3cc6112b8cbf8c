// The folder of the database backup: its default and the "readme.txt" that
// says what the folder holds. The backup options record and the backup
// itself share these, so both follow the same rules.
//
// The default lies on another disk than the user's documents where the user
// has one to write to: the first mounted fixed volume, other than the one
// that holds the documents folder and other than a RAM disk (which a
// restart empties), on which the user may create
// "<mount point>/Orvanel Photo Album Backup/<user name>". Otherwise it is
// "Orvanel Photo Album Backup" beside the program's documents folder.
//
// The readme is written only where no entry of that name exists: the folder
// is the user's choice, and a file of the user's own named "readme.txt" is
// never replaced.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Data::BackupFolder {

// The default folder; creates nothing but the documents folder.
std::filesystem::path getDefault();

// The name of the user who runs the program, made a valid folder name for
// the volume that holds `folder`; empty (logged) when the system cannot
// tell.
tstring getUserFolderName(const std::filesystem::path& folder);

// Whether the user may create the folder: its nearest existing ancestor is
// a folder that the user may write to and enter.
bool userCanCreate(const std::filesystem::path& folder);

// The readme's text as it is written: CR LF line ends, UTF-8 without a
// byte-order mark.
std::string readmeBytes();

// Writes "readme.txt" into the existing folder unless an entry of that name
// is there already. True when it was written. Throws SystemException when
// it cannot be written.
bool writeReadme(const std::filesystem::path& folder);

} // namespace Data::BackupFolder
