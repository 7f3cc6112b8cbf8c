/*
 * Checks an editable combo box that reports the end of an edit to a receiver, and the helpers that
 * fill plain boxes from tables and read the selection back. The editing tests send real key events
 * to a box in a shown window and compare the recorded reports. The helper tests need no window:
 * they fill a box, select by value or nearest size, and read it again. Calls whose preconditions
 * do not hold are run through failedCheck, and the text it returns is matched against the
 * condition.
 */
#include "Images/ImageOutputOptions.h"
#include "UI/Utils/CMyComboBox.h"
#include "UI/Utils/ImageSizeCombo.h"
#include "FailedCheck.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Utils::UI;

namespace {

// Keeps every report in order, so comparing the whole list catches a second report as well as a
// wrong one.
class Receiver : public QWidget, public CMyComboBox::EditReceiver {
public:
    explicit Receiver(QWidget* parent) : QWidget(parent) {}
    void onComboEditEnded(int id, bool accepted) override
    {
        // Told before the list closes, as the box still shows it.
        calls.push_back({id, accepted, combo && combo->view()->isVisible()});
    }
    struct Call {
        int id;
        bool accepted;
        bool listOpen;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    // Not owned. Null until SetUp has created the box, which is why the callback tests it first.
    CMyComboBox* combo = nullptr;
};

class ZoomBox : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 100);
        // The window owns the receiver as its child. A test may still delete it early, since a
        // deleted child leaves its parent's list.
        receiver = new Receiver(&window);
        combo = new CMyComboBox;
        ASSERT_TRUE(combo->create(&window, 77, receiver));
        receiver->combo = combo;
        combo->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%")});
        window.show();
        QApplication::setActiveWindow(&window);
        combo->lineEdit()->setFocus();
        // Emptied first, so that the typed text is all the box holds. "140%" is none of the three
        // items, so a key that picked an item or added the text to the list would show.
        combo->setEditText(QString());
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("140%"));
    }

    QWidget window;
    Receiver* receiver = nullptr;
    CMyComboBox* combo = nullptr;
};

} // namespace

TEST_F(ZoomBox, EditingKeysTellTheTargetOnceAndLeaveTheText)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool openList;
        bool accepted;
    } cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, false, false},
        {Qt::Key_Return, Qt::NoModifier, false, true},
        {Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {Qt::Key_Tab, Qt::NoModifier, false, true},
        {Qt::Key_Backtab, Qt::ShiftModifier, false, true},
        {Qt::Key_Return, Qt::NoModifier, true, true},
        {Qt::Key_Escape, Qt::NoModifier, true, false},
    };
    // All cases share one box, so each must leave the text, the three items and the closed list as
    // the next one expects them.
    for (const Case& c : cases) {
        receiver->calls.clear();
        QWidget* keysGoTo = combo->lineEdit();
        if (c.openList) {
            combo->showPopup();
            ASSERT_TRUE(combo->view()->isVisible());
            // Row 2 is "100%". Making it current gives Return something to pick, yet the text must
            // stay "140%".
            combo->view()->setCurrentIndex(combo->model()->index(2, 0));
            keysGoTo = combo->view();
        }
        QTest::keyClick(keysGoTo, c.key, c.modifiers);
        const std::string name = std::to_string(c.key) + (c.openList ? " list open" : "");
        // One report for each key, with the id 77 that was given to create().
        EXPECT_EQ(receiver->calls, (std::vector<Receiver::Call>{{77, c.accepted, c.openList}})) << name;
        EXPECT_EQ(combo->currentText(), QStringLiteral("140%")) << name;
        EXPECT_FALSE(combo->view()->isVisible()) << name;
        EXPECT_EQ(combo->count(), 3) << name << ": nothing was added to the list";
    }
}

TEST_F(ZoomBox, OtherKeysAreTypedAndATargetThatIsGoneFailsTheCheck)
{
    // Takes the "%" off the typed text; an ordinary editing key ends nothing, so no report may
    // follow.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(combo->currentText(), QStringLiteral("140"));
    EXPECT_TRUE(receiver->calls.empty());
    delete receiver;
    EXPECT_THAT(Testing::failedCheck([&] { combo->notifyTarget(true); }), testing::HasSubstr(L"_target"));
}

namespace {
// 10003 and 10004 are texts of the string table ("Error initializing the
// albums database.", "Albums").
const IntegerComboItem SIZES[] = {{8, 10004}, {10, 10003}, {12, 10004}, {-1, 0}};
// Only the closing entry, so filling from it adds no item.
const IntegerComboItem EMPTY[] = {{-1, 0}};
} // namespace

TEST(IntegerCombo, FillsSelectsAndReadsValues)
{
    QComboBox box;
    fillIntegerCombo(box, SIZES);
    // The entry with value -1 ends the table and is no item itself.
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(0), QStringLiteral("Albums"));
    box.setCurrentIndex(-1);
    EXPECT_EQ(getIntegerComboSelection(box), 8) << "no selection reads item 0";
    struct Case {
        int value;
        int index;
    } cases[] = {{10, 1}, {12, 2}, {8, 0}, {11, 0}};
    // 11 is in no entry, and a value that is not found selects item 0.
    for (const Case& c : cases) {
        selectIntegerComboItem(box, c.value);
        EXPECT_EQ(box.currentIndex(), c.index) << c.value;
    }
    // A box that already has items is refused, so the same table cannot be added twice.
    EXPECT_THAT(Testing::failedCheck([&] { fillIntegerCombo(box, SIZES); }),
                testing::HasSubstr(L"ctl.count() == 0"));

    QComboBox empty;
    fillIntegerCombo(empty, EMPTY);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_THAT(Testing::failedCheck([&] { selectIntegerComboItem(empty, 8); }),
                testing::HasSubstr(L"ctl.count() > 0"));
    EXPECT_THAT(Testing::failedCheck([&] { getIntegerComboSelection(empty); }),
                testing::HasSubstr(L"ctl.count() > 0"));
}

namespace {
// A height of 0 marks a square given by its side, so {320, 0} shows as "320 x 320", and -1 is the
// full size. As -1 is an entry here, -2 ends the table: eight rows give seven items.
const ImageSizeItem OUTPUT_SIZES[] = {
    {640, 480}, {800, 600}, {1024, 768}, {320, 0}, {640, 0}, {-1, 0}, {1200, 900}, {-2, 0},
};

ImageOutputOptions square(int side)
{
    ImageOutputOptions options;
    options.useBox = 0;
    options.maxSize = side;
    return options;
}
} // namespace

TEST(ImageSizeCombo, NearestEntryOfTheSameModeIsSelected)
{
    // Only entries of the same mode compete. For square(500) the sides 320 and 640 are 180 and 140
    // away, so 640 wins; for 600 x 820 the larger side 820 is 20 from 800.
    struct Case {
        ImageOutputOptions selected;
        QString text;
    } cases[] = {
        {ImageOutputOptions(800, 600), QStringLiteral("800 x 600")},
        {ImageOutputOptions(600, 820), QStringLiteral("800 x 600")},   // by the larger side
        {ImageOutputOptions(720, 100), QStringLiteral("640 x 480")},   // 720: 80 from both, the first wins
        {ImageOutputOptions(5000, 10), QStringLiteral("1200 x 900")},
        {square(500), QStringLiteral("640 x 640")},
        {square(100), QStringLiteral("320 x 320")},
        {square(-1), QStringLiteral("Full Size")},
    };
    for (const Case& c : cases) {
        QComboBox box;
        fillImageSizeCombo(box, OUTPUT_SIZES, c.selected);
        ASSERT_EQ(box.count(), 7);
        EXPECT_EQ(box.currentText(), c.text);
        ImageOutputOptions read;
        getSelectedImageSize(box, read);
        // Only the mode is compared, as the nearest entry need not have the size that was asked
        // for.
        EXPECT_EQ(read.useBox, c.selected.useBox) << c.text.toStdString();
    }
}

TEST(ImageSizeCombo, SelectedItemReadsBackAndAFilledBoxIsOnlySelected)
{
    QComboBox box;
    fillImageSizeCombo(box, OUTPUT_SIZES, square(640));
    ImageOutputOptions read;
    getSelectedImageSize(box, read);
    EXPECT_EQ(read, square(640));
    // Item 5 is the {-1, 0} row, the full size.
    box.setCurrentIndex(5);
    getSelectedImageSize(box, read);
    EXPECT_EQ(read, square(-1));

    // Unlike fillIntegerCombo, this helper accepts a filled box: it keeps the seven items and
    // moves the selection.
    fillImageSizeCombo(box, OUTPUT_SIZES, ImageOutputOptions(1024, 768));
    EXPECT_EQ(box.count(), 7);
    getSelectedImageSize(box, read);
    EXPECT_EQ(read, ImageOutputOptions(1024, 768));

    // An empty QComboBox has the current index -1, which the check refuses.
    QComboBox none;
    EXPECT_THAT(Testing::failedCheck([&] { getSelectedImageSize(none, read); }), testing::HasSubstr(L"sel != -1"));
}
