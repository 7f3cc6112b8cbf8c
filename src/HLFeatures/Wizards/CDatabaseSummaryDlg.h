// "Database Summary": what the catalogue holds (albums, images, files,
// media), how many of the images in albums are backed up and how, the sizes
// of the catalogue and thumbnail files, and the images in no album, which
// "Clean Database" makes the catalogue forget after asking (their files on
// the disk stay). User-interface thread only.
#pragma once

#include "HLFeatures/DatabaseSummary.h"

#include <QDialog>

#include <cstdint>
#include <map>

class QLabel;
class QPushButton;

class CDatabaseSummaryDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 7601;

    explicit CDatabaseSummaryDlg(QWidget* parent = nullptr);

    const DatabaseSummary& getCounts() const { return counts; }
    // The text shown for a counter's control (7602 to 7613).
    QString valueText(uint32_t controlId) const;
    QPushButton* cleanButton() const { return clean; }

    void computeCounts();

private:
    void fillValues();
    void onCleanDatabase();

    DatabaseSummary counts;
    QPushButton* clean;
    std::map<uint32_t, QLabel*> values;
};
