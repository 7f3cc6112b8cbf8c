/*
 * Maps each service to a preference node and name and reads or writes the address kept there. get
 * and set both go through locationOf, so they meet at the same entry. Neither calls
 * isAllowedAddress: whoever uses an address has to ask for that check.
 */
#include "Utils/ServiceAddresses.h"

#include "Utils/Preferences.h"

#include <QString>
#include <QUrl>

namespace Utils::ServiceAddresses {

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || host == QStringLiteral("::1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.front() != QStringLiteral("127"))
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

} // namespace

Location locationOf(Service service)
{
    switch (service) {
    case Service::WebSite:
        return {L"/Services", L"Web Site Address"};
    case Service::Update:
        return {L"/Services", L"Update Address"};
    case Service::ConnectivityCheck:
        return {L"/Services", L"Connectivity Check Address"};
    case Service::Report:
        return {L"/Trouvant", L"Report Address"};
    }
    return {L"/Services", L""};
}

tstring get(Service service)
{
    const Location location = locationOf(service);
    tstring address = Preferences(location.node).get(location.name, tstring());
    trim(address, L" \t\r\n");
    return address;
}

void set(Service service, const tstring& address)
{
    const Location location = locationOf(service);
    Preferences(location.node).put(location.name, address);
}

bool isAllowedAddress(const tstring& address)
{
    const QUrl url(QString::fromStdWString(address), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    return scheme == QStringLiteral("http") && isLoopbackHost(url.host());
}

} // namespace Utils::ServiceAddresses
