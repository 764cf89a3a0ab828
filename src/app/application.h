// What start-up sets on the application before any window exists.
#pragma once

namespace application {

// The application title (the caption of every message box) and the icon.
void prepare();

} // namespace application
