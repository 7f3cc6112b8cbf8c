// A heading that separates groups of controls in a dialog: its text followed
// by a horizontal line to the right edge.
#pragma once

#include <QString>
#include <QWidget>

namespace Utils::UI {

class CStaticSeparator : public QWidget {
    Q_OBJECT
public:
    explicit CStaticSeparator(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return _text; }

    // Where the line starts and at which height, for the current text.
    int lineLeft() const;
    int lineY() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;

    QString _text;
};

} // namespace Utils::UI
