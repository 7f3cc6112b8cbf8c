// The program's shut-down as it runs after the user closed the window: what
// reads the catalogue has stopped before the catalogue closes, and a call a
// worker queues from then on is never performed (its argument is freed).
#include "Commands/CommandsManager.h"
#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Images/BitmapsReader.h"
#include "ProgramRun.h"
#include "UI/AppStartup.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/CQuilloraApp.h"
#include "Utils/AsyncCaller.h"
#include "Utils/AsyncCallReceiver.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Whether a change of the catalogue would reach the observer now.
bool hearsTheCatalogue(const Data::DataManager::DataManagerObserver* who)
{
    bool heard = false;
    Data::theDataManager.notifyObservers([&](Data::DataManager::DataManagerObserver* observer) {
        if (observer == who)
            heard = true;
    });
    return heard;
}

// A target on the user-interface thread for calls posted by a worker.
struct LateTarget {
    void take(std::shared_ptr<int> payload) { performed = payload != nullptr; }

    bool performed = false;
    Utils::AsyncCaller<LateTarget> caller{this};
};

TEST(ShutdownInTheProgram, WhatUsesTheCatalogueStopsBeforeItClosesAndLaterCallsAreDropped)
{
    ProgramRun::prepareLaterStart();
    const fs::path photo = ProgramRun::writePhoto(fs::path(std::getenv("HOME")) / "Pictures" / "one.jpg", Qt::red);

    bool readerRanInImageMode = false;
    bool commandsHeardWhileOpen = false;
    bool readerRunningAtClose = true;
    bool commandsHearAtClose = true;
    LateTarget target;
    std::weak_ptr<int> lateArgument;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            commandsHeardWhileOpen = hearsTheCatalogue(&Commands::theCommandsManager);
            // Image mode reads the photo through the bitmaps reader.
            ProgramRun::putOnRootPage(frame, {photo});
            ASSERT_TRUE(frame.onCommand(32811)) << "Edit Image has no handler";
            ASSERT_NE(theImageModeController, nullptr);
            ASSERT_TRUE(ProgramRun::waitUntil(
                [] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
            readerRanInImageMode = Data::theBitmapsReader().isRunning();
            frame.close();
        });
    };
    hooks.beforeCatalogueCloses = [&] {
        readerRunningAtClose = Data::theBitmapsReader().isRunning();
        commandsHearAtClose = hearsTheCatalogue(&Commands::theCommandsManager);
        // A worker that finishes now posts its result to the window's thread.
        auto payload = std::make_shared<int>(1);
        lateArgument = payload;
        std::thread([&target, payload = std::move(payload)]() mutable {
            target.caller.postToMyThread(&LateTarget::take, std::move(payload));
        }).join();
        // It reaches the queue of calls, as it would in any turn of events.
        QCoreApplication::sendPostedEvents(nullptr, Utils::AsyncCallReceiver::ASYNC_CALL_EVENT);
        EXPECT_TRUE(CQuilloraApp::getInstance()->getAsyncCalls().hasPending()) << "the call was not queued";
    };
    ProgramRun::run(hooks);

    // The probes see what they look for while the program runs.
    EXPECT_TRUE(commandsHeardWhileOpen);
    EXPECT_TRUE(readerRanInImageMode);
    // Before the catalogue closes: the reader has stopped, and the commands
    // manager hears no more changes.
    EXPECT_FALSE(readerRunningAtClose);
    EXPECT_FALSE(commandsHearAtClose);
    // The call queued then was dropped with its argument.
    EXPECT_FALSE(target.performed);
    EXPECT_TRUE(lateArgument.expired());
}

} // namespace
