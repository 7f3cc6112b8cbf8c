/*
 * Reads the whole tips file into _lines while the dialog is constructed; after that the buttons
 * only move an index through that list. Element 0 is the welcome text and the tips follow, so
 * tipIndex serves directly as a position in _lines. Each button handler changes tipIndex, getTip
 * corrects it and copies the line to _tipText, and showTip passes that text to the HTML control.
 * The header is set apart from the tip and changes when the user leaves the welcome text.
 */
#include "UI/Utils/CXHTMLTipOfTheDayDlg.h"

#include "Images/FontInfo.h"
#include "UI/Utils/CXHTMLStatic.h"
#include "UI/Utils/StaticImageCtl.h"
#include "Utils/FileUtils.h"
#include "Utils/Lang.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <fstream>

namespace UI::Utils {

namespace {

// The text of one line of the file: UTF-8, or Windows-1252 when it is not
// valid UTF-8.
tstring decodeLine(const std::string& bytes)
{
    tstring text;
    if (::Utils::fromUtf8Strict(bytes, text))
        return text;
    return Lang::fromUSAnsi(bytes);
}

// Looks at the first character only. The newline case catches an empty line, which arrives here
// with its newline still attached.
bool isSkippedLine(const tstring& line)
{
    return line.empty() || line[0] == L'\t' || line[0] == L'\n' || line[0] == L' ' ||
           line[0] == L';';
}

// The left band of the dialog, in the button-shadow colour.
class Sidebar : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Dark));
    }
};

} // namespace

CXHTMLTipOfTheDayDlg::CXHTMLTipOfTheDayDlg(const std::filesystem::path& tipsFile, int tipIndex,
                                           QWidget* parent)
    : QDialog(parent), tipIndex(tipIndex), _tipsFile(tipsFile)
{
    setWindowTitle(QStringLiteral("Tip of the Day"));

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* sidebar = new Sidebar(frame);
    // The picture is 48 wide and placed at 12, which leaves 12 on its right as well: 12 + 48 + 12
    // = 72.
    sidebar->setFixedWidth(72);
    _image = new ::Utils::UI::StaticImageCtl(sidebar);
    _image->setGeometry(12, 12, 48, 48);
    _image->setImage(IMAGE_TIP);
    _header = new CXHTMLStatic(frame);
    _header->setMinimumHeight(64);
    _tip = new CXHTMLStatic(frame);
    _tip->setMinimumSize(320, 140);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(0);
    text->addWidget(_header);
    text->addWidget(_tip, 1);
    auto* framed = new QHBoxLayout(frame);
    framed->setContentsMargins(2, 2, 2, 2);
    framed->setSpacing(0);
    framed->addWidget(sidebar);
    framed->addLayout(text, 1);

    _startup = new QCheckBox(QStringLiteral("&Show tips at startup"), this);
    _previous = new QPushButton(QStringLiteral("&Previous Tip"), this);
    _next = new QPushButton(QStringLiteral("&Next Tip"), this);
    _close = new QPushButton(QStringLiteral("&Close"), this);
    _close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_startup);
    buttons->addStretch(1);
    buttons->addWidget(_previous);
    buttons->addWidget(_next);
    buttons->addWidget(_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);

    connect(_previous, &QPushButton::clicked, this, &CXHTMLTipOfTheDayDlg::onPreviousTip);
    connect(_next, &QPushButton::clicked, this, &CXHTMLTipOfTheDayDlg::onNextTip);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);

    _startup->setChecked(showAtStartup);
    readTipsFile();
    if (_fileFound) {
        // The cast comes before the subtraction, so an empty list gives -1 and then 0 instead of a
        // huge unsigned number. Three kept lines make two tips.
        _tipCount = std::max(0, static_cast<int>(_lines.size()) - 1);
        // "this->" is needed, as the parameter hides the member of the same name. Zero is allowed
        // only when the caller asked for the welcome text; a negative index becomes tip 1.
        getTip(this->tipIndex, this->tipIndex == 0);
    } else {
        // Without a file getTip is not called: tipIndex keeps the value passed in, and _tipCount
        // stays 0.
        _tipText = ::Utils::formatted(::Utils::StringTable::get(STR_TIPS_FILE_MISSING),
                                      ::Utils::pathToText(_tipsFile));
        _previous->setEnabled(false);
        _next->setEnabled(false);
    }
    _header->leftMargin = 10;
    _header->rightMargin = 10;
    // Reads the member, not the parameter, because getTip may have corrected it. The margins are
    // set first, as the control wants them before its text.
    setHeader(this->tipIndex != 0);
    _tip->leftMargin = 10;
    _tip->rightMargin = 20;
    _tip->customFont = ::Utils::UI::FontInfo(L"Arial", 10).toFont();
    _tip->useCustomFont = true;
    showTip();
    _close->setFocus();
}

CXHTMLTipOfTheDayDlg::~CXHTMLTipOfTheDayDlg() = default;

void CXHTMLTipOfTheDayDlg::readTipsFile()
{
    // Binary mode passes a carriage return through on every platform, so it is removed by hand
    // below.
    std::ifstream file(_tipsFile, std::ios::binary);
    _fileFound = file.is_open();
    if (!_fileFound)
        return;
    std::string bytes;
    while (std::getline(file, bytes)) {
        if (!bytes.empty() && bytes.back() == '\r')
            bytes.pop_back();
        tstring line = decodeLine(bytes);
        // getline reaches the end of the file only on a last line without a newline, so the
        // newline is put back just where there was one. It counts towards the piece length: 9997
        // characters and a newline give a full piece and a lone newline, which is skipped.
        if (!file.eof())
            line += L'\n';
        // A long line is read in pieces, each a line of its own.
        for (size_t start = 0; start < line.size(); start += MAX_LINE_CHARACTERS) {
            tstring piece = line.substr(start, MAX_LINE_CHARACTERS);
            if (isSkippedLine(piece))
                continue;
            if (!piece.empty() && piece.back() == L'\n')
                piece.pop_back();
            _lines.push_back(std::move(piece));
        }
    }
}

void CXHTMLTipOfTheDayDlg::setHeader(bool didYouKnow)
{
    const QColor shadow = palette().color(QPalette::Dark);
    const tstring title = ::Utils::StringTable::load(didYouKnow ? STR_DID_YOU_KNOW : STR_WELCOME);
    _header->setHtmlText(::Utils::formatted(
        L"<br><b><font size=\"+8\" face=\"Times New Roman\">%s</font></b><br><font "
        L"color=\"%d,%d,%d\"><hr size=1>",
        title, shadow.red(), shadow.green(), shadow.blue()));
}

// Makes index a usable position, stores it in tipIndex and fetches its text. With five lines kept,
// index 7 becomes 1.
void CXHTMLTipOfTheDayDlg::getTip(int index, bool allowZero)
{
    if (!allowZero && index <= 0)
        index = 1;
    if (index >= static_cast<int>(_lines.size()))
        index = 1; // the file ended first: tip 1
    tipIndex = index;
    // With fewer than two lines even index 1 is past the end; the text is then empty, and showTip
    // leaves the control as it was.
    _tipText = index < static_cast<int>(_lines.size()) ? _lines[index] : tstring();
}

void CXHTMLTipOfTheDayDlg::showTip()
{
    if (!_tipText.empty())
        _tip->setHtmlText(_tipText);
}

void CXHTMLTipOfTheDayDlg::onNextTip()
{
    // Tested before the index moves, since 0 is the only sign that the welcome header is still up.
    if (tipIndex == 0)
        setHeader(true);
    ++tipIndex;
    // Past the last tip the index goes to 0, which getTip turns into 1 because zero is not allowed
    // here. With four tips: 4, 5, 0, 1.
    if (tipIndex > _tipCount)
        tipIndex = 0;
    getTip(tipIndex, false);
    showTip();
}

void CXHTMLTipOfTheDayDlg::onPreviousTip()
{
    if (tipIndex == 0)
        setHeader(true);
    --tipIndex;
    // Catches both tip 1 (now 0) and the welcome text (now -1); either goes to the last tip.
    if (tipIndex <= 0)
        tipIndex = _tipCount;
    getTip(tipIndex, false);
    showTip();
}

// QDialog's accept and reject both end here, so the check box is read however the dialog is
// closed.
void CXHTMLTipOfTheDayDlg::done(int result)
{
    showAtStartup = _startup->isChecked();
    QDialog::done(result);
}

} // namespace UI::Utils
