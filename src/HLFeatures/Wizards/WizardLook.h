// The look that every wizard of the program shares: the modern wizard style
// and the header picture; welcome pages add the watermark beside them.
#pragma once

class QWizard;
class QWizardPage;

namespace WizardLook {

void apply(QWizard* wizard);
void addWatermark(QWizardPage* page);

} // namespace WizardLook
