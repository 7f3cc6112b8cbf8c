// Deleting images from the catalogue together with their files.
#pragma once

#include "Data/FilesDeleter.h"

#include <cstdint>
#include <vector>

namespace Data {

// Deletes the images with every file of theirs on writeable media (files on
// discs stay), after the user confirmed when "Confirm Delete Files Or
// Images" is set (unless askFirst is false: the caller asked already). An
// image whose files were not all reached because the user cancelled stays
// in the catalogue.
void deleteImagesAndFiles(const std::vector<int32_t>& imageIDs, bool askFirst = true);
// The question deleteImagesAndFiles asks, for a caller that must know the
// answer first: true when the user agreed or the question is switched off.
// When an image goes with more than the one file and the one album the
// user sees (the same photo kept in two folders, an edited version, a
// place in another album), the question names every file that goes and
// every album the images leave.
bool confirmImagesDeletion(const std::vector<int32_t>& imageIDs);
// The files of all revisions of the images, oldest revision first, that lie
// on writeable media.
void collectImageFiles(const std::vector<int32_t>& imageIDs, std::vector<FilesDeleter::FileRec>& files);

} // namespace Data
