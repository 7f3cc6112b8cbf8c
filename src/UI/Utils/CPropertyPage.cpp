/*
 * Stores a page's caption and modified flag, and emits modifiedChanged only when the flag takes a
 * new value.
 */
#include "UI/Utils/CPropertyPage.h"

namespace Utils::UI::TreePropSheet {

CPropertyPage::CPropertyPage(const tstring& caption, QWidget* parent) : QWidget(parent), _caption(caption) {}

void CPropertyPage::setModified(bool modified)
{
    if (_modified == modified)
        return;
    _modified = modified;
    emit modifiedChanged(modified);
}

} // namespace Utils::UI::TreePropSheet
