/*
 * Settles, by asking the user where needed, whether image files may be written, replaced or
 * skipped. In a batch, checkTarget goes through the obstacles to one target in a fixed order and
 * puts its questions through ask, which keeps a "for all" answer in the field for that kind of
 * question, so that later files need no dialog. Remembered "skip all" answers are looked at before
 * any dialog about the same file opens. The single-file functions ask through question or message
 * and remember nothing.
 */
#include "Images/ImageFilesValidator.h"

#include "Images/ImageUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <climits>

namespace Images {

namespace {

using Utils::UI::ErrorDialogRequest;
using Utils::UI::MessageBoxService;

// String-table ids. The BTN_ values are also what the message box service returns for a pressed
// button, so answers are compared with them directly.
enum : uint32_t {
    CAPTION_ERROR = 189,
    CAPTION_WARNING = 190,
    BTN_OK = 191,
    BTN_CANCEL = 192,
    BTN_EDIT_IMAGES = 197,
    BTN_REPLACE = 198,
    BTN_REPLACE_ALL = 199,
    BTN_SKIP = 200,
    BTN_SKIP_ALL = 201,
    BTN_MODIFY = 208,

    MSG_CANT_EDIT_ONE = 10152,
    MSG_CANT_EDIT_ALL = 10153,
    MSG_CANT_EDIT_SOME = 10154,
    MSG_READ_ONLY_SOURCE = 10155,
    MSG_EXISTING_TARGET = 10156,
    MSG_READ_ONLY_TARGET = 10157,
    MSG_INVALID_PATH = 10163,
    MSG_BITMAP_FAILED = 10164,
    MSG_MODIFY_READ_ONLY = 10178,
};

// Shows one question; the pressed button's id, 0 for none.
uint32_t question(uint32_t messageId, const std::filesystem::path& path, uint32_t captionId,
                  std::initializer_list<uint32_t> buttons)
{
    const tstring message =
        Utils::formatted(Utils::StringTable::get(messageId), Utils::pathToText(path.filename()));
    ErrorDialogRequest request(message, captionId, Utils::UI::MessageIcon::Exclamation);
    for (uint32_t button : buttons)
        request.addButton(button);
    return MessageBoxService::run(request);
}

uint32_t message(uint32_t messageId, uint32_t captionId, std::initializer_list<uint32_t> buttons)
{
    ErrorDialogRequest request(Utils::StringTable::load(messageId), captionId,
                               Utils::UI::MessageIcon::Exclamation);
    for (uint32_t button : buttons)
        request.addButton(button);
    return MessageBoxService::run(request);
}

} // namespace

ImageFilesValidator::ImageFilesValidator(bool singleImage, bool replaceFiles)
    : _singleImage(singleImage), _replaceFiles(replaceFiles)
{
}

bool ImageFilesValidator::isValidTargetPath(const std::filesystem::path& path)
{
    const std::string bytes = path.string();
    // Lengths are counted in bytes, not characters. PATH_MAX includes the terminating null, so a
    // path of exactly PATH_MAX bytes is refused, while a name of exactly NAME_MAX bytes passes
    // below.
    if (!Utils::isValidAbsolutePath(path) || !path.has_filename() || bytes.size() >= PATH_MAX ||
        bytes.find('\0') != std::string::npos)
        return false;
    // The root is left out of the walk: "/a/../b" is checked as "a", ".." and "b", and refused at
    // the second.
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        if (name == "." || name == ".." || name.size() > NAME_MAX)
            return false;
    }
    return true;
}

ImageFilesValidator::Answer ImageFilesValidator::ask(const std::filesystem::path& path,
                                                     int32_t& remembered, uint32_t messageId,
                                                     bool canReplace)
{
    if (remembered == REPLACE_ALL)
        return FC_REPLACE;
    if (remembered == SKIP_ALL)
        return FC_SKIP;
    SL_ASSERT_MSG(remembered == ASK, L"unknown remembered answer");

    // A batch gets Skip, Skip all and Cancel, with Replace and Replace all added when canReplace
    // is set. A single image gets Replace and Cancel, or just OK.
    std::vector<uint32_t> buttons;
    if (canReplace)
        buttons.push_back(BTN_REPLACE);
    if (!_singleImage) {
        if (canReplace)
            buttons.push_back(BTN_REPLACE_ALL);
        buttons.insert(buttons.end(), {BTN_SKIP, BTN_SKIP_ALL, BTN_CANCEL});
    } else {
        buttons.push_back(canReplace ? BTN_CANCEL : BTN_OK);
    }
    const tstring text = Utils::formatted(Utils::StringTable::get(messageId), Utils::pathToText(path.filename()));
    ErrorDialogRequest request(text, canReplace ? CAPTION_WARNING : CAPTION_ERROR,
                               Utils::UI::MessageIcon::Exclamation);
    for (uint32_t button : buttons)
        request.addButton(button);
    switch (MessageBoxService::run(request)) {
    case BTN_REPLACE_ALL:
        remembered = REPLACE_ALL;
        return FC_REPLACE;
    // A plain Replace or Skip leaves `remembered` at ASK, so the next file with this problem is
    // asked about again.
    case BTN_REPLACE:
        return FC_REPLACE;
    case BTN_SKIP_ALL:
        remembered = SKIP_ALL;
        return FC_SKIP;
    case BTN_SKIP:
        return FC_SKIP;
    // Cancel, OK and a dialog that ended without a button all stop the batch.
    default:
        return FC_STOP;
    }
}

ImageFilesValidator::Answer ImageFilesValidator::checkTarget(const std::filesystem::path& sourcePath,
                                                             const std::filesystem::path& targetPath)
{
    const bool invalidPath = !isValidTargetPath(targetPath);
    if (invalidPath) {
        if (_invalidPath == SKIP_ALL)
            return FC_SKIP;
        const Answer choice = ask(targetPath, _invalidPath, MSG_INVALID_PATH, false);
        // No Replace button is offered here, so _invalidPath can never become REPLACE_ALL and the
        // assertion below holds.
        SL_ASSERT(choice != FC_REPLACE);
        return choice;
    }
    bool readOnlySource = false;
    bool targetIsSource = false;
    // Without _replaceFiles the source's protection is not looked at, and a target equal to the
    // source counts as an ordinary existing file.
    if (_replaceFiles) {
        readOnlySource = Utils::isReadOnly(sourcePath);
        if (readOnlySource && _readOnlySource == SKIP_ALL)
            return FC_SKIP;
        targetIsSource = sourcePath == targetPath;
    }
    bool existingTarget = false;
    bool readOnlyTarget = false;
    if (!targetIsSource && Utils::fileExists(targetPath)) {
        existingTarget = true;
        readOnlyTarget = Utils::isReadOnly(targetPath);
        // Comes before the question about the source: a target that will be skipped anyway must
        // not cost the user a dialog first.
        if ((readOnlyTarget ? _readOnlyTarget : _existingTarget) == SKIP_ALL)
            return FC_SKIP;
    }
    if (readOnlySource) {
        // A yes here covers the source only; an existing target at another path still gets its own
        // question below.
        const Answer choice = ask(sourcePath, _readOnlySource, MSG_READ_ONLY_SOURCE, true);
        if (choice != FC_REPLACE)
            return choice;
    }
    if (!existingTarget)
        return FC_REPLACE;
    Answer choice;
    if (readOnlyTarget) {
        choice = ask(targetPath, _readOnlyTarget, MSG_READ_ONLY_TARGET, true);
        // Agreeing to replace all read-only targets covers ordinary ones too. The reverse does not
        // hold: after Replace all for ordinary targets, a read-only one is still asked about.
        if (_readOnlyTarget == REPLACE_ALL)
            _existingTarget = REPLACE_ALL;
    } else {
        choice = ask(targetPath, _existingTarget, MSG_EXISTING_TARGET, true);
        // Skipping spreads the other way: Skip all for ordinary targets covers read-only ones, but
        // Skip all for read-only targets leaves ordinary ones open.
        if (_existingTarget == SKIP_ALL)
            _readOnlyTarget = SKIP_ALL;
    }
    return choice;
}

ImageFilesValidator::Answer ImageFilesValidator::askBitmapFailure(const std::filesystem::path& path)
{
    // Without a Replace button the answer is FC_SKIP or FC_STOP, and for a single image always
    // FC_STOP.
    return ask(path, _failedBitmap, MSG_BITMAP_FAILED, false);
}

bool ImageFilesValidator::confirmModifyFile(const std::filesystem::path& path)
{
    if (!Utils::isReadOnly(path))
        return true;
    // Anything but Modify counts as a refusal, including a dialog that ended without a button.
    return question(MSG_MODIFY_READ_ONLY, path, CAPTION_WARNING, {BTN_MODIFY, BTN_CANCEL}) == BTN_MODIFY;
}

bool ImageFilesValidator::isEditableFormat(const std::filesystem::path& path)
{
    ImageFileFormat format = FMT_UNCHANGED;
    return ImageUtils::getFileFormat(path, format) && isFileFormatWriteable(format);
}

bool ImageFilesValidator::checkEditableFormat(const std::filesystem::path& path)
{
    if (isEditableFormat(path))
        return true;
    message(MSG_CANT_EDIT_ONE, CAPTION_ERROR, {BTN_OK});
    return false;
}

bool ImageFilesValidator::confirmReplaceFile(const std::filesystem::path& path)
{
    if (!isValidTargetPath(path)) {
        question(MSG_INVALID_PATH, path, CAPTION_WARNING, {BTN_OK});
        return false;
    }
    if (!Utils::fileExists(path))
        return true;
    // A read-only target gets its own message in place of the one for existing files, so there is
    // one question, not two.
    const uint32_t messageId = Utils::isReadOnly(path) ? MSG_READ_ONLY_TARGET : MSG_EXISTING_TARGET;
    return question(messageId, path, CAPTION_WARNING, {BTN_REPLACE, BTN_CANCEL}) == BTN_REPLACE;
}

void ImageFilesValidator::reportBitmapFailure(const std::filesystem::path& path)
{
    question(MSG_BITMAP_FAILED, path, CAPTION_ERROR, {BTN_OK});
}

bool ImageFilesValidator::answerEditableFormats(size_t removed, size_t remaining)
{
    if (removed == 0)
        return true;
    // Nothing is left to edit, so there is no choice to offer: with 1 removed the single-image
    // text is shown, with 3 removed the one for all images, and both return false.
    if (remaining == 0) {
        message(removed == 1 ? MSG_CANT_EDIT_ONE : MSG_CANT_EDIT_ALL, CAPTION_ERROR, {BTN_OK});
        return false;
    }
    return message(MSG_CANT_EDIT_SOME, CAPTION_ERROR, {BTN_EDIT_IMAGES, BTN_CANCEL}) != BTN_CANCEL;
}

} // namespace Images
