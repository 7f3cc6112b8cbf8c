/*
 * Stands in for the surroundings of the crash-report program: folders, the hand-over file, a user
 * at the message boxes and an HTTPS server run as a python3 child process. The unzip and openssl
 * commands go through one helper that blocks until the tool has ended. The bytes that
 * archiveOfPost cuts out of a request are what unzipArchive writes to disk, tests and lists. The
 * answers and texts of MessageBoxAnswers sit behind shared pointers, because the callbacks waiting
 * for a box hold them too.
 */
#include "TrouvantTestSupport.h"

#include <QAbstractButton>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace TrouvantTesting {

namespace {

// Runs a program to its end; its standard output, or nothing when it failed.
bool runTool(const QString& program, const QStringList& arguments, std::string& output)
{
    // A tool that cannot start, crashes or runs for over a minute ends in the early return, with
    // the caller's string untouched. After a timeout, leaving the scope destroys the QProcess,
    // which kills the child.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    // Stored before the exit code is judged, so a tool that ends with a non-zero code still hands
    // over what it printed.
    output = process.readAllStandardOutput().toStdString();
    return process.exitCode() == 0;
}

// Handles one box and passes the rest on as index + 1. With the answers {Yes, No}, the callback
// for index 0 arms index 1 and clicks Yes; that one arms index 2, which returns at once because
// the list is used up.
void answerFrom(const std::shared_ptr<std::vector<QMessageBox::StandardButton>>& answers, size_t index,
                const std::shared_ptr<std::vector<std::string>>& texts)
{
    if (index >= answers->size())
        return;
    answerModal<QMessageBox>([answers, index, texts](QMessageBox* box) {
        texts->push_back(box->text().toStdString());
        // Armed before this box is dismissed, because the click lets the run go on to its next
        // box.
        answerFrom(answers, index + 1, texts);
        // A box without the wanted standard button gives null here; closing it keeps the run from
        // hanging in the dialog.
        if (QAbstractButton* button = box->button((*answers)[index]))
            button->click();
        else
            box->close();
    });
}

} // namespace

fs::path handOverFolder()
{
    // XDG_RUNTIME_DIR must be set: a path cannot be built from the null pointer getenv gives
    // otherwise.
    return std::getenv("XDG_RUNTIME_DIR");
}

fs::path appDataFolder()
{
    const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "Orvanel" / "Orvanel Photo Album";
    fs::create_directories(folder);
    return folder;
}

fs::path writeHandOver(const std::string& text)
{
    const fs::path path = handOverFolder() / "TMP";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string handOverText(const char* mode, const std::vector<fs::path>& reportFiles)
{
    // Five fixed lines, then one line for each report file, with no line end after the last; two
    // files make seven lines.
    std::string text = std::string(mode) + "\nOrvanel Photo Album\n2\nRelWithDebInfo\n/opt/orvanel/OrvanelPhotoAlbum";
    for (const auto& file : reportFiles)
        text += "\n" + file.string();
    return text;
}

std::vector<std::string> folderListing(const fs::path& folder)
{
    // A directory iterator has no defined order, so the names are sorted to let tests compare
    // whole lists.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string archiveOfPost(const Testing::HttpRequestSeen& request)
{
    // The boundary is taken from the first line of the body, not from the request's headers. The
    // data runs from the first form-data part to the final boundary, so that part has to be the
    // last one.
    const std::string& body = request.body;
    const size_t disposition = body.find("Content-Disposition: form-data;");
    if (disposition == std::string::npos)
        return {};
    const size_t start = body.find("\r\n\r\n", disposition);
    const size_t boundaryEnd = body.find("\r\n");
    if (start == std::string::npos || boundaryEnd == std::string::npos)
        return {};
    // A body that starts with "--XY" closes with "\r\n--XY--". Searching from the back finds the
    // real end even if the archive's bytes contain the same sequence.
    const std::string closing = "\r\n" + body.substr(0, boundaryEnd) + "--";
    const size_t end = body.rfind(closing);
    // Skipping the blank line takes 4 bytes: start 60 and end 160 give 96 bytes from offset 64. An
    // end before start + 4 would make the unsigned length wrap round.
    if (end == std::string::npos || end < start + 4)
        return {};
    return body.substr(start + 4, end - start - 4);
}

std::string UnzippedArchive::entry(const std::string& name) const
{
    std::string output;
    // The result is ignored, so a failed extraction shows only in the text, which is then usually
    // empty. unzip reads the name as a pattern, so a * in it is a wildcard.
    runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), QString::fromStdString(path.string()),
                                      QString::fromStdString(name)},
            output);
    return output;
}

UnzippedArchive unzipArchive(const Testing::TempDir& dir, const std::string& bytes)
{
    UnzippedArchive archive;
    archive.path = dir.writeFile("received.zip", bytes);
    std::string output;
    archive.testedOk = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), QString::fromStdString(archive.path.string())},
                               output);
    if (runTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), QString::fromStdString(archive.path.string())}, output)) {
        size_t start = 0;
        // "a.txt\nb.txt\n" is cut at 5 and 11, and start 12 equals the size and ends the loop. A
        // last line without a line end still counts; empty lines are dropped.
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos)
                end = output.size();
            if (end > start)
                archive.names.push_back(output.substr(start, end - start));
            start = end + 1;
        }
    }
    return archive;
}

MessageBoxAnswers::MessageBoxAnswers(std::vector<Answer> answers)
    : _answers(std::make_shared<std::vector<Answer>>(std::move(answers))),
      _texts(std::make_shared<std::vector<std::string>>())
{
}

void MessageBoxAnswers::start()
{
    answerFrom(_answers, 0, _texts);
}

namespace {

// Port 0 lets the system pick a free port. It is printed once the socket is bound and flushed at
// once, because the constructor waits for that line on a pipe.
const char* const TLS_SERVER_SCRIPT = R"(
import http.server, ssl, sys

class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', '0')))
        body = b'<result>0</result>'
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

} // namespace

TlsReportServer::TlsReportServer()
{
    if (!makeCertificates())
        return;
    _server = std::make_unique<QProcess>();
    // Only the error channel is passed through, so python's messages reach the test output while
    // standard output stays readable for the port.
    _server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _server->start(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(TLS_SERVER_SCRIPT),
                    QString::fromStdString((_dir.path() / "server.pem").string()),
                    QString::fromStdString((_dir.path() / "server.key").string())});
    if (!_server->waitForStarted(30000)) {
        _failure = "python3 does not start";
        return;
    }
    // A wake-up may bring only part of a line, hence the loop. If the child exits first, the line
    // read is empty, toInt gives 0, and started() stays false.
    while (!_server->canReadLine() && _server->state() == QProcess::Running)
        _server->waitForReadyRead(30000);
    _port = _server->readLine().trimmed().toInt();
    if (_port == 0)
        _failure = "the python3 server did not say its port";
}

TlsReportServer::~TlsReportServer()
{
    // There is no process when the certificates failed. The script serves forever, so it has to be
    // killed.
    if (_server) {
        _server->kill();
        _server->waitForFinished(30000);
    }
}

std::string TlsReportServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(_port) + path;
}

bool TlsReportServer::makeCertificates()
{
    const QString dir = QString::fromStdString(_dir.path().string());
    // Read by the last openssl step. Clients check an IP address against subjectAltName, so url()
    // must use this same address.
    _dir.writeFile("server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the authority comes first, then the server's key and request, then the
    // signing that reads the files of both. -nodes leaves the keys without a passphrase, so
    // nothing stops to ask for one.
    const std::vector<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
            QStringList{QStringLiteral("-keyout"), dir + "/ca.key", QStringLiteral("-out"), dir + "/ca.pem",
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Report test authority")},
        QStringList{QStringLiteral("req")} + ecKey +
            QStringList{QStringLiteral("-keyout"), dir + "/server.key", QStringLiteral("-out"), dir + "/server.csr",
                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), dir + "/server.csr",
                    QStringLiteral("-CA"), dir + "/ca.pem", QStringLiteral("-CAkey"), dir + "/ca.key",
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), dir + "/server.pem",
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), dir + "/server.ext"},
    };
    for (const auto& arguments : steps) {
        std::string output;
        if (!runTool(QStringLiteral("openssl"), arguments, output)) {
            _failure = "the openssl command failed: openssl " + arguments.join(QLatin1Char(' ')).toStdString();
            return false;
        }
    }
    return true;
}

std::string retryQuestion(const std::string& reason)
{
    return "Error sending error report.\n\n" + reason + "\n\nWould you like to try again?";
}

} // namespace TrouvantTesting
