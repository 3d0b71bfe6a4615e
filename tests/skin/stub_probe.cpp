// Message boxes as the stand-in of MessageBoxA records them.
#include "tests/skin/probe.h"

std::vector<std::string> StubMessageBoxes();
std::vector<std::string> skintest::TakeMessageBoxes() { return StubMessageBoxes(); }
