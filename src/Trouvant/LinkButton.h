// A push button drawn as a hyperlink: flat, its text underlined in the link
// colour on its own background, in the hover colour while the pointer is on
// it, with the hand cursor and, while it has the keyboard focus, the focus
// rectangle. It is as large as its text plus 4 pixels each way.
#pragma once

#include <QColor>
#include <QPushButton>

class LinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);

    void setBkColor(const QColor& color);
    QColor bkColor() const { return _bkColor; }
    QColor linkColor() const { return _linkColor; }
    QColor hoverColor() const { return _hoverColor; }
    bool isHovering() const { return _hovering; }

    // The text's size in the underlined font, plus 4 pixels each way.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);
    QFont linkFont() const;

    QColor _bkColor = Qt::white;
    QColor _linkColor = QColor(0, 0, 255);
    QColor _hoverColor = QColor(255, 0, 0);
    bool _showFocusRect = true;
    bool _hovering = false;
};
