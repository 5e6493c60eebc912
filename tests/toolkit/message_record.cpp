// The dialog window record is the application's; the toolkit's tests define it as the test
// console does.
#include "toolkit/tools.h"

MessageWindow Message = {5, 10, 75, 22, 2, 0x4E, 0, 1, 0, 0, {}};
