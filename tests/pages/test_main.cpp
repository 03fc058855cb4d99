// The pages' test program: one QApplication for all cases, on the offscreen
// platform unless the environment asks for another.
#include <gtest/gtest.h>

#include <QApplication>
#include <limits>

#include "shell_fixture.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // The pages' tests compare the reports a gesture sends: the level poll
    // runs but never comes round during a test.
    v36::test::shellLevelPollMs() = std::numeric_limits<int>::max();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
