// gtest entry point for every test executable: JUCE stays initialised for the whole run (message
// thread = main thread) and a logged JUCE assertion fails the test that triggered it.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

namespace
{
std::atomic<int> assertionsOutsideTests { 0 };

class AssertionFailingLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        if (! message.startsWith ("JUCE Assertion failure"))
        {
            std::cerr << message << std::endl;
            return;
        }

        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        {
            ADD_FAILURE() << message;
        }
        else
        {
            ++assertionsOutsideTests;
            std::cerr << message << " (outside any test)" << std::endl;
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    AssertionFailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::Logger::setCurrentLogger (nullptr);

    if (result == 0 && assertionsOutsideTests.load() > 0)
    {
        std::cerr << assertionsOutsideTests.load() << " JUCE assertion(s) failed outside tests" << std::endl;
        return 1;
    }

    return result;
}
