/*
 * Converts between stored edit records and live command objects. Reading picks a class by the
 * record's type and lets that object parse its own parameters; a null result means the record is
 * unusable, which the loading variant turns into an exception. Writing asks each command to fill
 * its record.
 */
#include "Images/EditCommands.h"

#include "Images/ImageCmds/CmdAutoColorLevels.h"
#include "Images/ImageCmds/CmdBrightness.h"
#include "Images/ImageCmds/CmdCrop.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRedEye.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/ImageCmds/CmdSaturation.h"
#include "Images/ImageCmds/CmdSharpness.h"
#include "Images/ImageCmds/CmdUnsharpMask.h"
#include "Utils/Exceptions.h"

#include <ctime>

namespace Images {

namespace {

// The object returned still has its default parameters; deserialize must succeed before it is
// used. A new command type needs a case here, or its stored records yield no command.
std::unique_ptr<ImageEditCmd> makeCommand(int32_t type)
{
    switch (type) {
    case ImageEditCmd::TYPE_AUTO_COLOR_LEVELS: return std::make_unique<CmdAutoColorLevels>();
    case ImageEditCmd::TYPE_BRIGHTNESS: return std::make_unique<CmdBrightness>();
    case ImageEditCmd::TYPE_CROP: return std::make_unique<CmdCrop>();
    case ImageEditCmd::TYPE_IMAGE_FORMAT: return std::make_unique<CmdImageFormat>();
    case ImageEditCmd::TYPE_RED_EYE: return std::make_unique<CmdRedEye>();
    case ImageEditCmd::TYPE_RESIZE: return std::make_unique<CmdResize>();
    case ImageEditCmd::TYPE_ROTATE: return std::make_unique<CmdRotate>();
    case ImageEditCmd::TYPE_SATURATION: return std::make_unique<CmdSaturation>();
    case ImageEditCmd::TYPE_SHARPNESS: return std::make_unique<CmdSharpness>();
    case ImageEditCmd::TYPE_UNSHARP_MASK: return std::make_unique<CmdUnsharpMask>();
    default: return nullptr;
    }
}

} // namespace

std::unique_ptr<ImageEditCmd> createEditCommand(const EditRecord& record)
{
    // The creator is checked before the type, because type numbers are only interpreted for this
    // program's own records.
    if (record.modCreator != EditRecord::CREATOR_THIS_PROGRAM)
        return nullptr;
    std::unique_ptr<ImageEditCmd> command = makeCommand(record.modType);
    // A command that rejects its parameters is destroyed, so callers never receive a half-filled
    // one.
    if (command && !command->deserialize(record))
        command.reset();
    return command;
}

std::unique_ptr<ImageEditCmd> loadEditCommand(const EditRecord& record)
{
    std::unique_ptr<ImageEditCmd> command = createEditCommand(record);
    // The version is printed as eight hex digits, so 0x00010000 appears as 00010000.
    if (!command)
        throw Utils::Exceptions::AppErrorException(Utils::formatted(
            L"The stored edit record is damaged or out of range (creator %d, type %d, version "
            L"%08X, %u parameter bytes).",
            record.modCreator, record.modType, unsigned(record.modVersion),
            unsigned(record.modParams.length())));
    return command;
}

void serializeEditCommands(int32_t imageId, const std::vector<const ImageEditCmd*>& commands,
                           std::vector<EditRevisionRecord>& records)
{
    // Earlier contents are dropped, and the records then follow the order of the commands; an
    // empty command list leaves an empty result.
    records.clear();
    for (const ImageEditCmd* command : commands) {
        EditRevisionRecord record;
        record.revisionId = 0;
        record.imageId = imageId;
        record.heavy = false;
        // The clock is read once per command, so records of one call can differ by a second.
        record.date = int64_t(std::time(nullptr));
        command->serialize(record.edit);
        records.push_back(std::move(record));
    }
}

void EditCommandsList::deleteEditCommands()
{
    // A released list keeps its pointers but no longer owns them, so the flag must be set before
    // the destructor runs.
    if (_released)
        return;
    for (ImageEditCmd* command : _commands)
        delete command;
    // Emptying the list keeps the destructor from deleting the same commands again after an
    // explicit call.
    _commands.clear();
}

} // namespace Images
