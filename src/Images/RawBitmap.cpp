/*
 * Runs the raw decoder over a file held in memory and turns its outcome into a size, an optional
 * picture buffer or an exception. The caller's observers are wrapped in lambdas that the decoder
 * calls while it runs, so both must outlive the call.
 */
#include "Images/RawBitmap.h"

#include "Images/ExifTagsObserver.h"
#include "Platform/Raw/RawDecoder.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"
#include "Utils/FileUtils.h"

void parseRAWBitmap(const uint8_t* data, size_t length, const std::filesystem::path& path, bool decode,
                    QSize& size, Utils::Buffer& outBuffer, Images::ProgressObserver* updater,
                    Images::ExifTagsObserver* tagObserver)
{
    // Emptied first, so a call that only identifies the file, or one that throws, leaves no
    // earlier picture behind.
    outBuffer.release();
    RawDecoder::Options options;
    options.decode = decode;
    if (updater)
        options.keepGoing = [updater] { return updater->onProgress(0); };
    if (tagObserver) {
        options.tags = [tagObserver](uint32_t tag, uint16_t type, uint32_t len, const uint8_t* value,
                                     bool exifDirectory, bool littleEndian) {
            tagObserver->onTag(tag, type, len, value, exifDirectory, littleEndian);
        };
    }
    Codecs::ByteBlock ppm;
    RawDecoder::Outcome outcome = RawDecoder::run(data, length, options, ppm);
    // Tested before ok, so a stop by the user surfaces as an ActivityException and not as a
    // decoder failure.
    if (outcome.cancelled)
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    if (!outcome.ok) {
        throw Utils::Exceptions::AppErrorException(
            Utils::formatted(L"parseRAWBitmap(%s).LibRaw [decode=%d] failed: %d\n%hs", Utils::pathToText(path),
                             decode ? 1 : 0, outcome.status, outcome.report));
    }
    size = QSize(outcome.width, outcome.height);
    if (!decode)
        return;
    if (ppm.size() == 0)
        throw Utils::Exceptions::AppErrorException(
            Utils::formatted(L"parseRAWBitmap(%s): the decoder didn't return output", Utils::pathToText(path)));
    // Read before release() gives up the block, since C++ does not fix the order in which
    // arguments are evaluated.
    size_t bytes = ppm.size();
    outBuffer.attach(ppm.release(), bytes, true);
}
