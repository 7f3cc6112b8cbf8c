// The list in image mode's history pane: the saved revisions of the current
// image ("Previous Changes") and the edits applied since the last save
// ("Current Changes"), with the commands Undo, Redo, Undo All and Revert.
//
// Each row carries its kind (RowKind) and is drawn by the panel's delegate:
// plain, grey, a bold heading or a short blue separator line. The edit list
// is a copy the image-mode controller hands over on every change of the big
// image's edits. User-interface thread only.
#pragma once

#include "Images/ImageEditCmd.h"
#include "UI/BigImage/ImageModeParticipant.h"
#include "UI/Utils/CommandTarget.h"

#include <QListWidget>

#include <memory>
#include <vector>

class ImageHistoryPanel : public QListWidget, public ImageModeParticipant, public Utils::UI::CommandTarget {
public:
    enum RowKind { ROW_NORMAL = 0, ROW_GREY = 1, ROW_HEADING = 2, ROW_SEPARATOR = 3 };
    static constexpr int KIND_ROLE = Qt::UserRole + 1;
    static constexpr int SEPARATOR_LENGTH = 150;

    static constexpr uint32_t ID_UNDO = 804;
    static constexpr uint32_t ID_REDO = 805;
    static constexpr uint32_t ID_UNDO_ALL = 806;
    static constexpr uint32_t ID_REVERT = 6500;

    class ImageHistoryPanelObserver {
    public:
        // Around Undo All: starting is true before the first step is undone
        // and false after the last.
        virtual void onUndoAll(ImageHistoryPanel* panel, bool starting) = 0;
        virtual void onRevertRequested(ImageHistoryPanel* panel) = 0;
        virtual void panelDestroyed(ImageHistoryPanel* panel) = 0;

    protected:
        ~ImageHistoryPanelObserver() = default;
    };

    using EditCommands = std::vector<std::shared_ptr<Images::ImageEditCmd>>;

    explicit ImageHistoryPanel(QWidget* parent = nullptr);
    ~ImageHistoryPanel() override;

    void setObserver(ImageHistoryPanelObserver* newObserver) { observer = newObserver; }
    ImageHistoryPanelObserver* getObserver() const { return observer; }

    // Copies the list, rebuilds the rows and shows the last one.
    void setEditCommands(const EditCommands& list);
    const EditCommands& getEditCommands() const { return editCommands; }

    // The rows as shown: text and kind.
    int rowKind(int row) const;
    QString rowText(int row) const;

    // ImageModeParticipant
    void onCurImageChanged(const Data::Image& prevImage, const Data::Image& newImage) override;
    void onCurImageUpdated() override {}

    // CommandTarget
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

private:
    void rebuild();
    void addRow(const QString& text, RowKind kind);
    bool canRevert() const;

    ImageHistoryPanelObserver* observer = nullptr;
    EditCommands editCommands;
};
