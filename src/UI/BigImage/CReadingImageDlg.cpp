/*
 * Polls a predicate supplied by the caller from a repeating timer and accepts the dialog on the
 * first tick that finds it true, so the dialog's result tells a finished wait from one the user
 * ended with Cancel.
 */
#include "UI/BigImage/CReadingImageDlg.h"

#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr uint32_t IDS_READING_IMAGE_DLG_PRODUCT_NAME = 128;
constexpr uint32_t IDS_READING_IMAGE = 310;
} // namespace

CReadingImageDlg::CReadingImageDlg(std::function<bool()> isFinal, QWidget* parent)
    : QDialog(parent), isFinal(std::move(isFinal))
{
    SL_ASSERT(this->isFinal != nullptr);
    setObjectName(QStringLiteral("readingImageDialog"));
    setWindowTitle(QString::fromStdWString(Utils::StringTable::get(IDS_READING_IMAGE_DLG_PRODUCT_NAME)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdWString(Utils::StringTable::get(IDS_READING_IMAGE)), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    timer.setInterval(TIMER_PERIOD_MS);
    connect(&timer, &QTimer::timeout, this, &CReadingImageDlg::OnTimer);
}

void CReadingImageDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Polling starts only when the dialog is shown, so a predicate that is already true is noticed
    // at the first tick and not before.
    timer.start();
}

void CReadingImageDlg::OnTimer()
{
    if (!isFinal())
        return;
    timer.stop();
    accept();
}
