// The part the batch edit dialogs share: how many files will be processed,
// what will happen to them (replaced or copied, by the batch options), that
// the run empties the Undo and Redo history (it cannot be undone), and
// "&Options..." to change the batch options.
#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;

class BatchOptionsPanel : public QWidget {
    Q_OBJECT
public:
    BatchOptionsPanel(int32_t count, QWidget* parent);

    void setCount(int32_t count);
    // Shows the count and, from the stored batch options, what will happen.
    void refresh();
    // "&Options...": the batch options dialog, then a refresh.
    void onOptions();

    QLabel* countLabel() const { return _countLabel; }
    QLabel* outcomeLabel() const { return _outcome; }
    QPushButton* optionsButton() const { return _options; }

private:
    int32_t _count;
    QLabel* _countLabel = nullptr;
    QLabel* _outcome = nullptr;
    QPushButton* _options = nullptr;
};
