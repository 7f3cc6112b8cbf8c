// A thin strip in tooltip colours across the top of a pane that says what
// the pane shows: an optional picture at the left, pieces of information
// (a bold title and a plain text each) squeezed to fit, and an optional link
// at the right whose click is a command for the main window.
#pragma once

#include "Utils/Utils.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace Utils::UI {

class CLinkButton;

class InfoBar : public QWidget {
public:
    struct InfoString {
        tstring title;
        tstring text;
    };

    // The rectangle of each entry and the gap between them.
    struct Layout {
        std::vector<int> widths; // empty: nothing is drawn
        int gap = 0;
    };

    static constexpr int TEXT_HEIGHT = 24;
    static constexpr int GAP = 10;
    static constexpr int MAX_GAP = 20;
    static constexpr int TITLE_TEXT_GAP = 7;
    static constexpr int MARGIN = 8;

    explicit InfoBar(QWidget* parent);

    // Places the bar at (x, y), as wide as the parent less x; returns its
    // height (26).
    int layout(int x, int y);
    void setImage(const QImage& image);
    // Once, on a bar that exists; the link's click routes `command` to the
    // main window.
    void addLinkButton(uint32_t command, const QString& caption, const QString& toolTip = {});
    // An entry with both parts empty fails the assertion check.
    void setStrings(const std::vector<InfoString>& strings);
    const std::vector<InfoString>& getStrings() const { return _infoStrings; }
    CLinkButton* linkButton() const { return _link; }

    // How the entries share `available` pixels given their needed widths.
    static Layout layoutEntries(const std::vector<int>& needed, int available);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLinkButton();
    int neededWidth(const InfoString& entry) const;

    std::vector<InfoString> _infoStrings;
    QImage _image;
    CLinkButton* _link = nullptr;
    uint32_t _linkCommand = 0;
    QFont _textFont;
    QFont _titleFont;
};

} // namespace Utils::UI
