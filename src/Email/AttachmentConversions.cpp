/*
 * Adapts the web albums' conversion pool to single attachments: submit turns each job into a pool
 * job with one output, and takeResult turns the pool's answer back. The caller's index travels as
 * the pool's key, so results can be matched though they finish in another order. The options are
 * copied at construction and serve every job.
 */
#include "Email/AttachmentConversions.h"

#include "Utils/Exceptions.h"

namespace Email {

namespace {

AttachmentConversions::Outcome outcomeOf(WebAlbums::ConversionOutcome outcome)
{
    using From = WebAlbums::ConversionOutcome;
    using To = AttachmentConversions::Outcome;
    switch (outcome) {
    case From::Placed:
        return To::Placed;
    case From::BadSource:
        return To::BadSource;
    case From::EncodeError:
        return To::EncodeError;
    case From::WriteError:
        return To::WriteError;
    case From::Cancelled:
        return To::Cancelled;
    }
    // For a value the switch doesn't name: the attachment counts as not made.
    return To::Cancelled;
}

} // namespace

AttachmentConversions::AttachmentConversions(const ImageOutputOptions& options, int workers)
    : _options(options), _pool(workers)
{
}

AttachmentConversions::~AttachmentConversions()
{
    // A caller that leaves early, by an exception for instance, abandons its open jobs instead of
    // waiting for their conversion.
    cancel();
}

bool AttachmentConversions::canSubmit() const
{
    return _pool.canSubmit();
}

void AttachmentConversions::submit(Job job)
{
    SL_ASSERT(canSubmit());
    WebAlbums::ConversionJob conversion;
    conversion.key = int64_t(job.index);
    conversion.source = std::move(job.source);
    conversion.sourceBytes = std::move(job.sourceBytes);
    conversion.outputs.push_back({_options, std::move(job.target)});
    _pool.submit(std::move(conversion));
}

int AttachmentConversions::inFlight() const
{
    return _pool.inFlight();
}

bool AttachmentConversions::takeResult(Result& result, std::chrono::milliseconds timeout)
{
    WebAlbums::ConversionResult conversion;
    if (!_pool.takeResult(conversion, timeout))
        return false;
    // submit gives each job one output, so the front one is the whole answer.
    SL_ASSERT(conversion.outputs.size() == 1);
    const WebAlbums::ConversionResult::Output& output = conversion.outputs.front();
    result = Result{size_t(conversion.key), outcomeOf(output.outcome), output.error, output.errorCode};
    return true;
}

void AttachmentConversions::cancel()
{
    _pool.cancel();
}

} // namespace Email
