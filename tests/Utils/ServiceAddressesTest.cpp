/*
 * Checks how ServiceAddresses reads a service address from the preferences and which addresses it
 * accepts. One test stores a value through Preferences and reads it back with get; the other puts
 * single addresses through isAllowedAddress and touches no preference.
 */
#include "Utils/ServiceAddresses.h"

#include "Utils/Preferences.h"

#include <gtest/gtest.h>

using Utils::ServiceAddresses::Service;

TEST(ServiceAddresses, EmptyUntilSetAndKeptWithoutBlanks)
{
    // Needs preferences that hold none of the four addresses when the test starts.
    for (Service service : {Service::WebSite, Service::Update, Service::ConnectivityCheck, Service::Report})
        EXPECT_EQ(Utils::ServiceAddresses::get(service), L"");
    // Where the user (and the README) puts it.
    Preferences(L"/Trouvant").put(L"Report Address", L"  https://reports.example.org/kestrow/addReport\n");
    // The two blanks in front and the line feed behind, as a pasted address may carry them, are
    // gone.
    EXPECT_EQ(Utils::ServiceAddresses::get(Service::Report), L"https://reports.example.org/kestrow/addReport");
    EXPECT_EQ(Utils::ServiceAddresses::get(Service::Update), L"");
}

TEST(ServiceAddresses, OnlyHttpsOrHttpOnThisMachineIsAllowed)
{
    const struct {
        const wchar_t* address;
        bool allowed;
    } cases[] = {
        {L"https://reports.example.org/kestrow/addReport", true},
        {L"HTTPS://reports.example.org:8443/kestrow/addReport", true},
        {L"http://127.0.0.1:8080/kestrow/addReport", true},
        {L"http://127.10.0.3/kestrow/addReport", true},
        {L"http://localhost/kestrow/addReport", true},
        {L"http://[::1]:8080/kestrow/addReport", true},
        {L"http://reports.example.org/kestrow/addReport", false},
        {L"http://192.0.2.1/kestrow/addReport", false},
        {L"http://127.0.0.1.example.org/kestrow/addReport", false},
        {L"http://localhost.example.org/", false},
        {L"ftp://127.0.0.1/kestrow/addReport", false},
        {L"file:///etc/passwd", false},
        {L"https:///kestrow/addReport", false},
        {L"reports.example.org/kestrow/addReport", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utils::toUtf8(c.address));
        EXPECT_EQ(Utils::ServiceAddresses::isAllowedAddress(c.address), c.allowed);
    }
}
