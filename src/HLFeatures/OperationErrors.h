// How the wizards' long operations (backup, deletion of unneeded files)
// report a failure that is not the user's cancel: logged under the
// operation's category and shown once, "Unexpected error: <message>
// <description>", with OK. The operation then ends; its scoped guards have
// closed the progress window and resumed the background tasks.
#pragma once

#include <filesystem>

namespace Utils::Exceptions {
class SLException;
}

namespace OperationErrors {

void reportUnexpectedError(const char* category, const Utils::Exceptions::SLException& e);
// An error whose message says all the user needs (what happened, what to
// do), shown as it stands; logged with its details.
void reportPlainError(const char* category, const Utils::Exceptions::SLException& e);
// "There are no images in the selected albums.", with OK: what an operation
// over the chosen albums says when they hold no image.
void reportNoImages();
// A destination folder that is a disc saved as a folder, or lies inside one:
// nothing is ever written into a disc. Says why, with OK, and answers true;
// false (and nothing said) for any other folder.
bool refusesDiscAsDestination(const std::filesystem::path& folder);

} // namespace OperationErrors
