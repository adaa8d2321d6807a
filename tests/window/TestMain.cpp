// Runs the tests with a QApplication on Qt's offscreen platform.
#include "window/gui/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  gui::Application app(argc, argv);
  return RUN_ALL_TESTS();
}
