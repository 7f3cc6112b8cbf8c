#include "UI/Utils/CPropertyPage.h"

namespace Utils::UI::TreePropSheet {

CPropertyPage::CPropertyPage(const tstring& caption, QWidget* parent) : QWidget(parent), _caption(caption) {}

} // namespace Utils::UI::TreePropSheet
