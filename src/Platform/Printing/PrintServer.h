// The print server (CUPS) as the program needs it: the queues and the
// default one, a queue's default paper and printable margins, submitting a
// PDF file as a job, and cancelling a job.
//
// Every call opens its own connection to the server that the environment
// names (CUPS_SERVER, the user's client.conf, else the local daemon), and
// every wait on it is bounded by the time-out below: a slow network queue or
// a wedged daemon makes a call fail, never hang. Nothing here throws; a
// failure comes back as false with the server's own text. Any thread; calls
// on different threads use different connections.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Printing {

// How long a call waits for the server to connect or to answer.
constexpr int SERVER_TIMEOUT_MS = 5000;

struct PrintingError {
    std::string text;       // what the server or the library said
    bool cancelled = false; // the caller's callback asked to stop
};

struct QueueList {
    std::vector<std::string> names; // in the server's order
    std::string defaultName;        // empty when the server names none
};

// Lists the queues (printers and classes) and names the default one: the
// LPDEST or PRINTER variable when it names a listed queue, else the
// server's default.
bool listQueues(QueueList& out, PrintingError& error);

// A queue's default paper. Sizes and margins in hundredths of a millimetre,
// portrait (width at most height); `known` is false when the queue
// describes no paper (a raw queue), and the rest is then 0.
struct QueueMedia {
    bool known = false;
    std::string name; // the IPP media name, e.g. "iso_a4_210x297mm"
    int width = 0;
    int height = 0;
    int leftMargin = 0;
    int topMargin = 0;
    int rightMargin = 0;
    int bottomMargin = 0;
};

// The queue's default media and printable margins. False when the server
// cannot be reached or the queue does not exist.
bool readQueueMedia(const std::string& queue, QueueMedia& out, PrintingError& error);

// Whether a queue takes jobs now, as the server says it (`lpstat -t`).
struct QueueState {
    bool acceptingJobs = true; // false: cupsreject, or the queue refuses by itself
    bool stopped = false;      // cupsdisable: jobs wait in the queue
    std::string message;       // the queue's state message, e.g. "Paper tray removed"; may be empty
};

// The queue's state. False when the server cannot be reached or the queue
// does not exist.
bool readQueueState(const std::string& queue, QueueState& out, PrintingError& error);

using JobOptions = std::vector<std::pair<std::string, std::string>>;

// Submits a PDF file as one job to the queue, with the job's title and
// options ("media", "sides", ...); the job id in `jobId`. `isCancelled` is
// asked between the blocks of the file; when it answers true the upload is
// closed, the call returns false with error.cancelled at once, and the job
// is cancelled on the server by cancelJobLater. A queue that is stopped,
// refuses jobs or is gone gives false with the server's text (the job,
// when one was made, cancelled in the same way). The file is not read
// after the call returned.
bool submitPdfFile(const std::string& queue, const std::string& path, const std::string& title,
                   const JobOptions& options, const std::function<bool()>& isCancelled, int& jobId,
                   PrintingError& error);

bool cancelJob(const std::string& queue, int jobId, PrintingError& error);

// Cancels the job on the server on a thread of its own, in the order
// handed over: the caller does not wait for the server's answer. A cancel
// that fails leaves the job to the server, which drops a job whose
// document never came after its own time-out.
void cancelJobLater(const std::string& queue, int jobId);

// Waits until the cancels handed over so far are done, at most `timeout`;
// then gives up those still waiting and returns whether all were done.
// The one under way gives up within about 1.3 s (the library first waits a
// second for the server's go-ahead, then looks every quarter of a second),
// or at its connection's time-out while it connects. The program's end
// calls it, so nothing is left talking to the server; a later
// cancelJobLater starts the thread again.
bool finishJobCancels(std::chrono::milliseconds timeout);

} // namespace Platform::Printing
