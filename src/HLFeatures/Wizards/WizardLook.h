// The look that every wizard of the program shares: the modern wizard style,
// the header picture and, for welcome pages, the watermark.
#pragma once

class QWizard;

namespace WizardLook {

void apply(QWizard* wizard);

} // namespace WizardLook
