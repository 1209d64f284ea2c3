#pragma once
// One Qt application object for a whole test program: made before the first
// test, gone after the last (tests that use gtest's own main).

#include <gtest/gtest.h>
#include <memory>

namespace testcommon {

template <class Application>
class QtApplicationEnvironment : public ::testing::Environment {
public:
    // beforeApp runs first, e.g. to install a message handler.
    explicit QtApplicationEnvironment(const char *programName, void (*beforeApp)() = nullptr)
        : programName_(programName), beforeApp_(beforeApp)
    {
    }

    void SetUp() override
    {
        if (beforeApp_)
            beforeApp_();
        argv_[0] = const_cast<char *>(programName_);
        app_ = std::make_unique<Application>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    const char *programName_;
    void (*beforeApp_)();
    int argc_ = 1;
    char *argv_[2] = {nullptr, nullptr};
    std::unique_ptr<Application> app_;
};

// Registers the environment; use as a namespace-scope initialiser.
template <class Application>
::testing::Environment *AddQtApplication(const char *programName, void (*beforeApp)() = nullptr)
{
    return ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<Application>(programName, beforeApp));
}

} // namespace testcommon
