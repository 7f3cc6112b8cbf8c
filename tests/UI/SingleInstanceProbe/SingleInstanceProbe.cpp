// probe serve <received-file> [listen-delay-ms]
//     Becomes the first instance (or fails with exit code 4), prints "ready"
//     once it holds the lock, listens after the delay (printing "window
//     says: " and the text when later starts cannot reach it), and appends each
//     request's file argument, resolved, as a line to <received-file>. Ends
//     on SIGTERM.
// probe start <arguments...>
//     A later start: exit code 0 when handed over, 3 when it became the
//     first instance, 1 with the message on standard error when refused, 5
//     with the notice on standard error when the running instance was busy.
//     PROBE_ANSWER_TIMEOUT_MS, when set, is how long it waits for an answer.
#include "UI/SingleInstance.h"

#include "Utils/Exceptions.h"
#include "Utils/Utils.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

class Receiver : public QWidget {
public:
    explicit Receiver(std::string file) : _file(std::move(file)) {}

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != SingleInstance::SECOND_INSTANCE_EVENT)
            return QWidget::event(e);
        const auto received = theSingleInstance().readArguments();
        std::ofstream out(_file, std::ios::app);
        out << parseFileArgument(received.arguments, received.workingDirectory).string() << '\n';
        return true;
    }

private:
    std::string _file;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "start") {
        const std::vector<std::string> arguments(argv + 2, argv + argc);
        if (const char* timeout = std::getenv("PROBE_ANSWER_TIMEOUT_MS"))
            theSingleInstance().setAnswerTimeout(std::atoi(timeout));
        try {
            if (!theSingleInstance().ensureFirstInstance(arguments)) {
                std::cerr << Utils::toUtf8(SingleInstance::busyNotice()) << std::endl;
                return 5;
            }
        } catch (const Utils::Exceptions::SLException& e) {
            std::cerr << Utils::toUtf8(e.getMessage()) << std::endl;
            return 1;
        }
        return 3;
    }
    if (mode != "serve" || argc < 3)
        return 2;
    const auto outcome = theSingleInstance().ensureFirstInstanceOrHandOver({});
    if (outcome != SingleInstance::Outcome::FirstInstance)
        return 4;
    std::cout << "ready" << std::endl;
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    QApplication app(argc, argv);
    Receiver window(argv[2]);
    window.show();
    const int delay = argc > 3 ? std::atoi(argv[3]) : 0;
    QTimer::singleShot(delay, &window, [&window] {
        theSingleInstance().setMainWindow(&window);
        // What the program's window would tell, once.
        for (int i = 0; i < 2; ++i) {
            if (const tstring problem = theSingleInstance().takeListenProblem(); !problem.empty())
                std::cout << "window says: " << Utils::toUtf8(problem) << std::endl;
        }
        std::cout << "listening" << std::endl;
    });
    return app.exec();
}
