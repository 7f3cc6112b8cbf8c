// "Change Media Description": edits one medium's description, at most 255
// characters; an empty description is allowed.
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

#include <cstdint>

class QLineEdit;

class CMediaDescriptionDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MAX_DESCRIPTION = 255;

    explicit CMediaDescriptionDlg(QWidget* parent = nullptr);

    void setDescription(const tstring& text);
    // The edited text, after OK.
    tstring getDescription() const;

    QLineEdit* descriptionEdit() const { return edit; }

private:
    QLineEdit* edit;
};
