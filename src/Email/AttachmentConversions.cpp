#include "Email/AttachmentConversions.h"

#include "Images/CNBitmap.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Email {

namespace {

tstring systemError(const wchar_t* call, const std::filesystem::path& path, int error)
{
    return Utils::formatted(L"%s(\"%s\") failed: %s", call, Utils::pathToText(path),
                            Utils::fromUtf8(std::strerror(error)));
}

} // namespace

AttachmentConversions::AttachmentConversions(const ImageOutputOptions& options) : _options(options) {}

AttachmentConversions::~AttachmentConversions()
{
    cancel();
}

bool AttachmentConversions::canSubmit() const
{
    // One photo at a time, converted when its result is asked for.
    return !_cancelled && _queue.empty();
}

void AttachmentConversions::submit(Job job)
{
    SL_ASSERT(canSubmit());
    _queue.push_back(std::move(job));
}

int AttachmentConversions::inFlight() const
{
    return int(_queue.size());
}

bool AttachmentConversions::takeResult(Result& result, std::chrono::milliseconds)
{
    if (_queue.empty())
        return false;
    const Job job = std::move(_queue.front());
    _queue.pop_front();
    if (_cancelled) {
        result = Result{job.index, Outcome::Cancelled, {}, 0};
        return true;
    }
    result = convert(job);
    return true;
}

void AttachmentConversions::cancel()
{
    _cancelled = true;
}

AttachmentConversions::Result AttachmentConversions::convert(const Job& job) const
{
    Result result{job.index, Outcome::Placed, {}, 0};
    Utils::Buffer converted;
    try {
        CNBitmap bitmap;
        bitmap.convertFile(job.source, _options, converted);
    } catch (const Utils::Exceptions::SLException& e) {
        result.outcome = Outcome::BadSource;
        result.error = e.getFullDescription();
        return result;
    }
    if (converted.empty()) {
        result.outcome = Outcome::EncodeError;
        result.error = L"the converted picture is empty";
        return result;
    }
    int fd = -1;
    const std::filesystem::path temporary = Utils::createTemporaryFileIn(job.target.parent_path(), fd);
    if (temporary.empty()) {
        result.outcome = Outcome::WriteError;
        result.errorCode = errno;
        result.error = systemError(L"open", job.target.parent_path(), result.errorCode);
        return result;
    }
    const bool written = Utils::writeAll(fd, converted.data(), converted.length());
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !Utils::renameNoReplace(temporary, job.target))
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        result.outcome = Outcome::WriteError;
        result.errorCode = error;
        result.error = systemError(written ? L"rename" : L"write", job.target, error);
    }
    return result;
}

} // namespace Email
