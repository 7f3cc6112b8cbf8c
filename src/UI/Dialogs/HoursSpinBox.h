// The hours box of the fix date and time dialog: a number of hours from -24
// to 24 with up-down buttons.
//
// The user may type anything; when the box loses the focus, and around
// each step of the buttons or the arrow keys, the text is put in its normal
// form: "%+d" ("+12", "-3", "0" for zero), a number beyond the range
// becomes the nearer bound and a text that is no number becomes "0".
#pragma once

#include <QAbstractSpinBox>

class HoursSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr int MIN_HOURS = -24;
    static constexpr int MAX_HOURS = 24;

    explicit HoursSpinBox(QWidget* parent = nullptr);

    // The value of the normal form of the text.
    int value() const;
    void setValue(int hours);
    // Rewrites the text in its normal form.
    void normalize();
    // The box's text field.
    QLineEdit* editor() const { return lineEdit(); }

    // The normal form of a text.
    static QString normalForm(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;
};
