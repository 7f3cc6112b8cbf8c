// The questions asked before image files are written: a read-only file to
// modify or replace, an existing file to replace, images whose format cannot
// be written, a target path that cannot be used, a bitmap that could not be
// made. Every question is an error dialog of the message box service with
// the exclamation icon; messages name files by their file name only.
//
// The static functions serve single-file operations. An instance serves one
// batch (batch processing, batch renaming) and remembers the answers given
// "for all" until the batch ends. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Images {

class ImageFilesValidator {
public:
    // Answers of a batch question.
    enum Answer : int32_t {
        FC_REPLACE = 0, // go on (replace, or done)
        FC_SKIP = 1,    // skip this image
        FC_STOP = 2,    // stop the batch
    };

    ImageFilesValidator(bool singleImage, bool replaceFiles);

    // Asks whether the target may be written (read-only source when
    // replacing, existing or read-only target, unusable path).
    Answer checkTarget(const std::filesystem::path& sourcePath, const std::filesystem::path& targetPath);
    // Reports a bitmap that could not be made: skip or stop.
    Answer askBitmapFailure(const std::filesystem::path& path);

    // The one question of a batch. `remembered` is the answer kept for
    // this kind of question (0 ask, 1 replace all, 2 skip all).
    Answer ask(const std::filesystem::path& path, int32_t& remembered, uint32_t messageId,
               bool canReplace);

    // Single files.
    static bool confirmModifyFile(const std::filesystem::path& path);
    static bool checkEditableFormat(const std::filesystem::path& path);
    static bool confirmReplaceFile(const std::filesystem::path& path);
    static void reportBitmapFailure(const std::filesystem::path& path);

    // Removes the images whose files cannot be edited (unknown format, or
    // one that cannot be written) and tells the user; false when none is
    // left or the user cancelled. `Image` has getFileName().
    template <class Image>
    static bool checkEditableFormats(std::vector<Image>& images)
    {
        const size_t removed = std::erase_if(
            images, [](const Image& image) { return !isEditableFormat(image.getFileName()); });
        return answerEditableFormats(removed, images.size());
    }

    static bool isEditableFormat(const std::filesystem::path& path);
    // The question after `removed` images were left out and `remaining` kept.
    static bool answerEditableFormats(size_t removed, size_t remaining);

    // Whether a path can be a target of ours: absolute, naming a file,
    // without "." or ".." steps, within the file system's length limits.
    static bool isValidTargetPath(const std::filesystem::path& path);

private:
    enum Remembered : int32_t { ASK = 0, REPLACE_ALL = 1, SKIP_ALL = 2 };

    bool _singleImage;
    bool _replaceFiles;
    int32_t _readOnlySource = ASK;
    int32_t _existingTarget = ASK;
    int32_t _readOnlyTarget = ASK;
    int32_t _invalidPath = ASK;
    int32_t _failedBitmap = ASK;
};

} // namespace Images
