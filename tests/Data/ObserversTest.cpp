/*
 * Checks how theDataManager keeps its observers and delivers to them, both the general ones and
 * those registered for one image id. Listeners append what they hear to a shared list, so a test
 * registers them, calls tell() or tellImage() and compares the text in order. Because
 * theDataManager is global, TearDown takes back what a test left registered.
 */
#include "DataTestSupport.h"

#include "Utils/Exceptions.h"

using Data::DataManager;
using Data::theDataManager;
using Utils::Exceptions::AssertException;

namespace {

// Records what it hears as "<name>:<image id>".
class Listener : public DataManager::DataManagerObserver {
public:
    Listener(std::string name_, std::vector<std::string>& heard_) : name(std::move(name_)), heard(heard_)
    {
    }
    void onImageDeleted(int32_t imageID) override
    {
        heard.push_back(name + ":" + std::to_string(imageID));
        if (onCall)
            onCall();
    }

    std::string name;
    std::vector<std::string>& heard;
    std::function<void()> onCall;
};

class DataManagerObservers : public testing::Test {
protected:
    void TearDown() override
    {
        for (Listener* l : {&a, &b, &c}) {
            // A removal that finds nothing throws, and tryRemove turns that into false, which ends
            // the inner loop; it repeats because a listener can be registered several times for
            // one image. A test that uses a further image id has to add it to this list, or a
            // pointer to a destroyed listener may stay registered.
            for (int32_t imageID : {0, 7, 8, 9}) {
                while (tryRemove(l, imageID)) {
                }
            }
        }
    }
    static bool tryRemove(Listener* l, int32_t imageID)
    {
        try {
            theDataManager.removeObserver(l, imageID);
            return true;
        } catch (const AssertException&) {
            return false;
        }
    }
    void tell(int32_t imageID)
    {
        theDataManager.notifyObservers([&](DataManager::DataManagerObserver* o) { o->onImageDeleted(imageID); });
    }
    void tellImage(int32_t imageID)
    {
        theDataManager.notifyImageObservers(
            imageID, [&](DataManager::DataManagerObserver* o) { o->onImageDeleted(imageID); });
    }

    std::vector<std::string> heard;
    Listener a{"a", heard}, b{"b", heard}, c{"c", heard};
};

TEST_F(DataManagerObservers, RegistrationErrorsFailTheCheck)
{
    theDataManager.addObserver(&a);
    EXPECT_THROW(theDataManager.addObserver(&a), AssertException);
    EXPECT_THROW(theDataManager.removeObserver(&b), AssertException);
    EXPECT_THROW(theDataManager.removeObserver(&a, 7), AssertException);
}

TEST_F(DataManagerObservers, EachObserverIsToldOnceInOrderOfRegistration)
{
    theDataManager.addObserver(&a);
    theDataManager.addObserver(&b);
    theDataManager.addObserver(&c);
    theDataManager.removeObserver(&b);
    tell(5);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:5", "c:5"}));
}

TEST_F(DataManagerObservers, ImageObserversHearOnlyTheirImageAfterTheGeneralOnes)
{
    theDataManager.addObserver(&b, 7);
    theDataManager.addObserver(&b, 7);
    theDataManager.addObserver(&c, 8);
    theDataManager.addObserver(&a);
    tellImage(7);
    // The general observer a comes first although it was registered last. b is registered twice
    // for image 7 and is told twice; c listens to image 8 and hears nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"a:7", "b:7", "b:7"}));
    theDataManager.removeObserver(&b, 7);
    heard.clear();
    tellImage(7);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:7", "b:7"}));
    theDataManager.removeObserver(&b, 7);
    theDataManager.removeObserver(&c, 8);
}

TEST_F(DataManagerObservers, RegistrationChangesDuringADeliveryAreSafe)
{
    theDataManager.addObserver(&a);
    theDataManager.addObserver(&b);
    theDataManager.addObserver(&c, 9);
    // a removes b (not yet told) and itself, and registers c.
    a.onCall = [&] {
        theDataManager.removeObserver(&b);
        theDataManager.removeObserver(&a);
        theDataManager.addObserver(&c);
        theDataManager.removeObserver(&c, 9);
    };
    tellImage(9);
    // b is gone before its turn, c's new general registration does not join the delivery under
    // way, and its registration for image 9 is already withdrawn, so just one line appears.
    EXPECT_EQ(heard, (std::vector<std::string>{"a:9"}));
    a.onCall = nullptr;
    heard.clear();
    tellImage(9);
    EXPECT_EQ(heard, (std::vector<std::string>{"c:9"}));
}

TEST_F(DataManagerObservers, AFailingObserverDoesNotSilenceTheOthers)
{
    theDataManager.addObserver(&a);
    theDataManager.addObserver(&b);
    a.onCall = [] { throw Utils::Exceptions::SLException(L"view failed"); };
    tell(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:3", "b:3"}));
}

} // namespace
