// A text note of a section (a row of InlineNotes) and the section item that
// shows it.
#pragma once

#include "Data/SectionContentItem.h"
#include "Utils/Utils.h"

#include <cstdint>

namespace Data {

class InlineNote {
public:
    InlineNote() = default;
    InlineNote(int32_t noteID, const tstring& text) : noteID(noteID), text(text) {}
    InlineNote(const InlineNote&) = default;
    InlineNote& operator=(const InlineNote&) = default;
    virtual ~InlineNote() = default;

    int32_t getNoteID() const { return noteID; }
    void setNoteID(int32_t id) { noteID = id; }
    const tstring& getText() const { return text; }
    void setText(const tstring& value) { text = value; }

    // An estimate of the note's memory, for the undo size limit.
    int32_t getMemorySize() const { return int32_t(36 + text.capacity()); }

private:
    int32_t noteID = INVALID_ID;
    tstring text;
};

class InlineNoteInstance : public SectionContentItem {
public:
    explicit InlineNoteInstance(int32_t noteID = INVALID_ID) { note.setNoteID(noteID); }
    InlineNoteInstance(const InlineNoteInstance&) = default;

    ItemType getItemType() const override { return INLINE_NOTE; }
    int32_t getNativeID() const override { return note.getNoteID(); }
    SavedSectionItem* createSavedItem(int32_t sectionID, SectionCategory categ,
                                      int32_t successorItemID) const override;

    InlineNote note;
};

} // namespace Data
