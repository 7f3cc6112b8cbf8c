/*
 * Checks the drag and drop helpers: reading file paths out of dropped data, deciding when a mouse
 * press becomes a drag, and passing drag events to a handler or to the widget itself. The data and
 * events are built by hand, and the drop target tests send them straight to the widget, so the
 * possible actions can be chosen freely. Time in the drag test comes from a variable instead of
 * the real clock. Tests that look for a message close the logger first and read the log at the
 * end.
 */
#include "UI/Utils/OLEUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include "Support/TempDir.h"

#include "LogReader.h"

#include <QAbstractScrollArea>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QStyleHints>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

QUrl fileUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace

TEST(DroppedFiles, LocalPathsInDropOrderAndWhatExists)
{
    Testing::TempDir dir;
    const auto first = dir.writeFile("b.jpg", "x");
    const auto second = dir.writeFile("a.png", "y");
    const auto folder = dir / "folder";
    std::filesystem::create_directory(folder);
    const auto missing = dir / "gone.jpg";

    QMimeData data;
    // The web address is left out, but the missing file stays, since the paths are listed whether
    // or not they exist. Dropping b.jpg before a.png would show up a sorted result.
    data.setUrls({fileUrl(first), QUrl(QStringLiteral("http://example.com/c.jpg")), fileUrl(folder),
                  fileUrl(missing), fileUrl(second)});
    std::vector<tstring> paths;
    ASSERT_TRUE(Utils::OLE::getDroppedFiles(&data, paths));
    const std::vector<tstring> expected = {Utils::pathToText(first), Utils::pathToText(folder),
                                           Utils::pathToText(missing), Utils::pathToText(second)};
    EXPECT_EQ(paths, expected);

    int32_t files = -1;
    int32_t folders = -1;
    ASSERT_TRUE(Utils::OLE::countDroppedFiles(&data, files, folders));
    // b.jpg and a.png are the two files. The missing path counts neither as a file nor as a
    // folder.
    EXPECT_EQ(files, 2);
    EXPECT_EQ(folders, 1);
}

TEST(DroppedFiles, NoFilesGiveFalseAndLeaveTheCountsAlone)
{
    QMimeData text;
    // Text that looks like a path is still only text: the data holds no URLs. The second object
    // has a URL, but not one of a local file.
    text.setText(QStringLiteral("/tmp/a.jpg"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg"))});
    for (const QMimeData* data : {&text, &web}) {
        // The old entry shows that the list is emptied even when the result is false, whereas the
        // counts below must keep their 7 and 9.
        std::vector<tstring> paths{L"left over"};
        EXPECT_FALSE(Utils::OLE::getDroppedFiles(data, paths));
        EXPECT_TRUE(paths.empty());
        int32_t files = 7;
        int32_t folders = 9;
        EXPECT_FALSE(Utils::OLE::countDroppedFiles(data, files, folders));
        EXPECT_EQ(files, 7);
        EXPECT_EQ(folders, 9);
    }
    std::vector<tstring> none;
    EXPECT_FALSE(Utils::OLE::getDroppedFiles(nullptr, none));
}

TEST(DroppedFiles, LongAndNonAsciiPathsComeThroughWhole)
{
    Testing::TempDir dir;
    // Each added part has 60 characters, well under the usual limit of 255 bytes for one name,
    // while the whole path grows to at least 300.
    std::filesystem::path deep = dir.path();
    while (deep.string().size() < 300)
        deep /= std::string(60, 'd');
    const auto longFile = dir.writeFile(std::filesystem::relative(deep, dir.path()) / "long name.jpg", "x");
    ASSERT_GT(longFile.string().size(), 300u);
    const auto unicode = dir.writeFile(Utils::pathFromText(L"Été à Zürich 写真.jpg"), "y");

    QMimeData data;
    data.setUrls({fileUrl(longFile), fileUrl(unicode)});
    std::vector<tstring> paths;
    ASSERT_TRUE(Utils::OLE::getDroppedFiles(&data, paths));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(Utils::pathFromText(paths[0]), longFile);
    EXPECT_EQ(Utils::pathFromText(paths[1]), unicode);
    int32_t files = 0;
    int32_t folders = 0;
    ASSERT_TRUE(Utils::OLE::countDroppedFiles(&data, files, folders));
    EXPECT_EQ(files, 2);
}

TEST(DroppedFiles, ANameThatIsNotUtf8IsLeftOutAndLogged)
{
    Logging::Logger::destroyInstance();
    QMimeData data;
    // %E9 is "é" in Latin-1 and no valid UTF-8 by itself; %C3%A9 is the same letter in UTF-8. One
    // usable path is enough for the call to return true, and the other name goes to the log in its
    // encoded form.
    data.setUrls({QUrl::fromEncoded("file:///tmp/caf%E9.png"), QUrl::fromEncoded("file:///tmp/caf%C3%A9.png")});
    std::vector<tstring> paths;
    ASSERT_TRUE(Utils::OLE::getDroppedFiles(&data, paths));
    EXPECT_EQ(paths, std::vector<tstring>{L"/tmp/café.png"});
    EXPECT_NE(Testing::readTestLog().find("caf%E9.png"), std::string::npos);
}

TEST(SimpleDropSource, TheDragDelayIsRaisedToASecond)
{
    QStyleHints* hints = QGuiApplication::styleHints();
    // The drag time belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const int saved = hints->startDragTime();
    struct Case {
        int before;
        int after;
    };
    // Creating the source is what raises the delay: 200 becomes 1000, while 1500 is already longer
    // and stays.
    for (const Case c : {Case{200, 1000}, Case{1500, 1500}, Case{1000, 1000}}) {
        hints->setStartDragTime(c.before);
        bool flag = false;
        Utils::OLE::SimpleDropSource source(&flag);
        EXPECT_EQ(hints->startDragTime(), c.after) << c.before;
    }
    hints->setStartDragTime(saved);
}

TEST(SimpleDropSource, APressBecomesADragOnlyByDistanceOrTime)
{
    bool started = false;
    uint32_t now = 1000;
    Utils::OLE::SimpleDropSource source(&started);
    // The clock reads `now` by reference, so adding to it lets time pass without waiting.
    source.setClock([&now] { return now; });
    // Read only after the source exists, because its constructor may have raised the delay.
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    const int delay = QGuiApplication::styleHints()->startDragTime();

    // Press and release without moving: a click.
    source.onButtonPressed(QPoint(100, 100));
    EXPECT_FALSE(source.onMouseMoved(QPoint(100, 101)));
    source.cancel();
    // After cancel() neither twice the delay nor a long move may start a drag, as no press is left
    // to measure from.
    now += uint32_t(delay) * 2;
    EXPECT_FALSE(source.isDelayOver());
    EXPECT_FALSE(source.onMouseMoved(QPoint(300, 300)));
    EXPECT_FALSE(started);

    source.onButtonPressed(QPoint(100, 100));
    // Moving only sideways makes the distance exact: one pixel short is still a click, and the
    // full distance starts a drag.
    EXPECT_FALSE(source.onMouseMoved(QPoint(100 + distance - 1, 100)));
    EXPECT_TRUE(source.onMouseMoved(QPoint(100 + distance, 100)));

    // A new press starts the delay again from the current `now`. One millisecond short is not
    // enough; the exact delay is.
    source.onButtonPressed(QPoint(100, 100));
    now += uint32_t(delay) - 1;
    EXPECT_FALSE(source.isDelayOver());
    now += 1;
    EXPECT_TRUE(source.isDelayOver());

    QWidget window;
    auto* drag = new QDrag(&window);
    drag->setMimeData(new QMimeData);
    source.doDragDrop(drag, Qt::CopyAction | Qt::MoveAction);
    // The flag given to the constructor is now set, and the press is used up, so a new drag needs
    // a new press.
    EXPECT_TRUE(started);
    EXPECT_FALSE(source.isPressed());
}

namespace {

// A widget with drag handlers of its own, as the album page has.
class OwnHandlers : public QAbstractScrollArea {
public:
    bool throwOnEnter = false;
    int enters = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Counted before the throw, so an enter that fails is counted too. Events sent to the
        // viewport arrive here because a scroll area handles its viewport's drag events itself.
        ++enters;
        if (throwOnEnter)
            throw Utils::Exceptions::SLException(L"page failed");
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
};

} // namespace

TEST(MyOleDropTarget, WithoutHandlerTheWidgetsOwnHandlersRunInsideTheGuard)
{
    Logging::Logger::destroyInstance();
    OwnHandlers page;
    Utils::OLE::MyOleDropTarget target(nullptr);
    // For a scroll area it is the viewport that must accept drops, since it covers the area and
    // gets the events.
    target.registerTarget(&page);
    EXPECT_TRUE(page.viewport()->acceptDrops());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page.viewport(), &enter);
    EXPECT_EQ(page.enters, 1);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    // The exception must not escape into Qt's event delivery. The target catches it, leaves the
    // event unaccepted and logs the method's name together with the exception's text.
    page.throwOnEnter = true;
    QDragEnterEvent failing(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page.viewport(), &failing);
    EXPECT_EQ(page.enters, 2);
    EXPECT_FALSE(failing.isAccepted());
    const std::string log = Testing::readTestLog();
    EXPECT_NE(log.find("MyOleDropTarget::OnDragEnter"), std::string::npos) << log;
    EXPECT_NE(log.find("Caught an exception"), std::string::npos) << log;
    EXPECT_NE(log.find("page failed"), std::string::npos) << log;

    target.revoke();
    // Switched off before the next event, because after revoke() nothing would catch the
    // exception.
    page.throwOnEnter = false;
    QDragEnterEvent after(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page.viewport(), &after);
    EXPECT_EQ(page.enters, 3); // straight to the page's own handler
}

TEST(MyOleDropTarget, AnswersAndDropsOnlyWithWhatTheSourceAllows)
{
    // A handler that always wants one effect and records the drop's.
    struct Wanting : Utils::OLE::OleDropTargetInterface {
        Qt::DropAction wanted = Qt::CopyAction;
        int drops = 0;
        Qt::DropAction dropped = Qt::IgnoreAction;
        Qt::DropAction OnDragEnter(const QMimeData*, Qt::KeyboardModifiers, const QPoint&) override { return wanted; }
        Qt::DropAction OnDragOver(const QMimeData*, Qt::KeyboardModifiers, const QPoint&) override { return wanted; }
        void OnDragLeave() override {}
        bool OnDrop(const QMimeData*, Qt::DropAction effect, const QPoint&) override
        {
            ++drops;
            dropped = effect;
            return true;
        }
    };
    struct Case {
        Qt::DropAction wanted;
        Qt::DropActions possible;
        Qt::DropAction answered; // to the enter, the move and the drop alike
    };
    // If the wanted effect is not possible, copy and move stand in for each other: copy wanted
    // with only move possible is answered with move. Link is no substitute for either, and a
    // wanted link is not turned into copy or move.
    const Case cases[] = {
        {Qt::CopyAction, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {Qt::CopyAction, Qt::MoveAction, Qt::MoveAction},
        {Qt::MoveAction, Qt::CopyAction, Qt::CopyAction},
        {Qt::MoveAction, Qt::LinkAction, Qt::IgnoreAction},
        {Qt::CopyAction, Qt::LinkAction, Qt::IgnoreAction},
        {Qt::LinkAction, Qt::CopyAction | Qt::MoveAction, Qt::IgnoreAction},
        {Qt::IgnoreAction, Qt::CopyAction | Qt::MoveAction, Qt::IgnoreAction},
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    for (const Case& c : cases) {
        const std::string what = std::to_string(int(c.wanted)) + " of " + std::to_string(int(c.possible));
        Wanting handler;
        handler.wanted = c.wanted;
        QWidget window;
        // Declared after the handler and the window, so the target is destroyed before both of
        // them.
        Utils::OLE::MyOleDropTarget target(&handler);
        target.registerTarget(&window);
        QDragEnterEvent enter(QPoint(5, 5), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        // An event that was not accepted counts as IgnoreAction, whatever drop action it still
        // carries.
        EXPECT_EQ(enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction, c.answered) << what;
        QDragMoveEvent move(QPoint(6, 6), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        EXPECT_EQ(move.isAccepted() ? move.dropAction() : Qt::IgnoreAction, c.answered) << what;
        QDropEvent drop(QPointF(6, 6), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
        EXPECT_EQ(drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction, c.answered) << what;
        EXPECT_EQ(handler.drops, c.answered == Qt::IgnoreAction ? 0 : 1) << what;
        if (handler.drops) {
            // The handler is told the effect that was answered and not the one it wanted: move,
            // when it wanted copy but only move was possible.
            EXPECT_EQ(handler.dropped, c.answered) << what;
        }
    }
}
