// The addresses of the maker's web services, in one place.
//
// Each address is a preference, empty by default: with none set, the feature
// that needs it makes no network call and says so when the user asked for
// it (a manual update check, a link clicked, a report sent), and stays
// silent when it would have run by itself. Both programs read them.
//
//   service              node          value
//   web site             /Services     "Web Site Address"
//   update check         /Services     "Update Address"
//   connectivity check   /Services     "Connectivity Check Address"
//   crash reports        /Trouvant     "Report Address"
//
// Only https addresses are used, and http ones that stay on this machine (a
// loopback host), which is what tests serve. Any thread.
#pragma once

#include "Utils/Utils.h"

namespace Utils::ServiceAddresses {

enum class Service {
    WebSite,
    Update,
    ConnectivityCheck,
    Report,
};

struct Location {
    const wchar_t* node;
    const wchar_t* name;
};

// Where the address of the service is kept.
Location locationOf(Service service);

// The address as set, without surrounding blanks; empty when none is set.
tstring get(Service service);
void set(Service service, const tstring& address);

// An https address with a host, or an http one whose host is the loopback
// address ("localhost", 127.x.x.x, ::1).
bool isAllowedAddress(const tstring& address);

} // namespace Utils::ServiceAddresses
