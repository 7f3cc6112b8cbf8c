// The About box's link: a flat button that shows its text as a hyperlink
// (underlined, in the palette's link colour, the hand cursor) and is as
// large as its text. The toolkit's own link button takes its place once
// the toolkit has one.
#pragma once

#include <QPushButton>

namespace UI {

class AboutLinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit AboutLinkButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace UI
