// "Batch Auto Color Levels": only the count and the batch options.
#pragma once

#include "UI/Dialogs/CBatchPanelDlg.h"

class CBatchAutoColorLevelsDlg : public CBatchPanelDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 243;

    explicit CBatchAutoColorLevelsDlg(int32_t count, QWidget* parent = nullptr);
};

bool showBatchAutoColorLevelsDlg(int32_t count, QWidget* parent = nullptr);
