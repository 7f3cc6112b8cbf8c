/*
 * Writes category and text as one line through Qt's logging, turning the wide text into UTF-8
 * because %s takes a narrow string.
 */
#include "UI/Utils/UiLog.h"

#include <QDebug>
#include <QString>

namespace Utils::UI::UiLog {

void error(const char* category, const tstring& text)
{
    qCritical("%s: %s", category, QString::fromStdWString(text).toUtf8().constData());
}

void debug(const char* category, const tstring& text)
{
    qDebug("%s: %s", category, QString::fromStdWString(text).toUtf8().constData());
}

} // namespace Utils::UI::UiLog
