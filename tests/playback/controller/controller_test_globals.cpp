/*
 * Holds the one definition of the fake host and track folder that the fixture's tests share.
 */
#include "tests/playback/controller/controller_fixture.h"

namespace controllertest {
host::fake::FakeHost ControllerTest::fake;
std::string ControllerTest::folder;
}  // namespace controllertest
