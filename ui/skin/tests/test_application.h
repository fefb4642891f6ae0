#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace quorvel::testing {

inline std::unique_ptr<QCoreApplication>& applicationSlot() {
    static std::unique_ptr<QCoreApplication> application;
    return application;
}

// Ends the application after the last test, while Qt's thread storage and font caches still stand (torn
// down among the static destructors, Qt would touch freed memory and leave fontconfig's memory unfreed).
class ApplicationTeardown : public ::testing::Environment {
  public:
    void TearDown() override { applicationSlot().reset(); }
};

inline const auto* const kApplicationTeardown = ::testing::AddGlobalTestEnvironment(new ApplicationTeardown);

// The one Qt application of a test program (QGuiApplication or QApplication), on the offscreen platform
// unless the environment asks for another.
template <class Application>
Application& testApplication() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    auto& application = applicationSlot();
    if (!application) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application = std::make_unique<Application>(argc, argv);
    }
    return static_cast<Application&>(*application);
}

}  // namespace quorvel::testing
